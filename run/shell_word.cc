#include "run/shell_word.h"

namespace kestrune::run {

std::string shell_word(const std::string& text) {
    auto plain = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.' || c == '/' || c == ',' || c == ':' || c == '=' ||
               c == '+' || c == '@' || c == '%';
    };
    bool all_plain = !text.empty();
    for (unsigned char c : text)
        all_plain = all_plain && plain(c);
    if (all_plain) return text;
    // Inside single quotes every byte is itself; a quote closes them, is escaped, and reopens.
    std::string word = "'";
    for (char c : text) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    return word + "'";
}

}  // namespace kestrune::run
