#include "services/numbers/number_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "services/numbers/number_format.h"

namespace kestrune::testing {
namespace {

constexpr entry_outcome number = entry_outcome::number;
constexpr entry_outcome redo = entry_outcome::not_a_number;
constexpr entry_outcome overflow = entry_outcome::overflow;
constexpr entry_outcome mismatch = entry_outcome::type_mismatch;

struct entry_row {
    const char* line;
    entry_outcome outcome;
    float value;  // compared bit for bit, so -0 and +0 differ; 0 when rejected
};

constexpr entry_row entry_rows[] = {
    {"", number, 0.0f},
    {"   7   ", number, 7.0f},
    {"1 000", number, 1000.0f},
    {"+5", number, 5.0f},
    {"12abc", redo, 0.0f},
    {"1,2", redo, 0.0f},  // a second value
    {"1.5.2", redo, 0.0f},
    {"two", redo, 0.0f},
    {"1E39", overflow, 0.0f},
    {"3.4E38", number, 3.4E38f},
    {"1E-50", number, 0.0f},
    {"2.5D1", number, 25.0f},
    {"&H1F", number, 31.0f},
    {"&17", number, 15.0f},
    {"&HFFFF", number, -1.0f},
    {"5%", number, 5.0f},
    {"2.5%", mismatch, 0.0f},
    {"2.5!", number, 2.5f},

    // Blanks: space, tab and line feed, before and anywhere inside the decimal form.
    {" \t\n7", number, 7.0f},
    {"- 2 . 5", number, -2.5f},
    {"1 E - 2", number, 0.01f},
    {" \t ", number, 0.0f},
    // No digit before the exponent gives 0; an exponent letter needs no digits.
    {"-", number, 0.0f},
    {".", number, 0.0f},
    {"E5", number, 0.0f},
    {"-.e", number, 0.0f},
    {"5E", number, 5.0f},
    {"5e+", number, 5.0f},
    {"1d2", number, 100.0f},
    {"00012.500", number, 12.5f},
    {"0.000125", number, 0.000125f},
    {"--5", redo, 0.0f},
    {"5E3E2", redo, 0.0f},
    {"5E3.2", redo, 0.0f},
    {"1E99999999", overflow, 0.0f},  // the exponent's digits saturate
    {"0E99999999", number, 0.0f},
    {"1E-99999999", number, 0.0f},
    {"-1E-50", number, -0.0f},  // the rounding keeps the sign of a tiny value

    // Radix forms: 16-bit two's complement up to FFFF, larger values positive.
    {"&H8000", number, -32768.0f},
    {"&h7fff", number, 32767.0f},
    {"&O177777", number, -1.0f},
    {"&o10", number, 8.0f},
    {"&H10000", number, 65536.0f},
    {"  &H1F  ", number, 31.0f},
    {"&H1 F", redo, 0.0f},  // a blank ends the radix form
    {"&H1G", redo, 0.0f},
    {"&8", redo, 0.0f},  // a decimal digit that is not octal
    {"&19", redo, 0.0f},
    {"&H-1", redo, 0.0f},
    {"&", number, 0.0f},  // no digits, as a decimal form without digits
    {"&H", number, 0.0f},
    {"&X", redo, 0.0f},
    {"&HFFFFFF00000000000000000000000000", number, FLT_MAX},
    {"&HFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", overflow, 0.0f},    // 2^128 - 1
    {"&H1000000000000000000000000000000000", overflow, 0.0f},  // beyond 128 bits

    // Type suffixes: "%" and "&" for whole numbers written with digits, in their ranges.
    {"32767%", number, 32767.0f},
    {"-32768%", number, -32768.0f},
    {"32768%", mismatch, 0.0f},
    {"5.%", mismatch, 0.0f},
    {"5E0%", mismatch, 0.0f},
    {"%", mismatch, 0.0f},
    {"99999999999%", mismatch, 0.0f},
    {"2147483647&", number, 2147483648.0f},
    {"-2147483648&", number, -2147483648.0f},
    {"2147483648&", mismatch, 0.0f},
    {"2.5#", number, 2.5f},
    {"!", number, 0.0f},
    {"5 !  ", number, 5.0f},  // blanks before the suffix are skipped in the decimal form
    {"5!!", redo, 0.0f},
    {"5! x", redo, 0.0f},
    {"&HFFFF%", number, -1.0f},
    {"&H10000%", mismatch, 0.0f},
    {"&H%", mismatch, 0.0f},  // no digits written
    {"&H1F!", number, 31.0f},
    {"&H1F !", redo, 0.0f},  // the suffix must follow the radix digits directly
    {"&H7FFFFFFF&", number, 2147483648.0f},
    {"&HFFFFFFFF&", mismatch, 0.0f},
    // A line that is not a number is rejected first, an overflow before a suffix that misfits.
    {"1E39x", redo, 0.0f},
    {"1E39%", overflow, 0.0f},
};

TEST(NumberScanTest, EntryRows) {
    for (const entry_row& row : entry_rows) {
        const entry_value result = convert_entry(row.line);
        EXPECT_EQ(result.outcome, row.outcome) << '"' << row.line << '"';
        EXPECT_EQ(std::bit_cast<std::uint32_t>(result.value),
                  std::bit_cast<std::uint32_t>(row.value))
            << '"' << row.line << '"' << " gave " << result.value;
    }
}

// Digits to binary64 to single, each rounded to nearest: the boundaries of the singles.
constexpr entry_row boundary_rows[] = {
    {"3.4028235E38", number, FLT_MAX},  // above the largest single, below the midpoint
    {"-3.4028235E38", number, -FLT_MAX},
    {"3.4028236E38", overflow, 0.0f},
    {"-3.4028236E38", overflow, 0.0f},
    {"340282356779733661637539395458142568448", overflow, 0.0f},  // the midpoint: even is 2^128
    // Below the midpoint, but the binary64 rounding lands on it: two roundings, not one.
    {"3.4028235677973366E38", overflow, 0.0f},
    {"3.402823567797336E38", number, FLT_MAX},
    // Below the midpoint by one; 18 digits taken, the rest only for the magnitude.
    {"340282356779733661637539395458142568447", overflow, 0.0f},
    {"1.401298E-45", number, 0x1p-149f},  // smallest denormal
    {"1E-45", number, 0x1p-149f},
    {"7.00649232162409E-46", number, 0x1p-149f},
    {"7.0064923216240854E-46", number, 0.0f},  // 2^-150 after the binary64 rounding: a tie
    {"1.17549435E-38", number, 0x1p-126f},     // smallest normal
    // Ties between singles go to the even one.
    {"1.000000059604644775390625", number, 1.0f},           // 1 + 2^-24
    {"1.000000178813934326171875", number, 0x1.000004p0f},  // 1 + 3 * 2^-24
    {"16777217", number, 16777216.0f},
    {"16777219", number, 16777220.0f},
};

TEST(NumberScanTest, BoundaryRows) {
    for (const entry_row& row : boundary_rows) {
        const entry_value result = convert_entry(row.line);
        EXPECT_EQ(result.outcome, row.outcome) << row.line;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(result.value),
                  std::bit_cast<std::uint32_t>(row.value))
            << row.line << " gave " << result.value;
    }
}

// The free format of any single reads back as a single with the same free format, except for a
// power of ten whose nearest single lies just below it (see PowerOfTenReadsBackBelow).
void expect_free_format_round_trip(float value) {
    if (!std::isfinite(value)) return;
    const std::string text(format_free(value).view());
    const entry_value result = convert_entry(text);
    ASSERT_EQ(result.outcome, number) << text;
    const std::string again(format_free(result.value).view());
    if (again != text) {
        const std::string digits = text.substr(0, text.find('E'));
        ASSERT_EQ(digits.find_first_of("23456789"), std::string::npos) << text << " " << again;
        ASSERT_EQ(digits.find('1'), digits.rfind('1')) << text << " " << again;
        ASSERT_LT(std::fabs(result.value), std::fabs(value)) << text;
    }
}

TEST(NumberScanTest, PowerOfTenReadsBackBelow) {
    // 1.0000000623E+28 prints as " 1E+28", whose nearest single 9.9999994E+27 lies below the
    // power of ten, where seven digits resolve it: the free format cannot always survive.
    const float above = 0x1.027e74p+93f;
    ASSERT_EQ(std::string(format_free(above).view()), " 1E+28");
    const entry_value result = convert_entry(" 1E+28");
    EXPECT_EQ(result.value, 0x1.027e72p+93f);
    EXPECT_EQ(std::string(format_free(result.value).view()), " 9.999999E+27");
}

TEST(NumberScanTest, FreeFormatReadsBack) {
    std::mt19937 random(99);
    for (int i = 0; i < 50000; ++i) {
        expect_free_format_round_trip(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    }
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 65521) {
        expect_free_format_round_trip(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    }
    for (float value : {FLT_MAX, -FLT_MAX, 0x1p-149f, 0x1p-126f, 0.99999994f, 1234567.5f}) {
        expect_free_format_round_trip(value);
    }
}

}  // namespace
}  // namespace kestrune::testing
