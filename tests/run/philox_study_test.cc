// A study of Philox runs: the plan gives every run the stream of its row and replication under
// the study's key, so rows added later move no run and no study is too large for a cycle;
// --overlaps counts two Philox runs as overlapping only when their key and stream agree.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/run_support.h"

namespace kestrune::testing::philox_study_test {
namespace {

// Every planned run's directory, with the --seed and --stream words of its command line.
std::map<std::string, std::string> generator_words_by_directory(const std::string& plan) {
    std::map<std::string, std::string> words;
    std::istringstream lines(plan);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        std::string dir;
        std::string generator;
        while (in >> word) {
            if (word.rfind("--dir=", 0) == 0) dir = word;
            if (word.rfind("--seed=", 0) == 0 || word.rfind("--stream=", 0) == 0 ||
                word.rfind("--generator=", 0) == 0)
                generator += word + " ";
        }
        words[dir] = generator;
    }
    return words;
}

// The plan of a table under key 99: the --generator, --seed and --stream words by directory.
std::map<std::string, std::string> philox_plan_of(const temporary_directory& dir,
                                                  const std::string& table) {
    write_file(dir.file("study.csv"), table);
    const process_result planned =
        run_companion(dir.path(), {"--plan", "study.csv", "--generator", "philox", "--seed", "99"});
    EXPECT_EQ(planned.exit_status, 0) << planned.output;
    return generator_words_by_directory(planned.output);
}

TEST(PhiloxStudyTest, PlanGivesEveryRunTheStreamOfItsRowAndReplication) {
    temporary_directory dir;
    const std::string header = "samples,variables,cases,structure,replications\n";
    const std::map<std::string, std::string> expected = {
        {"--dir=study/c1-r1", "--generator=philox --seed=99 --stream=4294967297 "},
        {"--dir=study/c1-r2", "--generator=philox --seed=99 --stream=4294967298 "},
        {"--dir=study/c2-r1", "--generator=philox --seed=99 --stream=8589934593 "},
        {"--dir=study/c2-r2", "--generator=philox --seed=99 --stream=8589934594 "},
    };
    EXPECT_EQ(
        philox_plan_of(dir, header + "5,3,20,exchangeable:0.3,2\n5,3,50,exchangeable:0.5,2\n"),
        expected);

    // More replications of the first row and a new row: every earlier run keeps its stream.
    const std::map<std::string, std::string> grown_words =
        philox_plan_of(dir, header +
                                "5,3,20,exchangeable:0.3,4\n5,3,50,exchangeable:0.5,2\n"
                                "5,3,80,exchangeable:0.7,3\n");
    for (const auto& [run, generator] : expected)
        EXPECT_EQ(grown_words.at(run), generator) << run;
    std::set<std::string> distinct;
    for (const auto& [run, generator] : grown_words)
        distinct.insert(generator);
    EXPECT_EQ(distinct.size(), 9u);
}

// 5 conditions x 100 replications of 10^7 uniforms each are about 300 cycles of the program's
// generator: refused as a plan of it, planned with Philox.
TEST(PhiloxStudyTest, PlanLargerThanTheCycleIsRefusedOnlyForTheProgramsGenerator) {
    temporary_directory dir;
    std::string table = "samples,variables,cases,structure,replications\n";
    for (const char* rho : {"0.1", "0.2", "0.3", "0.4", "0.5"})
        table += std::string("1000,10,1000,exchangeable:") + rho + ",100\n";
    write_file(dir.file("big.csv"), table);
    const process_result own = run_companion(dir.path(), {"--plan", "big.csv"});
    EXPECT_EQ(own.exit_status, 1) << own.output;
    const process_result philox =
        run_companion(dir.path(), {"--plan", "big.csv", "--generator", "philox", "--seed", "7"});
    ASSERT_EQ(philox.exit_status, 0) << philox.output;
    EXPECT_EQ(generator_words_by_directory(philox.output).size(), 500u);

    struct refusal {
        std::vector<std::string> args;
        const char* message;
    };
    const refusal refusals[] = {
        {{"--plan", "big.csv", "--generator", "philox", "--stream", "3"}, "--plan FILE takes no"},
        {{"--plan", "big.csv", "--seed", "4"}, "--plan FILE takes no"},
        {{"--plan", "big.csv", "--generator", "kestrune", "--seed", "4"},
         "the plan gives every run of the program's generator its own seed"},
        {{"--plan", "big.csv", "--generator", "philox", "--seed", "-1"}, "--seed -1: allowed"},
    };
    for (const refusal& r : refusals) {
        const process_result result = run_companion(dir.path(), r.args);
        EXPECT_EQ(result.exit_status, 2) << r.message << "\n" << result.output;
        EXPECT_NE(result.output.find(r.message), std::string::npos) << result.output;
    }
}

TEST(PhiloxStudyTest, PhiloxRunsOverlapOnlyWhenKeyAndStreamAreEqual) {
    temporary_directory dir;
    const std::vector<std::string> run = {"--variables", "3",           "--cases", "10",
                                          "--corr",      "0.5,0.3,0.2", "--quiet"};
    const std::string top_key = "18446744073709551615";  // 2^64 - 1, as key and as stream
    const std::vector<std::string> runs[] = {
        {"a", "--samples", "2", "--generator", "philox", "--seed", "1", "--stream", "0"},
        {"b", "--samples", "2", "--generator", "philox", "--seed", "1", "--stream", "1"},
        {"c", "--samples", "2", "--generator", "philox", "--seed", "2", "--stream", "0"},
        {"d", "--samples", "2", "--generator", "philox", "--seed", top_key, "--stream", top_key},
        {"e", "--samples", "2", "--seed", "0"},  // the program's generator: on no Philox stream
        {"a-again", "--samples", "1", "--generator", "philox", "--seed", "1", "--stream", "0"},
        {"d-again", "--samples", "2", "--generator", "philox", "--seed", top_key, "--stream",
         top_key},
    };
    for (const std::vector<std::string>& made : runs) {
        std::vector<std::string> args = run;
        args.insert(args.end(), made.begin() + 1, made.end());
        args.insert(args.end(), {"--dir", made[0], "--record", made[0] + ".json"});
        const process_result result = run_companion(dir.path(), args);
        ASSERT_EQ(result.exit_status, 0) << made[0] << "\n" << result.output;
    }
    const process_result apart =
        run_companion(dir.path(), {"--overlaps", "a.json", "b.json", "c.json", "d.json", "e.json"});
    EXPECT_EQ(apart.exit_status, 0) << apart.output;
    EXPECT_EQ(apart.output, "no two of the 5 runs share a uniform\n");

    const process_result both =
        run_companion(dir.path(), {"--overlaps", "a.json", "b.json", "c.json", "d.json", "e.json",
                                   "a-again.json", "d-again.json"});
    EXPECT_EQ(both.exit_status, 1) << both.output;
    EXPECT_EQ(both.output,
              "a.json (key 1, stream 0) and a-again.json (key 1, stream 0) share 40 uniforms\n"
              "d.json (key 18446744073709551615, stream 18446744073709551615) and d-again.json "
              "(key 18446744073709551615, stream 18446744073709551615) share 80 uniforms\n"
              "2 pairs of the 7 runs share uniforms\n");
    // What they share is in the data: a's first sample is a-again's one.
    const std::string again = read_file(dir.file("a-again/data.out"));
    EXPECT_EQ(read_file(dir.file("a/data.out")).substr(0, again.size()), again);
    EXPECT_EQ(read_file(dir.file("d/data.out")), read_file(dir.file("d-again/data.out")));
}

}  // namespace
}  // namespace kestrune::testing::philox_study_test
