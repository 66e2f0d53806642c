// Numbers as text: the free format and the "#" number templates, both rounded from the exact
// binary value of a single. The only place where a single becomes text.
#pragma once

#include <string_view>

namespace kestrune {

// A number's text; the longest ("%-1.2345670E+06", or "%" and a positional overflow) is well
// inside the capacity, which leaves room for the blank a free-format item adds.
struct number_text {
    char chars[32];
    int length;

    std::string_view view() const { return {chars, static_cast<std::size_t>(length)}; }
};

// A template of '#' characters with one '.': B positions before the point, D after it.
// Templates from 1 to 24 positions in all, at least one before the point, keep every text
// inside number_text; format_with_template cuts others to that range.
struct number_template {
    int before_point;
    int after_point;
};

constexpr number_template make_template(std::string_view text) {
    number_template format{0, 0};
    bool after = false;
    for (char c : text) {
        if (c == '.') {
            after = true;
        } else if (after) {
            ++format.after_point;
        } else {
            ++format.before_point;
        }
    }
    return format;
}

inline constexpr number_template template_score_wide = make_template("##.#######");
inline constexpr number_template template_score_narrow = make_template("##.###");
inline constexpr number_template template_screen_report = make_template("##.######");
inline constexpr number_template template_stats_file = make_template("#.#######");

[[nodiscard]] constexpr bool template_fits(number_template format) {
    return format.before_point >= 1 && format.after_point >= 0 &&
           format.before_point + format.after_point <= 24;
}
static_assert(template_fits(template_score_wide) && template_fits(template_score_narrow) &&
              template_fits(template_screen_report) && template_fits(template_stats_file));

// Free format: sign position, 7 significant digits, positional or exponent form.
number_text format_free(float value);

// Through a template: exactly the field width, or the overflow mark "%" and a wider text.
number_text format_with_template(number_template format, float value);

}  // namespace kestrune
