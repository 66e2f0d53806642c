// Text as a number: which entry lines are a number, and the single they give. The only place
// where typed text becomes a value.
#pragma once

#include <string_view>

namespace kestrune {

enum class entry_outcome {
    number,         // value holds the entry's single
    not_a_number,   // "Redo from start" alone
    overflow,       // "Overflow", then "Redo from start"
    type_mismatch,  // "Type mismatch", then "Redo from start"
};

struct entry_value {
    entry_outcome outcome;
    float value;  // 0 unless outcome is number
};

// Reads a whole entry line: leading blanks, a radix form (&H, &O, & and a digit) or a decimal
// form with optional exponent, an optional type suffix, then blanks only. An empty or all-blank
// line is 0.
entry_value convert_entry(std::string_view line);

}  // namespace kestrune
