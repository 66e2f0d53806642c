#include "services/numbers/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "tests/support/number_text_reference.h"
#include "tests/support/sanitized_build.h"

namespace kestrune::testing {
namespace {

float from_bits(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

std::string free_text(float value) {
    return std::string(format_free(value).view());
}

std::string template_text(number_template format, float value) {
    return std::string(format_with_template(format, value).view());
}

struct free_row {
    float value;
    const char* text;
};

constexpr float denormal_min = 0x1p-149f;

constexpr free_row free_rows[] = {
    {0.0f, " 0"},
    {-0.0f, " 0"},
    {1.0f, " 1"},
    {-1.0f, "-1"},
    {0.5f, " .5"},
    {-0.25f, "-.25"},
    {12.3456789f, " 12.34568"},  // stored as 12.345679283...
    {1000000.0f, " 1000000"},
    {10000000.0f, " 1E+07"},
    {12345678.0f, " 1.234568E+07"},
    {0.05f, " .05"},
    {0.0000001f, " .0000001"},
    {0.00000015f, " 1.5E-07"},
    {0.033333333f, " 3.333333E-02"},  // stored as 0.033333331...
    {1.0000001f, " 1"},               // stored as 1.00000012
    {-0.00000000015f, "-1.5E-10"},
    // An exact tie at the eighth digit goes away from zero, for either sign.
    {1234567.5f, " 1234568"},
    {-1234567.5f, "-1234568"},
    {0.99999994f, " .9999999"},  // largest single below 1: the eighth digit is 4
    {999999.94f, " 999999.9"},   // 999999.9375
    {9999999.0f, " 9999999"},    // seven digits, no exponent
    {99999992.0f, " 9.999999E+07"},
    {FLT_MAX, " 3.402823E+38"},
    {-FLT_MAX, "-3.402823E+38"},
    {denormal_min, " 1.401298E-45"},  // its exact expansion has 105 significant digits
    {0x1p-126f, " 1.175494E-38"},     // smallest normal
};

TEST(NumberFormatTest, FreeFormatRows) {
    for (const free_row& row : free_rows) {
        EXPECT_EQ(free_text(row.value), row.text) << row.value;
    }
}

// One row per value, one column per template of the system.
struct template_row {
    float value;
    const char* score_wide;     // "##.#######"
    const char* score_narrow;   // "##.###"
    const char* screen_report;  // "##.######"
    const char* stats_file;     // "#.#######"
};

constexpr template_row template_rows[] = {
    {0.0f, " 0.0000000", " 0.000", " 0.000000", "0.0000000"},
    {-0.0f, " 0.0000000", " 0.000", " 0.000000", "0.0000000"},
    {0.5f, " 0.5000000", " 0.500", " 0.500000", "0.5000000"},
    {-0.25f, "-0.2500000", "-0.250", "-0.250000", "-.2500000"},
    {1.0f, " 1.0000000", " 1.000", " 1.000000", "1.0000000"},
    {-1.0f, "-1.0000000", "-1.000", "-1.000000", "%-1.0000000"},
    {0.0625f, " 0.0625000", " 0.063", " 0.062500", "0.0625000"},
    {0.00390625f, " 0.0039063", " 0.004", " 0.003906", "0.0039063"},
    {12.3456789f, "12.3456793", "12.346", "12.345679", "%12.3456793"},
    {-12.3456789f, "%-12.3456793", "%-12.346", "%-12.345679", "%-12.3456793"},
    {-0.00000004f, "-0.0000000", "-0.000", "-0.000000", "-.0000000"},
    {123.25f, "%123.2500000", "%123.250", "%123.250000", "%123.2500000"},
    {1234567.0f, "% 1.2345670E+06", "% 1.235E+06", "% 1.234567E+06", "%0.1234567E+07"},
    {-1234567.0f, "%-1.2345670E+06", "%-1.235E+06", "%-1.234567E+06", "%-.1234567E+07"},
    // Largest single below 1: the carry of rounding makes a new integer digit.
    {0.99999994f, " 0.9999999", " 1.000", " 1.000000", "0.9999999"},
    {-0.99999994f, "-0.9999999", "-1.000", "-1.000000", "-.9999999"},
    {FLT_MAX, "% 3.4028235E+38", "% 3.403E+38", "% 3.402823E+38", "%0.3402823E+39"},
    {-FLT_MAX, "%-3.4028235E+38", "%-3.403E+38", "%-3.402823E+38", "%-.3402823E+39"},
    {denormal_min, " 0.0000000", " 0.000", " 0.000000", "0.0000000"},
    {-denormal_min, "-0.0000000", "-0.000", "-0.000000", "-.0000000"},
};

TEST(NumberFormatTest, TemplateRows) {
    for (const template_row& row : template_rows) {
        EXPECT_EQ(template_text(template_score_wide, row.value), row.score_wide) << row.value;
        EXPECT_EQ(template_text(template_score_narrow, row.value), row.score_narrow) << row.value;
        EXPECT_EQ(template_text(template_screen_report, row.value), row.screen_report) << row.value;
        EXPECT_EQ(template_text(template_stats_file, row.value), row.stats_file) << row.value;
    }
}

struct edge_row {
    const char* format;
    float value;
    const char* text;
};

constexpr edge_row edge_rows[] = {
    {"##.###", -0.0625f, "-0.063"},  // exact tie, away from zero
    {"##.#######", 10.0f, "10.0000000"},
    {"##.#######", -10.0f, "%-10.0000000"},
    {"#.#######", 10.0f, "%10.0000000"},
    {"##.###", 99.9996f, "%100.000"},       // overflow made by the carry of rounding
    {"##.###", 9999999.0f, "% 1.000E+07"},  // carry in the exponent form moves the exponent
    // Overflow by exactly 4 positions stays positional; by 5 it takes the exponent form.
    {"##.#######", 123456.0f, "%123456.0000000"},
    {"##.#######", -12345.0f, "%-12345.0000000"},
    {"##.#######", -123456.0f, "%-1.2345600E+05"},
    {"#.#######", -1234.0f, "%-1234.0000000"},
    {"#.#######", -12345.0f, "%-.1234500E+05"},
};

TEST(NumberFormatTest, TemplateEdges) {
    for (const edge_row& row : edge_rows) {
        EXPECT_EQ(template_text(make_template(row.format), row.value), row.text)
            << row.format << " " << row.value;
    }
}

std::string reference_template(number_template format, float value) {
    return kestrune::testing::reference_template(format.before_point, format.after_point, value);
}

void expect_matches_reference(std::uint32_t bits) {
    const float value = from_bits(bits);
    if (!std::isfinite(value)) return;
    ASSERT_EQ(free_text(value), reference_free(value)) << std::hex << bits;
    for (number_template format : {template_score_wide, template_score_narrow,
                                   template_screen_report, template_stats_file}) {
        ASSERT_EQ(template_text(format, value), reference_template(format, value))
            << std::hex << bits << " " << format.before_point << "." << format.after_point;
    }
}

// The sanitizer build, where the reference's text handling takes most of the time, compares a
// quarter of the values of the sweeps below: a memory fault of the formatter would show in any
// of them, and every value is compared in the normal build.
constexpr int sweep_share = normal_or_sanitized(1, 4);

TEST(NumberFormatTest, RandomBitPatternsMatchExactReference) {
    std::mt19937 random(20240611);
    for (int i = 0; i < 60000 / sweep_share; ++i)
        expect_matches_reference(static_cast<std::uint32_t>(random()));
}

TEST(NumberFormatTest, PrimeStrideSweepMatchesExactReference) {
    // 2^32 / 65521 patterns: every exponent of both signs, denormals included (a quarter of
    // them under the sanitizer, still dozens for each exponent).
    constexpr std::uint64_t stride = 65521 * sweep_share;
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += stride) {
        expect_matches_reference(static_cast<std::uint32_t>(bits));
    }
}

TEST(NumberFormatTest, WholeNumbersMatchExactReference) {
    // Whole numbers take their own route below 10^7: every one up to 20000, a stride up to 2^24,
    // and the neighbours of 10^7, where the exponent form begins, with their halves.
    const auto expect_both_signs = [](float value) {
        ASSERT_EQ(free_text(value), reference_free(value)) << value;
        ASSERT_EQ(free_text(-value), reference_free(-value)) << -value;
    };
    for (float value = 0.0f; value <= 20000.0f; value += 1.0f)
        expect_both_signs(value);
    for (float value = 20011.0f; value <= 0x1p24f; value += 9973.0f)
        expect_both_signs(value);
    for (float value : {9999998.0f, 9999998.5f, 9999999.0f, 9999999.5f, 10000000.0f, 10000001.0f,
                        0x1p24f, 0.5f, 1.5f, 2.5f, 0x1p-149f}) {
        expect_both_signs(value);
    }
}

TEST(NumberFormatTest, RealisticValuesMatchExactReference) {
    // Scores and correlations, densely; a wide template as well, whose digits do not fit the
    // 64-bit fixed-point route.
    constexpr number_template wide = make_template("#####.##################");
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-6.0f, 6.0f);
    for (int i = 0; i < 40000 / sweep_share; ++i) {
        const float value = spread(random);
        expect_matches_reference(std::bit_cast<std::uint32_t>(value));
        ASSERT_EQ(template_text(wide, value), reference_template(wide, value)) << value;
    }
}

TEST(NumberFormatTest, TiesAtTheLastDecimalAndTheirNeighboursMatchExactReference) {
    // A value halfway between two texts of D decimals is an odd multiple of 2^-(D + 1); with its
    // neighbours just below and above, for both signs, up to just past the field's overflow.
    for (number_template format :
         {template_score_wide, template_score_narrow, template_screen_report, template_stats_file,
          make_template("###."), make_template("#.#########")}) {
        const float unit = std::ldexp(1.0f, -(format.after_point + 1));
        const float limit = 1.1f * std::pow(10.0f, static_cast<float>(format.before_point));
        for (float odd = 1.0f; odd * unit < limit; odd += 2.0f) {
            const float tie = odd * unit;
            for (float value : {tie, std::nextafter(tie, 0.0f), std::nextafter(tie, limit)}) {
                ASSERT_EQ(template_text(format, value), reference_template(format, value)) << value;
                ASSERT_EQ(template_text(format, -value), reference_template(format, -value))
                    << -value;
            }
        }
    }
}

}  // namespace
}  // namespace kestrune::testing
