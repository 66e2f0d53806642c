// The one reader of population correlations given as text (--corr r12,r13,..., the values of a
// matrix file or of a structure): each value is read by the program's own number scan and held
// as the single that the dialogue would store for it, so that both companions take and refuse
// the same texts.
#pragma once

#include <string>
#include <vector>

namespace kestrune::companion {

// One value as the dialogue takes it: an entry that is a number and a correlation the entry
// accepts. A blank field is refused, although an empty entry is 0: here it is a typing slip.
[[nodiscard]] bool read_correlation_value(const std::string& field, float& value,
                                          std::string& error);

// "0.5,0.3,-0.2" (blanks around a value allowed): the values in the order given, none for an
// empty text. A refusal names the value by its place: "value 2: ...".
[[nodiscard]] bool read_correlation_values(const std::string& text, std::vector<float>& values,
                                           std::string& error);

// The fields of a text between the separators; a separator at the end leaves an empty field.
std::vector<std::string> split_fields(const std::string& text, char separator);

}  // namespace kestrune::companion
