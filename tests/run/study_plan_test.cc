// A study from its plan: the planned grid run by GNU parallel shares no line of data between
// any two runs, which --overlaps confirms, while the old grid seeded by job number shares four
// pairs' worth; a plan beyond the cycle is refused with its figures; appending to a plan keeps
// the earlier seeds; every outside text reaches the shell as itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tests/run/run_support.h"
#include "tests/support/sanitized_build.h"

namespace kestrune::testing::study_plan_test {
namespace {

// A shell in `dir` with kestrune-run first on the PATH, as a study's machine has it.
process_result shell(const std::string& dir, const std::string& command, double timeout = 120) {
    const std::string bin = std::filesystem::path(RUN_BINARY).parent_path().string();
    return run_process({"/bin/sh", "-c", "PATH=\"$0:$PATH\"; " + command, bin},
                       {dir, "", {}, timeout});
}

// The first score of every case of data.out, in units of its last digit (the field is
// "##.#######"); the cases' lines in the file's order.
std::vector<long long> first_scores(const std::string& path) {
    const std::string text = read_file(path);
    std::vector<long long> scores;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        long long units = 0;
        bool negative = false;
        for (const char* c = at; c < at + 10 && c < end; ++c) {
            if (*c == '-') negative = true;
            if (*c >= '0' && *c <= '9') units = units * 10 + (*c - '0');
        }
        scores.push_back(negative ? -units : units);
        const void* line_end = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        at = line_end == nullptr ? end : static_cast<const char*>(line_end) + 1;
    }
    return scores;
}

// The first scores of data.out in every directory under `root`, by the directory's name.
std::map<std::string, std::vector<long long>> first_scores_of_runs(const std::string& root) {
    std::map<std::string, std::vector<long long>> runs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().filename() == "data.out")
            runs[entry.path().parent_path().filename().string()] =
                first_scores(entry.path().string());
    return runs;
}

// The pairs of runs that draw the same uniforms, counted from the files alone: a case's first
// score is its first deviate whatever the correlations, and a case's with the next case's is a
// key that no two runs share by chance. Two runs that draw L cases alike share L - 1 keys.
std::map<std::pair<std::string, std::string>, long long> shared_cases(
    const std::map<std::string, std::vector<long long>>& runs) {
    constexpr long long offset = 1LL << 29;  // a score of at most 18.2 is below 2^28 units
    std::unordered_map<unsigned long long, const std::string*> first_run_of;
    std::map<std::pair<std::string, std::string>, long long> shared;
    for (const auto& [run, scores] : runs) {
        std::unordered_set<unsigned long long> keys;
        for (std::size_t c = 0; c + 1 < scores.size(); ++c)
            keys.insert(static_cast<unsigned long long>(scores[c] + offset) << 30 |
                        static_cast<unsigned long long>(scores[c + 1] + offset));
        for (unsigned long long key : keys) {
            const auto [at, fresh] = first_run_of.emplace(key, &run);
            if (!fresh) ++shared[{*at->second, run}];
        }
    }
    return shared;
}

// The sanitizer build, whose runs cost four times as much, makes 10 replications of each of the
// 16 conditions: a memory fault would show in any run, and 160 runs seeded by the plan are as
// apart as 800; the normal build makes the 50 of a study's grid.
constexpr int grid_replications = normal_or_sanitized(50, 10);
constexpr std::size_t grid_line_made_alone = normal_or_sanitized<std::size_t>(437, 87);
constexpr std::size_t grid_runs = 16 * grid_replications;

// 4 sample sizes by 4 correlations, each of 2 samples on 4 variables.
std::string grid_plan() {
    std::string table = "cases,structure,samples,variables,replications\n";
    for (const char* cases : {"5", "10", "15", "20"})
        for (const char* rho : {"0.1", "0.3", "0.5", "0.7"})
            table += std::string(cases) + ",exchangeable:" + rho + ",2,4," +
                     std::to_string(grid_replications) + "\n";
    return table;
}

TEST(StudyPlanTest, PlannedGridRunByParallelSharesNoLineAndOverlapsAgrees) {
    temporary_directory dir;
    write_file(dir.file("grid.csv"), grid_plan());
    const process_result made = shell(
        dir.path(), "kestrune-run --plan grid.csv > plan.txt && parallel < plan.txt >/dev/null");
    ASSERT_EQ(made.exit_status, 0) << made.output;
    const std::vector<std::string> plan = lines_of(read_file(dir.file("plan.txt")));
    ASSERT_EQ(plan.size(), grid_runs);
    const auto runs = first_scores_of_runs(dir.file("grid"));
    ASSERT_EQ(runs.size(), grid_runs);
    EXPECT_EQ(runs.at("c16-r" + std::to_string(grid_replications)).size(), 40u);
    EXPECT_TRUE(shared_cases(runs).empty());

    const process_result overlaps = shell(dir.path(), "kestrune-run --overlaps grid/*/record.json");
    EXPECT_EQ(overlaps.exit_status, 0) << overlaps.output;
    EXPECT_EQ(overlaps.output,
              "no two of the " + std::to_string(grid_runs) + " runs share a uniform\n");

    // A planned line made alone in another directory gives the same directory.
    temporary_directory alone;
    const std::string& line = plan[grid_line_made_alone];
    ASSERT_EQ(shell(alone.path(), line + " >/dev/null").exit_status, 0);
    const std::string run = line.substr(line.find("--dir=grid/") + 11,
                                        line.find(" --record") - line.find("--dir=grid/") - 11);
    for (const char* file : {"data.out", "stats.out", "record.json", "cases.csv"})
        EXPECT_EQ(read_file(alone.path() + "/grid/" + run + "/" + file),
                  read_file(dir.path() + "/grid/" + run + "/" + file))
            << run << " " << file;
}

// The README's grid of old, seeded by parallel's job number: --overlaps names the four pairs the
// data show, and each pair shares the cases its uniforms make (4 to a case).
TEST(StudyPlanTest, OldGridSeededByJobNumberSharesDataInFourPairs) {
    temporary_directory dir;
    const process_result made = shell(
        dir.path(),
        "parallel kestrune-run --samples 1000 --variables 4 --cases {1} "
        "--structure exchangeable:{2} --seed {#} --dir n{1}-r{2} --record n{1}-r{2}.json --quiet "
        "::: 20 50 100 200 ::: 0.1 0.3 0.5 0.7 >/dev/null");
    ASSERT_EQ(made.exit_status, 0) << made.output;
    const std::map<std::pair<std::string, std::string>, long long> expected = {
        {{"n100-r0.3", "n100-r0.7"}, 43136 / 4 - 1},
        {{"n20-r0.5", "n200-r0.3"}, 10240 / 4 - 1},
        {{"n20-r0.5", "n200-r0.5"}, 35968 / 4 - 1},
        {{"n200-r0.1", "n50-r0.3"}, 82944 / 4 - 1},
    };
    EXPECT_EQ(shared_cases(first_scores_of_runs(dir.path())), expected);
    const process_result overlaps = shell(dir.path(), "kestrune-run --overlaps *.json");
    EXPECT_EQ(overlaps.exit_status, 1);
    EXPECT_EQ(overlaps.output,
              "n100-r0.3.json (seed 10) and n100-r0.7.json (seed 12) share 43136 uniforms\n"
              "n20-r0.5.json (seed 3) and n200-r0.3.json (seed 14) share 10240 uniforms\n"
              "n20-r0.5.json (seed 3) and n200-r0.5.json (seed 15) share 35968 uniforms\n"
              "n200-r0.1.json (seed 13) and n50-r0.3.json (seed 6) share 82944 uniforms\n"
              "4 pairs of the 16 runs share uniforms\n");
}

TEST(StudyPlanTest, PlanBeyondTheCycleIsRefusedWithItsFigures) {
    temporary_directory dir;
    write_file(dir.file("big.csv"),
               "samples,variables,cases,structure,replications\n"
               "100,10,1000,ar1:0.5,12\n50,10,1000,ar1:0.5,12\n");
    const process_result refused = run_companion(dir.path(), {"--plan", "big.csv"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.output,
              "kestrune-run: --plan big.csv: the study needs 18000000 uniforms in 24 runs, which "
              "take 70332 slots of 256 draws; the cycle has 16777216 uniforms in 65536 slots. 11 "
              "replications of each condition would fit\n");
    write_file(dir.file("big.csv"),
               "samples,variables,cases,structure,replications\n1000,10,1000,ar1:0.5,2\n");
    const process_result twice = run_companion(dir.path(), {"--plan", "big.csv"});
    EXPECT_EQ(twice.exit_status, 1);
    EXPECT_NE(twice.output.find("needs 20000000 uniforms in 2 runs, which take 78126 slots"),
              std::string::npos)
        << twice.output;
    EXPECT_NE(twice.output.find(". 1 replication of each condition would fit"), std::string::npos);
    write_file(dir.file("big.csv"),
               "samples,variables,cases,structure,replications\n2000,10,1000,ar1:0.5,1\n");
    EXPECT_NE(run_companion(dir.path(), {"--plan", "big.csv"})
                  .output.find("big.csv:2: one run draws 20000000 uniforms, more than the cycle's"),
              std::string::npos);
    EXPECT_TRUE(read_file(dir.file("data.out")).empty());
}

// A condition or replications added at the end of the table leave every earlier line as it
// was; one added in front moves the runs after it.
TEST(StudyPlanTest, AppendingToThePlanKeepsEveryEarlierRun) {
    temporary_directory dir;
    const std::string head = "samples,variables,cases,corr,replications\n";
    auto planned = [&](const std::string& rows) {
        write_file(dir.file("s.csv"), head + rows);
        const process_result plan = run_companion(dir.path(), {"--plan", "s.csv"});
        EXPECT_EQ(plan.exit_status, 0) << plan.output;
        return lines_of(plan.output);
    };
    const auto first = planned("3,2,100,0.5,4\n10,3,7,\"0.1,0.2,0.3\",2\n");
    ASSERT_EQ(first.size(), 6u);
    EXPECT_NE(first[4].find("'--corr=0.1,0.2,0.3'") == std::string::npos
                  ? first[4].find("--corr=0.1,0.2,0.3")
                  : 0,
              std::string::npos);
    std::set<std::string> seeds;
    for (const std::string& line : first)
        seeds.insert(line.substr(line.find("--seed=")));
    EXPECT_EQ(seeds.size(), 6u);
    for (const auto& longer : {planned("3,2,100,0.5,4\n10,3,7,\"0.1,0.2,0.3\",2\n1,1,5,,3\n"),
                               planned("3,2,100,0.5,4\n10,3,7,\"0.1,0.2,0.3\",5\n")}) {
        ASSERT_GT(longer.size(), first.size());
        EXPECT_EQ(std::vector<std::string>(longer.begin(), longer.begin() + 6), first);
    }
    const auto front = planned("1,1,5,,1\n3,2,100,0.5,4\n10,3,7,\"0.1,0.2,0.3\",2\n");
    EXPECT_NE(front[1].substr(front[1].find("--seed=")), first[0].substr(first[0].find("--seed=")));
}

TEST(StudyPlanTest, BadTablesNameTheLineAndWhatIsWrong) {
    temporary_directory dir;
    const std::pair<const char*, const char*> tables[] = {
        {"samples,variables,cases,seed,replications\n1,1,5,3,1\n",
         "t.csv:1: column \"seed\": allowed replications and samples"},
        {"samples,variables,cases\n1,1,5\n", "t.csv:2: no column replications"},
        {"samples,variables,cases,replications\n1,1,5,2.5\n",
         "t.csv:2: replications \"2.5\": allowed a whole number from 0 to 65536"},
        {"samples,variables,cases,replications\n1,1,5,1\n1,1,1001,1\n",
         "t.csv:3: --cases 1001: allowed at most 1000 cases"},
        {"samples,variables,cases,corr,replications\n1,2,5,\"0.5,1\n",
         "t.csv:2: a quoted field is not closed"},
        {"samples,variables,cases,replications\n1,1,5,1,7\n",
         "t.csv:2: 5 fields, the header has 4"},
        {"samples,samples,replications\n1,1,1\n", "t.csv:1: column samples twice"},
        {"", "t.csv:1: no header"},
    };
    for (const auto& [table, message] : tables) {
        write_file(dir.file("t.csv"), table);
        const process_result plan = run_companion(dir.path(), {"--plan", "t.csv"});
        EXPECT_EQ(plan.exit_status, 1) << table;
        EXPECT_NE(plan.output.find(std::string("kestrune-run: --plan ") + message),
                  std::string::npos)
            << table << "\n"
            << plan.output;
    }
    EXPECT_EQ(run_companion(dir.path(), {"--plan", "t.csv", "--samples", "2"}).exit_status, 2);
    // A device that never ends is refused at its bound; a FIFO is read like a file.
    EXPECT_NE(run_companion(dir.path(), {"--plan", "/dev/zero"})
                  .output.find("--plan /dev/zero: larger than 1048576 bytes"),
              std::string::npos);
    EXPECT_NE(run_companion(dir.path(), {"--plan", "none.csv"})
                  .output.find("--plan none.csv: cannot be read: No such file or directory"),
              std::string::npos);
    const process_result fifo =
        shell(dir.path(),
              "mkfifo f.csv && { printf 'samples,variables,cases,replications\\n1,1,5,2\\n' > "
              "f.csv & } && kestrune-run --plan f.csv");
    EXPECT_EQ(lines_of(fifo.output).size(), 2u) << fifo.output;
    EXPECT_EQ(fifo.output.rfind("kestrune-run --samples=1 --variables=1 --cases=5 --seed=0 ", 0),
              0u)
        << fifo.output;
    for (const auto& [record, message] : std::vector<std::pair<std::string, std::string>>{
             {"/dev/zero", "/dev/zero: larger than 1048576 bytes"},
             {"t.csv", "t.csv: not a record of kestrune-run"}}) {
        const process_result read = run_companion(dir.path(), {"--overlaps", record});
        EXPECT_EQ(read.exit_status, 2);
        EXPECT_NE(read.output.find("kestrune-run: --overlaps " + message), std::string::npos)
            << read.output;
    }
}

// A corr-file whose name holds quotes, blanks and a command substitution: the planned line,
// read by the shell, gives the run that very file and runs nothing else.
TEST(StudyPlanTest, OutsideTextReachesTheShellAsItself) {
    temporary_directory dir;
    const std::string name = "it's \"a\" file;$(touch pwned) `touch pwned` \\ *.txt";
    write_file(dir.file(name), "1\n0.25 1\n");
    write_file(dir.file("q.csv"),
               "samples,variables,cases,corr-file,replications\n"
               "1,2,5,\"" +
                   std::string("it's \"\"a\"\" file;$(touch pwned) `touch pwned` \\ *.txt") +
                   "\",1\n");
    const process_result made =
        shell(dir.path(), "kestrune-run --plan q.csv > plan.txt && parallel < plan.txt");
    ASSERT_EQ(made.exit_status, 0) << made.output << read_file(dir.file("plan.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
    const std::string record = read_file(dir.file("q/c1-r1/record.json"));
    EXPECT_NE(record.find("\"correlations\": \"0.25\""), std::string::npos) << record;
    EXPECT_NE(read_file(dir.file("q/c1-r1/cases.csv"))
                  .find("samples,variables,cases,corr_file,condition,replication,run,sample,case,"
                        "x1,x2\n1,2,5,\"it's \"\"a\"\" file;$(touch pwned) `touch pwned` \\ "
                        "*.txt\",1,1,1,1,1,"),
              std::string::npos)
        << read_file(dir.file("q/c1-r1/cases.csv"));
}

}  // namespace
}  // namespace kestrune::testing::study_plan_test
