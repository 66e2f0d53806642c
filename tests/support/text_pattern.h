// A regular expression (ECMAScript, as std::regex reads it) compiled once and matched against
// many texts. <regex> is instantiated in the support library alone: each test unit that used it
// directly took several seconds more to compile, in every build tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kestrune::testing {

class text_pattern {
  public:
    explicit text_pattern(const std::string& pattern);
    text_pattern(text_pattern&&) noexcept;
    text_pattern& operator=(text_pattern&&) noexcept;
    ~text_pattern();

    // Whether the whole text matches (std::regex_match). When it does and `groups` is given, it
    // receives the whole match and then each group, an unmatched group as an empty text.
    bool matches(const std::string& text, std::vector<std::string>* groups = nullptr) const;
    // Whether some part of the text matches (std::regex_search), with its groups as above.
    bool found_in(const std::string& text, std::vector<std::string>* groups = nullptr) const;

  private:
    struct compiled;
    std::unique_ptr<compiled> compiled_;
};

// Whether the whole text matches the pattern, compiled for this one use.
inline bool matches_whole(const std::string& text, const std::string& pattern) {
    return text_pattern(pattern).matches(text);
}

}  // namespace kestrune::testing
