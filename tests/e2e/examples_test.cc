// The answer files under examples/ run through the program under a fixed clock. The transcript,
// data.out and stats.out must equal the files committed under examples/expected/, and those
// committed files are checked in turn against a reference written here from the method alone:
// the 24-bit generator seeded from the clock, Box-Muller deviates, the Cholesky factor, the
// sample statistics and both kinds of number text. The reference shares no code with the
// program: plain integers for the generator, long double for every expression with one cast to
// float at each store, glibc's logl, sqrtl, cosl and sinl, and number texts rounded by hand from
// the exact decimal expansion that printf gives of a float.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixed_clock.h"
#include "tests/support/number_text_reference.h"
#include "tests/support/run_process.h"

namespace kestrune::testing::examples_test {
namespace {

const std::string examples = std::string(KESTRUNE_SOURCE_DIR) + "/examples/";

// ---- Number texts ----

// A free-format number as a print item writes: its text and one blank.
std::string item(float v) {
    return reference_free(v) + " ";
}

// ---- The run ----

struct answers {
    std::vector<std::string> entries;  // as typed, after the key for the title screen
    int samples = 0;
    int variables = 0;
    int cases = 0;
    float corr[11][11] = {};
};

answers read_answers(const std::string& text) {
    answers a;
    std::string entry;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\r') {
            a.entries.push_back(entry);
            entry.clear();
        } else if (text[i] != '\n') {
            entry += text[i];
        }
    }
    // Digits to binary64 to the nearest float, as an entry is read; the counts here are whole.
    auto value = [&](std::size_t k) {
        return static_cast<float>(std::strtod(a.entries[k].c_str(), nullptr));
    };
    a.samples = static_cast<int>(value(0));
    a.variables = static_cast<int>(value(1));
    a.cases = static_cast<int>(value(2));
    std::size_t k = 3;
    for (int i = 1; i <= a.variables; ++i) {
        a.corr[i][i] = 1.0f;
        for (int j = i + 1; j <= a.variables; ++j)
            a.corr[i][j] = a.corr[j][i] = value(k++);
    }
    return a;
}

struct expected_run {
    std::string data_out;
    std::string stats_out;
    std::string reports;  // the screen reports as the transcript shows them
};

expected_run compute_run(const answers& a) {
    const int p = a.variables;
    const long double n = a.cases;

    // The clock at 12:00:00.00 in seconds, as a double; its top two 16-bit words, exclusive-or'd,
    // become bits 8 to 23 of the state, whose low byte keeps that of the start state 0x050000.
    const double seed =
        static_cast<double>(static_cast<float>((((12 * 60 + 0) * 60 + 0) * 100 + 0) / 100.0L));
    std::uint64_t bits;
    std::memcpy(&bits, &seed, sizeof bits);
    std::uint32_t state = static_cast<std::uint32_t>(((bits >> 48) ^ (bits >> 32)) & 0xFFFF) << 8;
    auto next_uniform = [&state] {
        state = static_cast<std::uint32_t>((std::uint64_t{state} * 0xFD43FD + 0xC39EC3) & 0xFFFFFF);
        return static_cast<float>(state) / 16777216.0f;
    };

    float chol[11][11] = {};
    for (int i = 1; i <= p; ++i) {
        for (int j = 1; j <= p; ++j) {
            if (j == 1) {
                chol[i][j] = static_cast<float>(a.corr[i][1] /
                                                std::sqrt(static_cast<long double>(a.corr[1][1])));
            } else if (i == j) {
                float s = 0.0f;
                for (int k = 1; k < i; ++k)
                    s = static_cast<float>(static_cast<long double>(chol[i][k]) * chol[i][k] + s);
                chol[i][j] =
                    static_cast<float>(std::sqrt(static_cast<long double>(a.corr[i][i]) - s));
            } else if (j < i) {
                float s = 0.0f;
                for (int k = 1; k < j; ++k)
                    s = static_cast<float>(static_cast<long double>(chol[i][k]) * chol[j][k] + s);
                chol[i][j] =
                    static_cast<float>((static_cast<long double>(a.corr[i][j]) - s) / chol[j][j]);
            }
        }
    }

    const long double two_pi =
        static_cast<long double>(3.14159274f) * 2.0L;  // the float pi, doubled
    const bool wide = p <= 7;
    expected_run out;
    std::vector<std::vector<float>> x(static_cast<std::size_t>(p + 1),
                                      std::vector<float>(static_cast<std::size_t>(a.cases + 1)));
    for (int sample = 1; sample <= a.samples; ++sample) {
        for (int c = 1; c <= a.cases; ++c) {
            float z[12] = {};
            for (int j = 1; j <= p; j += 2) {
                const float u1 = next_uniform();
                const float u2 = next_uniform();
                const long double radius =
                    std::sqrt(std::log(static_cast<long double>(u1)) * -2.0L);
                z[j] = static_cast<float>(radius * std::cos(two_pi * u2));
                if (j + 1 <= p) z[j + 1] = static_cast<float>(radius * std::sin(two_pi * u2));
            }
            for (int i = 1; i <= p; ++i) {
                float score = 0.0f;
                for (int k = 1; k <= i; ++k)
                    score = static_cast<float>(score + static_cast<long double>(chol[i][k]) * z[k]);
                x[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] = score;
                out.data_out +=
                    (wide ? reference_template(2, 7, score) : reference_template(2, 3, score)) +
                    " ";
            }
            out.data_out += "\r\n";
        }

        float sum[11] = {}, sum_sq[11] = {}, mean[11] = {}, dev_sq[11] = {}, sd[11] = {};
        float cross[11][11] = {}, r[11][11] = {};
        auto at = [&x](int v, int c) -> long double {
            return x[static_cast<std::size_t>(v)][static_cast<std::size_t>(c)];
        };
        for (int c = 1; c <= a.cases; ++c) {
            for (int e = 1; e <= p; ++e) {
                sum[e] = static_cast<float>(sum[e] + at(e, c));
                sum_sq[e] = static_cast<float>(sum_sq[e] + at(e, c) * at(e, c));
                for (int m = e + 1; m <= p; ++m)
                    cross[e][m] = static_cast<float>(cross[e][m] + at(e, c) * at(m, c));
            }
        }
        for (int e = 1; e <= p; ++e)
            mean[e] = static_cast<float>(sum[e] / n);
        for (int c = 1; c <= a.cases; ++c) {
            for (int e = 1; e <= p; ++e) {
                const long double d = at(e, c) - mean[e];
                dev_sq[e] = static_cast<float>(d * d + dev_sq[e]);
            }
        }
        for (int e = 1; e <= p; ++e)
            sd[e] = static_cast<float>(std::sqrt(dev_sq[e] / (n - 1.0L)));
        for (int e = 1; e <= p; ++e) {
            for (int m = e + 1; m <= p; ++m) {
                const long double numerator =
                    n * cross[e][m] - static_cast<long double>(sum[e]) * sum[m];
                const long double root_m =
                    std::sqrt(n * sum_sq[m] - static_cast<long double>(sum[m]) * sum[m]);
                const long double root_e =
                    std::sqrt(n * sum_sq[e] - static_cast<long double>(sum[e]) * sum[e]);
                r[e][m] = static_cast<float>(numerator / (root_m * root_e));
            }
        }

        const float number = static_cast<float>(sample);
        const float total = static_cast<float>(a.samples);
        const float size = static_cast<float>(a.cases);
        std::string& s = out.stats_out;
        s += "Sample " + item(number) + " of " + item(total) + "\r\n";
        s += "Sample Size = " + item(size) + "\r\n\r\n";
        for (int e = 1; e <= p; ++e)
            s += "Mean X" + item(static_cast<float>(e)) + " = " +
                 reference_template(1, 7, mean[e]) + "\r\n";
        s += "\r\n";
        for (int e = 1; e <= p; ++e)
            s +=
                "Standard Deviation X" + item(static_cast<float>(e)) + " = " + item(sd[e]) + "\r\n";
        s += "\r\n";
        for (int e = 1; e <= p; ++e) {
            for (int m = e + 1; m <= p; ++m)
                s += "r X" + item(static_cast<float>(e)) + "X" + item(static_cast<float>(m)) +
                     " = " + reference_template(1, 7, r[e][m]) + "\r\n";
        }
        s += "\r\n" + std::string(55, '*') + "\r\n\r\n";

        std::string& t = out.reports;
        t += " *** Please wait *** \r\n";
        t += "Sample" + item(number) + " of " + item(total) + "\r\n";
        t += "Sample Size = " + item(size) + "\r\n";
        for (int e = 1; e <= p; ++e)
            t += "Mean X" + item(static_cast<float>(e)) + " = " +
                 reference_template(2, 6, mean[e]) + "\r\n";
        for (int e = 1; e <= p; ++e)
            t +=
                "Standard Deviation X" + item(static_cast<float>(e)) + " = " + item(sd[e]) + "\r\n";
        for (int e = 1; e <= p; ++e) {
            for (int m = e + 1; m <= p; ++m)
                t += "r X" + item(static_cast<float>(e)) + "X" + item(static_cast<float>(m)) +
                     " = " + reference_template(2, 6, r[e][m]) + "\r\n";
        }
    }
    return out;
}

// The dialogue as the transcript echoes it, up to the status line before the first sample.
std::string expected_dialogue(const answers& a) {
    std::string text = "Enter the number of samples  :  ? " + a.entries[0] + "\r\n" +
                       "Enter the number of variables:  ? " + a.entries[1] + "\r\n" +
                       "Enter the number of cases:      ? " + a.entries[2] + "\r\n\r\n";
    std::size_t k = 3;
    for (int i = 1; i <= a.variables; ++i) {
        for (int j = i + 1; j <= a.variables; ++j)
            text += "Population Correlation between X" + item(static_cast<float>(i)) + " and  X" +
                    item(static_cast<float>(j)) + ":  ? " + a.entries[k++] + "\r\n";
    }
    return text;
}

const std::string title_end = " Press any key to continue \r\n\r\n";

struct example_run {
    std::string transcript;
    int exit_status;
    bool data_out_exists;
    bool stats_out_exists;
    std::string data_out;
    std::string stats_out;
};

example_run run_example(const std::string& name) {
    temporary_directory dir;
    process_options options;
    options.directory = dir.path();
    options.input = read_file(examples + name + ".txt");
    options.environment = fixed_clock_environment();
    const process_result result = run_process({KESTRUNE_BINARY}, options);
    example_run run{result.output,
                    result.exit_status,
                    std::filesystem::exists(dir.file("data.out")),
                    std::filesystem::exists(dir.file("stats.out")),
                    "",
                    ""};
    if (run.data_out_exists) run.data_out = read_file(dir.file("data.out"));
    if (run.stats_out_exists) run.stats_out = read_file(dir.file("stats.out"));
    return run;
}

TEST(ExamplesTest, CompleteRunsEqualTheCommittedFilesAndTheReference) {
    for (const char* name : {"three-variables", "ten-variables"}) {
        SCOPED_TRACE(name);
        const std::string expected_dir = examples + "expected/" + name + "/";
        const std::string transcript = read_file(expected_dir + "transcript.txt");
        const std::string data_out = read_file(expected_dir + "data.out");
        const std::string stats_out = read_file(expected_dir + "stats.out");

        // The committed files against the reference.
        const answers a = read_answers(read_file(examples + name + ".txt"));
        const expected_run reference = compute_run(a);
        EXPECT_EQ(data_out, reference.data_out);
        EXPECT_EQ(stats_out, reference.stats_out);
        const std::size_t title = transcript.find(title_end);
        ASSERT_NE(title, std::string::npos);
        EXPECT_EQ(
            std::count(transcript.begin(), transcript.begin() + static_cast<long>(title), '\n'),
            25);
        EXPECT_EQ(transcript.substr(title + title_end.size()),
                  expected_dialogue(a) + " *** Please wait *** \r\n" + reference.reports +
                      std::string(20, ' ') + "\r\n");

        // The program against the committed files.
        const example_run run = run_example(name);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.transcript, transcript);
        EXPECT_EQ(run.data_out, data_out);
        EXPECT_EQ(run.stats_out, stats_out);
    }
}

// Three correlations of -0.9 have no Cholesky factor: the run stops before the first sample and
// writes neither file. The address differs from build to build, so only its form is compared.
TEST(ExamplesTest, NotPositiveDefiniteStopsBeforeAnyFile) {
    const std::string name = "not-positive-definite";
    const example_run run = run_example(name);
    const std::string committed = read_file(examples + "expected/" + name + "/transcript.txt");
    const answers a = read_answers(read_file(examples + name + ".txt"));
    const std::string stop = "\r\nIllegal function call in module KESTRUNE at address ";
    for (const std::string* transcript : {&run.transcript, &committed}) {
        const std::size_t title = transcript->find(title_end);
        ASSERT_NE(title, std::string::npos);
        const std::string rest = transcript->substr(title + title_end.size());
        const std::string before_address = expected_dialogue(a) + stop;
        ASSERT_EQ(rest.size(), before_address.size() + 9 + 2) << rest;
        EXPECT_EQ(rest.substr(0, before_address.size()), before_address);
        const std::string address = rest.substr(before_address.size(), 9);
        EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF:"), std::string::npos) << address;
        EXPECT_EQ(address[4], ':');
        EXPECT_EQ(rest.substr(rest.size() - 2), "\r\n");
    }
    EXPECT_EQ(run.transcript.substr(0, run.transcript.find(" at address ")),
              committed.substr(0, committed.find(" at address ")));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_FALSE(run.data_out_exists);
    EXPECT_FALSE(run.stats_out_exists);
}

}  // namespace
}  // namespace kestrune::testing::examples_test
