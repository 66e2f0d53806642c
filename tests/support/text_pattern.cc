/*
 * Compiles a pattern once, then matches it against whole texts or searches within them, copying
 * the groups out as strings that outlive the match.
 */
#include "tests/support/text_pattern.h"

#include <regex>

namespace kestrune::testing {

struct text_pattern::compiled {
    std::regex regex;
};

namespace {

// Runs only after a match, so a failed one leaves the caller's old groups untouched.
void keep_groups(const std::smatch& match, std::vector<std::string>* groups) {
    if (groups == nullptr) return;
    groups->clear();
    for (const auto& group : match)
        groups->push_back(group.str());
}

}  // namespace

// A malformed pattern throws std::regex_error here.
text_pattern::text_pattern(const std::string& pattern)
    : compiled_(std::make_unique<compiled>(compiled{std::regex(pattern)})) {}
// Defaulted where compiled is complete, as unique_ptr needs to delete it; a moved-from pattern
// holds null and must not be matched.
text_pattern::text_pattern(text_pattern&&) noexcept = default;
text_pattern& text_pattern::operator=(text_pattern&&) noexcept = default;
text_pattern::~text_pattern() = default;

bool text_pattern::matches(const std::string& text, std::vector<std::string>* groups) const {
    std::smatch match;
    if (!std::regex_match(text, match, compiled_->regex)) return false;
    keep_groups(match, groups);
    return true;
}

// Reports the first match only: b(c)? in "abd" gives "b" and "".
bool text_pattern::found_in(const std::string& text, std::vector<std::string>* groups) const {
    std::smatch match;
    if (!std::regex_search(text, match, compiled_->regex)) return false;
    keep_groups(match, groups);
    return true;
}

}  // namespace kestrune::testing
