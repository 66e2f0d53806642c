#include "generate/case_generation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/working_storage.h"
#include "generate/cholesky_factor.h"
#include "generate/supplied_uniforms.h"
#include "generate/uniform_source.h"
#include "services/numbers/number_format.h"
#include "tests/support/noon_seed.h"
#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

// Runs each test in a fresh temporary directory, where data.out is written, with an identity
// factor over all ten variables and the generator seeded as at noon.
class CaseGenerationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ws = working_storage{};
        for (int i = 1; i <= max_variables; ++i)
            ws.chol(i, i) = 1.0f;
        set_generator_state(noon_generator_state);
    }

    std::string data_out() const { return read_file(directory_.file("data.out")); }
    bool data_out_exists() const {
        struct stat info {};
        return ::stat(directory_.file("data.out").c_str(), &info) == 0;
    }

    entered_temporary_directory directory_;
};

TEST_F(CaseGenerationTest, UniformsPerSampleAreWhatTheSampleDraws) {
    struct row {
        float variables;
        float cases;
        int uniforms;
    };
    const row rows[] = {
        {1, 3, 6},          // an odd count draws the sine deviate's pair too
        {2, 3, 6},          // one pair gives both deviates
        {3, 2, 8},          //
        {2.5f, 2, 4},       // a fractional count runs as its whole part
        {3, 2.7f, 8},       //
        {10, 1000, 10000},  // the most a sample draws
        {0, 5, 0},          // no variable: nothing drawn
        {3, 0, 0},          // no case: nothing drawn
    };
    static float values[10000];
    for (float& v : values)
        v = 0.5f;
    for (const row& r : rows) {
        EXPECT_EQ(uniforms_per_sample(r.variables, r.cases), r.uniforms) << r.variables;
        // Drawing one more than supplied would end the process; one fewer leaves one over.
        supply_uniforms(values, r.uniforms);
        generate_sample_cases(r.variables, r.cases);
        EXPECT_EQ(supplied_uniforms_left(), 0) << r.variables << " x " << r.cases;
    }
    supply_uniforms(nullptr, 0);
}

TEST_F(CaseGenerationTest, LineHoldsEveryFieldWithItsBlank) {
    ws.scores(1, 3) = 0.5f;
    ws.scores(2, 3) = -1.25f;
    append_case_line_wide(2.0f, 3.0f);
    append_case_line_narrow(2.0f, 3.0f);
    EXPECT_EQ(data_out(), " 0.5000000 -1.2500000 \r\n 0.500 -1.250 \r\n");
}

TEST_F(CaseGenerationTest, LineOfAScoreThatDoesNotFitShiftsTheRest) {
    ws.scores(1, 1) = -10.0f;
    ws.scores(2, 1) = 1.0f;
    append_case_line_wide(2.0f, 1.0f);
    EXPECT_EQ(data_out(), "%-10.0000000  1.0000000 \r\n");
}

// The lines of a sample, rebuilt from the scores it left: each field through the template of
// its variable count, one blank after each field, CR LF.
std::string expected_lines(float variable_count, int cases, int fields) {
    const number_template format =
        variable_count <= 7.0f ? template_score_wide : template_score_narrow;
    std::string text;
    for (int c = 1; c <= cases; ++c) {
        for (int i = 1; i <= fields; ++i) {
            text += format_with_template(format, ws.scores(i, c)).view();
            text += ' ';
        }
        text += "\r\n";
    }
    return text;
}

TEST_F(CaseGenerationTest, VariableCountChoosesTemplateAndFields) {
    struct row {
        float variable_count;
        int fields;
        std::size_t line_length;  // without CR LF
    };
    const row rows[] = {
        {1.0f, 1, 11},   {7.0f, 7, 77}, {7.5f, 7, 49}, {8.0f, 8, 56},
        {10.0f, 10, 70}, {0.5f, 0, 0},  // no deviates, no scores, an empty line per case
    };
    for (const row& r : rows) {
        ASSERT_EQ(::unlink("data.out") == 0 || errno == ENOENT, true);
        const std::uint32_t state = generator_state();
        generate_sample_cases(r.variable_count, 3.0f);
        const std::string text = data_out();
        EXPECT_EQ(text, expected_lines(r.variable_count, 3, r.fields)) << r.variable_count;
        EXPECT_EQ(text.size(), 3 * (r.line_length + 2)) << r.variable_count;
        if (r.fields == 0) {
            EXPECT_EQ(generator_state(), state);
        }
    }
}

TEST_F(CaseGenerationTest, NoCaseLeavesDataOutUncreated) {
    const std::uint32_t state = generator_state();
    generate_sample_cases(3.0f, 0.5f);
    EXPECT_FALSE(data_out_exists());
    EXPECT_EQ(generator_state(), state);
}

TEST_F(CaseGenerationTest, LinesAppendBehindEarlierRuns) {
    write_file(directory_.file("data.out"), "earlier\r\n");
    generate_sample_cases(2.0f, 2.0f);
    EXPECT_EQ(data_out(), "earlier\r\n" + expected_lines(2.0f, 2, 2));
}

TEST_F(CaseGenerationTest, TransformRoundsTheRunningScoreAfterEveryTerm) {
    // Row 3 of the factor is (1, 1, 1): with z = (1, 2^-24, 2^-24) each partial sum rounds back
    // to 1, where one rounding of the whole sum would give 1 + 2^-23.
    ws.chol(3, 1) = ws.chol(3, 2) = 1.0f;
    ws.chol(2, 1) = 0.5f;
    ws.z(1) = 1.0f;
    ws.z(2) = 0x1p-24f;
    ws.z(3) = 0x1p-24f;
    ws.scores(4, 2) = 9.0f;
    transform_case(3.0f, 2.0f);
    EXPECT_EQ(ws.scores(1, 2), 1.0f);
    EXPECT_EQ(ws.scores(2, 2), 0x1.000002p-1f);  // 0.5 + 2^-24 is a single
    EXPECT_EQ(ws.scores(3, 2), 1.0f);
    EXPECT_EQ(ws.scores(4, 2), 9.0f);  // beyond n: not written
}

TEST_F(CaseGenerationTest, PerfectCorrelationRepeatsOrNegatesTheFirstScore) {
    for (const float correlation : {1.0f, -1.0f}) {
        ws = working_storage{};
        ws.corr(1, 1) = ws.corr(2, 2) = 1.0f;
        ws.corr(2, 1) = ws.corr(1, 2) = correlation;
        factor_correlation_matrix(2.0f);
        generate_sample_cases(2.0f, 20.0f);
        for (int c = 1; c <= 20; ++c) {
            EXPECT_EQ(ws.scores(2, c), correlation * ws.scores(1, c)) << c;
        }
    }
}

}  // namespace
}  // namespace kestrune::testing
