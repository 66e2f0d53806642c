#include "summary/stats_parse.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "app/working_storage.h"
#include "services/output/sequential_files.h"
#include "stats/stats_report.h"
#include "summary/render_csv.h"
#include "summary/sample_fold.h"
#include "summary/statistic_choice.h"

namespace kestrune::summary {
namespace {

// The program writes lines shorter than 80 characters; a longer line is foreign, and the cap
// keeps a file without line ends (a device, a binary) from growing the line without bound.
constexpr std::size_t longest_line = 200;
// A byte 26 within the last end_mark_window bytes is where the program would go on writing:
// it and everything after it are not part of the text.
constexpr auto window_after_mark = static_cast<std::size_t>(end_mark_window);
constexpr char end_mark = end_mark_byte;
constexpr int most_variables = max_variables;
constexpr double most_cases = max_cases;
constexpr std::string_view asterisks = block_separator;

// Walks one line from left to right; every step consumes what it matched.
struct line_cursor {
    std::string_view rest;

    bool literal(std::string_view text) {
        if (rest.substr(0, text.size()) != text) return false;
        rest.remove_prefix(text.size());
        return true;
    }

    // A free-format number: the sign position (blank or "-"), the digits, and the blank that
    // every free-format item is followed by.
    bool free_number(double& value) {
        std::string_view ignored;
        return free_number(value, ignored);
    }

    bool free_number(double& value, std::string_view& text) {
        if (rest.empty() || (rest[0] != ' ' && rest[0] != '-')) return false;
        const bool negative = rest[0] == '-';
        const std::size_t end = rest.find(' ', 1);
        if (end == std::string_view::npos || end == 1) return false;
        if (!whole_number_text(rest.substr(1, end - 1), value)) return false;
        if (negative) value = -value;
        text = rest.substr(negative ? 0 : 1, negative ? end : end - 1);
        rest.remove_prefix(end + 1);
        return true;
    }

    // A number through the "#.#######" template, up to the end of the line; a leading "%" is
    // the mark of a value that did not fit the template and is read like the rest.
    bool templated_number(double& value) {
        literal("%");
        if (rest.empty()) return false;
        bool negative = false;
        std::string_view digits = rest;
        if (digits[0] == '-') {
            negative = true;
            digits.remove_prefix(1);
        }
        if (!whole_number_text(digits, value)) return false;
        if (negative) value = -value;
        rest = {};
        return true;
    }

    bool at_end() const { return rest.empty(); }

    // A number text of the line that reads as a number but lies beyond single precision (or
    // is not finite), so that the message can say so; empty when there is none.
    std::string_view beyond_single;

    // The template's values and most free-format ones are digits with a point among them, 15
    // digits at most: the digits as a whole number over a power of ten is one correctly
    // rounded division of two exact doubles, the very double that from_chars gives, at a
    // fraction of its time.
    static bool point_number(std::string_view text, double& value) {
        static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        if (text.size() > 16) return false;
        std::uint64_t digits = 0;
        std::size_t point = text.size();
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '.' && point == text.size()) {
                point = i;
            } else if (c >= '0' && c <= '9') {
                digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            } else {
                return false;
            }
        }
        if (point == text.size() || text.size() == 1) return false;
        value = static_cast<double>(digits) / powers[text.size() - 1 - point];
        return true;
    }

    bool whole_number_text(std::string_view text, double& value) {
        if (text.empty() || text[0] == '-' || text[0] == '+') return false;
        // Indices and counts are short runs of digits: read them without the general parser,
        // which is most of the time spent on a large file.
        if (text.size() <= 9) {
            double whole = 0;
            std::size_t i = 0;
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
                whole = whole * 10 + (text[i] - '0');
            if (i == text.size()) {
                value = whole;
                return true;
            }
        }
        if (point_number(text, value)) return true;
        const char* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(text.data(), last, value);
        if (end != last || (error != std::errc() && error != std::errc::result_out_of_range))
            return false;
        // Every value the program writes is a single: a wider one (or an infinity, a NaN, a
        // decimal that overflows even a double) is not its text, and would reach the
        // arithmetic of the summary as an infinity.
        if (error != std::errc() || !std::isfinite(value) ||
            std::fabs(value) > static_cast<double>(FLT_MAX)) {
            beyond_single = text;
            return false;
        }
        return true;
    }
};

enum class expecting {
    sample_line,  // between blocks: the first line of the next block, or the end of the file
    size_line,
    gap_before_means,
    means,  // "Mean X i" lines; the empty line after them fixes the block's variable count
    sds,
    correlations,
    star_line,
    final_gap,
};

// No run of the file can take a block: why, for the message.
enum class no_run { first_block, out_of_step, other_count, other_variables, other_size };

class stats_reader {
  public:
    // `members`, when given, are the runs (by their index as read) whose blocks are folded
    // together as the kept run, numbered `number` in the CSV rows.
    stats_reader(const parse_request& request, sample_table& table, parse_failure& failure,
                 const std::vector<std::size_t>* members = nullptr, std::size_t number = 0)
        : request_(request), table_(table), failure_(failure), members_(members), number_(number) {
        table_ = sample_table{};
        block_values_.reserve(statistic_count(most_variables));
        for (std::size_t run : request_.each_run) {
            if (run > each_wanted_.size()) each_wanted_.resize(run, 0);
            if (run >= 1) each_wanted_[run - 1] = 1;
        }
    }

    // Feeds one piece of the file; false once the file is known to be bad.
    bool feed(std::string_view piece) {
        std::size_t at = 0;
        while (at < piece.size()) {
            if (after_end_mark_) {
                bytes_after_mark_ += piece.size() - at;
                if (bytes_after_mark_ >= window_after_mark) return fail_at(mark_line_, mark_text());
                return true;
            }
            const char* start = piece.data() + at;
            const std::size_t left = piece.size() - at;
            const auto* line_end = static_cast<const char*>(std::memchr(start, '\n', left));
            const std::size_t length = line_end ? static_cast<std::size_t>(line_end - start) : left;
            if (line_.size() + length > longest_line)
                return fail_at(line_number_ + 1, "not a line of a stats.out: too long");
            if (const auto* mark = static_cast<const char*>(std::memchr(start, end_mark, length))) {
                line_.append(start, static_cast<std::size_t>(mark - start));
                after_end_mark_ = true;
                mark_line_ = line_number_ + 1;
                bytes_after_mark_ = 0;
                at += static_cast<std::size_t>(mark - start) + 1;
                continue;
            }
            if (!line_end) {
                line_.append(start, length);
                return true;
            }
            at += length + 1;
            // A line that lies whole in this piece is read in place; only the lines split
            // between two pieces are collected in line_.
            std::string_view text(start, length);
            if (!line_.empty()) {
                line_.append(text);
                text = line_;
            }
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            ++line_number_;
            const bool ok = take(text);
            line_.clear();
            if (!ok) return false;
        }
        return true;
    }

    // The runs as read, by pool: each pool's runs in file order, the pools in the order of
    // their first runs.
    std::vector<std::vector<std::size_t>> pools() {
        std::vector<std::vector<std::size_t>> out;
        std::vector<std::size_t> place(pool_.size());
        for (std::size_t run = 0; run < pool_.size(); ++run) {
            const std::size_t first = pool_of(run);
            if (first == run) {
                place[run] = out.size();
                out.emplace_back();
            }
            out[place[first]].push_back(run);
        }
        return out;
    }

    bool finish() {
        // The program writes a block in one piece, so text after the last whole block is a
        // block still being written by a running kestrune (or one whose write was cut): it is
        // left out, and the caller warns. It must still read as the start of a block.
        if (state_ == expecting::sample_line && !line_.empty()) {
            const std::string_view start = "Sample ";
            const std::string_view tail(line_);
            if (tail.substr(0, start.size()) != start.substr(0, tail.size()))
                return fail_at(line_number_ + 1,
                               "expected \"Sample K of S\", the first line of "
                               "a block");
            table_.unfinished_line = line_number_ + 1;
        } else if (state_ != expecting::sample_line) {
            table_.unfinished_line = block_line_;
        }
        // A pool's runs were chosen by the pass before: they are kept whatever else is asked.
        if (table_.runs.empty() || members_) return true;
        if (request_.keep_run == 0) table_.kept_run = table_.runs.size() - 1;
        if (table_.kept_run != kept_index_) {
            // The run asked for is beyond the file's runs: nothing of it is kept.
            table_.moments.clear();
            table_.columns.clear();
        }
        return true;
    }

  private:
    static std::string mark_text() {
        return "a byte 26 (end-of-file mark) with " + std::to_string(window_after_mark) +
               " or more bytes after it: "
               "not a stats.out the program would write to";
    }

    static std::string number_text(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.7g", value);
        return text;
    }

    static std::string variables_text(int count) {
        return std::to_string(count) + (count == 1 ? " variable" : " variables");
    }

    static std::string line_text(std::size_t line) { return "line " + std::to_string(line); }

    bool fail_at(std::size_t line, std::string message) {
        failure_.line = line;
        failure_.message = std::move(message);
        return false;
    }

    bool fail(std::string message) { return fail_at(line_number_, std::move(message)); }

    // A line that does not read: beyond single precision if a number of it was, else `message`.
    bool fail_line(const line_cursor& cursor, std::string message) {
        if (!cursor.beyond_single.empty())
            return fail(std::string(cursor.beyond_single) +
                        " is beyond single precision: not a value the program writes");
        return fail(std::move(message));
    }

    bool take(std::string_view text) {
        line_cursor cursor{text, {}};
        switch (state_) {
            case expecting::sample_line:
                return take_sample_line(cursor);
            case expecting::size_line:
                return take_size_line(cursor);
            case expecting::gap_before_means:
                if (!text.empty()) return fail("expected the empty line after the sample size");
                state_ = expecting::means;
                return true;
            case expecting::means:
                return take_mean_line(cursor);
            case expecting::sds:
                return take_sd_line(cursor);
            case expecting::correlations:
                return take_correlation_line(cursor);
            case expecting::star_line:
                if (text != asterisks)
                    return fail("expected the line of " + std::to_string(asterisks.size()) +
                                " asterisks");
                state_ = expecting::final_gap;
                return true;
            case expecting::final_gap:
                if (!text.empty()) return fail("expected the empty line that ends a block");
                state_ = expecting::sample_line;
                return end_block();
        }
        return false;
    }

    // A line where the block that starts at block_line_ would go on: a new block's first line
    // there means the block was cut short in the middle of the file.
    bool fail_in_block(const line_cursor& cursor, std::string message) {
        if (cursor.rest.substr(0, 7) == "Sample " && cursor.rest.find(" of ") != cursor.rest.npos)
            return fail("the block of sample " + number_text(block_sample_) + " that starts at " +
                        line_text(block_line_) + " is cut short: a new block starts here");
        return fail_line(cursor, std::move(message));
    }

    bool take_sample_line(line_cursor& cursor) {
        double k = 0;
        double s = 0;
        std::string_view count_text;
        if (!cursor.literal("Sample ") || !cursor.free_number(k) || !cursor.literal(" of ") ||
            !cursor.free_number(s, count_text) || !cursor.at_end())
            return fail_line(cursor, "expected \"Sample K of S\", the first line of a block");
        if (k != std::floor(k) || k < 1)
            return fail("sample number " + number_text(k) + " is not a whole number from 1 on");
        if (k == 1 && s < 1) return fail("sample 1 of " + number_text(s) + ": a count below 1");
        if (k > std::floor(s))
            return fail("sample " + number_text(k) + " of " + number_text(s) +
                        ": more samples than the run's count");
        block_sample_ = k;
        block_line_ = line_number_;
        block_count_ = s;
        block_count_text_.assign(count_text);
        block_means_ = 0;
        block_values_.clear();
        state_ = expecting::size_line;
        return true;
    }

    bool take_size_line(line_cursor& cursor) {
        double n = 0;
        if (!cursor.literal("Sample Size = ") || !cursor.free_number(n) || !cursor.at_end())
            return fail_in_block(cursor,
                                 "expected \"Sample Size = N\", the second line of a block");
        // The program asks again for more than 1000 cases; a larger size is not its file's.
        if (n > most_cases)
            return fail("sample size " + number_text(n) + ": more than the " +
                        number_text(most_cases) + " cases the program takes");
        block_cases_ = n;
        state_ = expecting::gap_before_means;
        return true;
    }

    bool take_mean_line(line_cursor& cursor) {
        if (cursor.at_end()) {
            block_variables_ = block_means_;
            block_index_ = 0;
            state_ = expecting::sds;
            return true;
        }
        double index = 0;
        double value = 0;
        if (!cursor.literal("Mean X") || !cursor.free_number(index) || !cursor.literal(" = ") ||
            !cursor.templated_number(value))
            return fail_in_block(cursor, "expected \"Mean X" + std::to_string(block_means_ + 1) +
                                             " = value\" or the empty line after the means");
        if (index != block_means_ + 1)
            return fail("mean of X" + number_text(index) + " where the mean of X" +
                        std::to_string(block_means_ + 1) + " belongs");
        if (block_means_ == most_variables)
            return fail("more than " + std::to_string(most_variables) + " means in a block");
        ++block_means_;
        block_values_.push_back(static_cast<float>(value));
        return true;
    }

    // Means and standard deviations are stored in that order, so that a block's values follow
    // the statistic order of sample_table.h.
    bool take_sd_line(line_cursor& cursor) {
        if (block_index_ == block_variables_) {
            if (!cursor.at_end())
                return fail_in_block(cursor,
                                     "expected the empty line after the standard deviations");
            // With fewer than two variables the correlation group is empty and its closing
            // empty line comes next.
            block_pair_ = block_variables_ < 2 ? std::pair{0, 0} : std::pair{1, 2};
            state_ = expecting::correlations;
            return true;
        }
        double index = 0;
        double value = 0;
        if (!cursor.literal("Standard Deviation X") || !cursor.free_number(index) ||
            !cursor.literal(" = ") || !cursor.free_number(value) || !cursor.at_end() ||
            index != block_index_ + 1)
            return fail_in_block(cursor, "expected \"Standard Deviation X" +
                                             std::to_string(block_index_ + 1) + " = value\"");
        ++block_index_;
        block_values_.push_back(static_cast<float>(value));
        return true;
    }

    bool take_correlation_line(line_cursor& cursor) {
        if (block_pair_.first == 0) {
            if (!cursor.at_end())
                return fail_in_block(cursor, "expected the empty line after the correlations");
            state_ = expecting::star_line;
            return true;
        }
        double i = 0;
        double j = 0;
        double value = 0;
        if (!cursor.literal("r X") || !cursor.free_number(i) || !cursor.literal("X") ||
            !cursor.free_number(j) || !cursor.literal(" = ") || !cursor.templated_number(value) ||
            i != block_pair_.first || j != block_pair_.second)
            return fail_in_block(cursor, "expected \"r X" + std::to_string(block_pair_.first) +
                                             " X" + std::to_string(block_pair_.second) +
                                             " = value\"");
        block_values_.push_back(static_cast<float>(value));
        if (block_pair_.second < block_variables_) {
            ++block_pair_.second;
        } else if (block_pair_.first + 1 < block_variables_) {
            ++block_pair_.first;
            block_pair_.second = block_pair_.first + 1;
        } else {
            block_pair_ = {0, 0};
        }
        return true;
    }

    bool same_shape(const run_info& run) const {
        return run.sample_count == block_count_ && run.variable_count == block_variables_ &&
               run.case_count == block_cases_;
    }

    bool is_open(const run_info& run) const { return !run.complete; }

    // The run a block of sample k > 1 continues: an open run of the same count S, variables and
    // cases that has k - 1 samples. Runs written at the same time interleave their blocks and
    // are told apart so. Where two such runs could take the block, it goes to the newer one
    // when the older has taken no block since the newer one started (a stopped run and a new
    // run of the same shape, read in file order); otherwise their blocks cannot be told apart,
    // and the runs are one pool: samples of one design, whichever run each block is given to.
    bool continue_run(std::size_t& found) {
        const auto entry = waiting_.find(next_block_key(static_cast<std::size_t>(block_sample_)));
        if (entry == waiting_.end()) return fail_no_run();
        // Runs are numbered in file order: the newest has the largest number.
        const std::vector<std::size_t>& candidates = entry->second;
        found = *std::max_element(candidates.begin(), candidates.end());
        for (std::size_t other : candidates) {
            const run_info& run = table_.runs[other];
            if (other != found && run.last_block > table_.runs[found].first_block)
                join_pool(other, found);
        }
        return true;
    }

    // The pools of runs that cannot be told apart, as the first run of each.
    std::size_t pool_of(std::size_t run) {
        while (pool_[run] != run)
            run = pool_[run] = pool_[pool_[run]];
        return run;
    }

    void join_pool(std::size_t a, std::size_t b) {
        const std::size_t x = pool_of(a), y = pool_of(b);
        pool_[std::max(x, y)] = std::min(x, y);
    }

    // What the next block of a run must be: its count, variables and cases, and its sample.
    struct block_key {
        double count;
        int variables;
        double cases;
        std::size_t sample;
        auto operator<=>(const block_key&) const = default;
    };

    block_key next_block_key(std::size_t sample) const {
        return {block_count_, block_variables_, block_cases_, sample};
    }

    // The run `index` took the block of sample k: it now waits for sample k + 1 unless complete.
    void advance_waiting(std::size_t index, std::size_t k) {
        if (k > 1) {
            auto entry = waiting_.find(next_block_key(k));
            std::erase(entry->second, index);
            if (entry->second.empty()) waiting_.erase(entry);
        }
        if (!table_.runs[index].complete) waiting_[next_block_key(k + 1)].push_back(index);
    }

    // No run takes the block: the message names the run it most likely belongs to.
    bool fail_no_run() {
        const auto needed = static_cast<std::size_t>(block_sample_) - 1;
        if (table_.runs.empty())
            return fail_at(block_line_, "the first block is sample " + number_text(block_sample_) +
                                            "; a run starts with sample 1");
        // A run with the sample before this one and another count, number of variables or
        // sample size; else the latest run of this shape, or the latest run.
        std::size_t best = table_.runs.size() - 1;
        no_run why = no_run::out_of_step;
        for (std::size_t i = table_.runs.size(); i-- > 0;) {
            const run_info& run = table_.runs[i];
            if (is_open(run) && run.samples_found == needed) {
                best = i;
                why = run.sample_count != block_count_         ? no_run::other_count
                      : run.variable_count != block_variables_ ? no_run::other_variables
                                                               : no_run::other_size;
                break;
            }
        }
        if (why == no_run::out_of_step) {
            for (std::size_t i = table_.runs.size(); i-- > 0;) {
                if (same_shape(table_.runs[i])) {
                    best = i;
                    break;
                }
            }
        }
        const run_info& run = table_.runs[best];
        const std::string where = " that starts at " + line_text(run.first_line);
        switch (why) {
            case no_run::other_count:
                return fail_at(block_line_, "sample " + number_text(block_sample_) + " of " +
                                                number_text(block_count_) + " in the run of " +
                                                number_text(run.sample_count) + " samples" + where);
            case no_run::other_variables:
                return fail_at(block_line_, "this block has " + variables_text(block_variables_) +
                                                "; the run" + where + " has " +
                                                std::to_string(run.variable_count));
            case no_run::other_size:
                return fail_at(block_line_ + 1, "sample size " + number_text(block_cases_) +
                                                    " in the run of sample size " +
                                                    number_text(run.case_count) + where);
            case no_run::first_block:
            case no_run::out_of_step:
                break;
        }
        return fail_at(block_line_, "sample " + number_text(block_sample_) + " follows sample " +
                                        std::to_string(run.samples_found) + " of the run" + where);
    }

    bool end_block() {
        ++blocks_;
        std::size_t index = 0;
        if (block_sample_ == 1) {
            run_info next;
            next.first_line = block_line_;
            next.sample_count_text = block_count_text_;
            next.sample_count = block_count_;
            next.variable_count = block_variables_;
            next.case_count = block_cases_;
            next.first_block = blocks_;
            table_.runs.push_back(next);
            index = table_.runs.size() - 1;
            pool_.push_back(index);
            if (members_ ? index == members_->front()
                         : request_.keep_run == 0 || request_.keep_run == table_.runs.size())
                start_kept(index);
            if (index < each_wanted_.size() && each_wanted_[index]) start_on_its_own(index);
        } else if (!continue_run(index)) {
            return false;
        }
        run_info& run = table_.runs[index];
        // A block between this run's blocks belongs to another run written at the same time.
        if (run.samples_found > 0 && run.last_block + 1 != blocks_) {
            run.interleaved = true;
            table_.runs[previous_run_].interleaved = true;
        }
        ++run.samples_found;
        run.last_block = blocks_;
        run.complete = static_cast<double>(run.samples_found) >= std::floor(run.sample_count);
        advance_waiting(index, static_cast<std::size_t>(block_sample_));
        previous_run_ = index;
        if (index < run_fold_.size() && run_fold_[index] != no_fold)
            fold_moments(shape_folds_[run_fold_[index]], table_.run_moments[index],
                         block_values_.data());
        const bool kept =
            members_ ? std::find(members_->begin(), members_->end(), index) != members_->end()
                     : index == kept_index_;
        if (kept && kept_started_) {
            fold_sample(fold_, table_, block_values_.data());
            if (request_.csv)
                render_csv_row(members_ ? number_ : index + 1, run.samples_found, run.case_count,
                               block_values_.data(), block_values_.size(), request_.csv->stream);
        }
        return true;
    }

    void start_kept(std::size_t index) {
        const run_info& run = table_.runs[index];
        std::vector<char> kept(statistic_count(run.variable_count),
                               request_.keep == kept_values::all ? 1 : 0);
        const bool first = request_.keep == kept_values::first_chosen;
        if (request_.keep == kept_values::chosen || first) {
            std::vector<std::size_t> chosen;
            if (choose_statistics(request_.stat, run.variable_count, chosen)) {
                for (std::size_t k : chosen) {
                    kept[k] = 1;
                    if (first) break;
                }
            }
        }
        begin_fold(fold_, table_, run, request_.correlations, kept);
        if (request_.csv) {
            if (kept_started_) restart_output(*request_.csv);
            render_csv_header(run, request_.csv->stream);
        }
        table_.kept_run = index;
        kept_index_ = index;
        kept_started_ = true;
    }

    // A run folded on its own: the rules of its variables and cases are made once for every run
    // of that shape, so that a file of many runs costs one pass and a few rules.
    void start_on_its_own(std::size_t index) {
        const run_info& run = table_.runs[index];
        const auto [shape, added] = shape_of_.try_emplace(
            std::pair{run.variable_count, run.case_count}, shape_folds_.size());
        if (added) {
            shape_folds_.emplace_back();
            rule_fold(shape_folds_.back(), run, request_.correlations);
        }
        table_.run_moments.resize(table_.runs.size());
        run_fold_.resize(table_.runs.size(), no_fold);
        table_.run_moments[index] = empty_moments(shape_folds_[shape->second]);
        run_fold_[index] = shape->second;
    }

    const parse_request& request_;
    sample_table& table_;
    parse_failure& failure_;
    const std::vector<std::size_t>* members_;
    std::size_t number_;
    std::vector<std::size_t> pool_;  // pool_[run]: a run of its pool nearer its first one

    std::string line_;  // the line being collected, without its line end
    std::size_t line_number_ = 0;
    bool after_end_mark_ = false;
    std::size_t mark_line_ = 0;
    std::size_t bytes_after_mark_ = 0;

    expecting state_ = expecting::sample_line;
    std::size_t blocks_ = 0;                                 // whole blocks read so far
    std::size_t previous_run_ = 0;                           // the run that took the latest block
    std::size_t kept_index_ = static_cast<std::size_t>(-1);  // the run being folded
    bool kept_started_ = false;
    sample_fold fold_;
    std::vector<char> each_wanted_;  // [r]: run r + 1 is folded on its own
    static constexpr std::size_t no_fold = static_cast<std::size_t>(-1);
    std::vector<std::size_t> run_fold_;  // [r]: the index in shape_folds_ of run r + 1's rules
    std::vector<sample_fold> shape_folds_;
    std::map<std::pair<int, double>, std::size_t> shape_of_;
    // The open runs by the block each waits for: the few that can take a block are found at
    // once however many runs the file holds.
    std::map<block_key, std::vector<std::size_t>> waiting_;
    // The block being read; it joins its run when its last line has been seen.
    double block_sample_ = 0;
    std::size_t block_line_ = 0;
    double block_count_ = 0;
    std::string block_count_text_;
    double block_cases_ = 0;
    int block_means_ = 0;
    int block_variables_ = 0;
    int block_index_ = 0;
    std::pair<int, int> block_pair_;
    std::vector<float> block_values_;
};

parse_request keeping_every_value(std::size_t keep_run) {
    parse_request request;
    request.keep_run = keep_run;
    return request;
}

// One pass over the text, or over the file at `path` when `text` is null; `pools` are then
// the runs as read by pool.
bool read_once(const std::string* text, const std::string& path, const parse_request& request,
               sample_table& table, parse_failure& failure,
               std::vector<std::vector<std::size_t>>& pools,
               const std::vector<std::size_t>* members = nullptr, std::size_t number = 0) {
    stats_reader reader(request, table, failure, members, number);
    bool ok = true;
    if (text) {
        ok = reader.feed(*text);
    } else {
        const bool standard_input = path == "-";
        const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            failure = {0, std::strerror(errno)};
            return false;
        }
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failure = {0, std::strerror(errno)};
                ok = false;
                break;
            }
            if (got == 0) break;
            if (!reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
                ok = false;
                break;
            }
        }
        if (!standard_input) ::close(fd);
    }
    if (!ok || !reader.finish()) return false;
    pools = reader.pools();
    return true;
}

// Each pool of runs as one run: the first one's line, count and shape, the samples of all.
void merge_pools(sample_table& table, const std::vector<std::vector<std::size_t>>& pools) {
    std::vector<run_info> runs;
    runs.reserve(pools.size());
    for (const std::vector<std::size_t>& pool : pools) {
        run_info run = table.runs[pool.front()];
        run.pooled_runs = pool.size();
        for (std::size_t k = 1; k < pool.size(); ++k) {
            const run_info& other = table.runs[pool[k]];
            run.samples_found += other.samples_found;
            run.sample_count += other.sample_count;
            run.complete = run.complete && other.complete;
            run.last_block = std::max(run.last_block, other.last_block);
        }
        if (pool.size() > 1) {
            char count[32];
            std::snprintf(count, sizeof count, "%.7g", run.sample_count);
            run.sample_count_text = count;
        }
        runs.push_back(run);
    }
    table.runs = std::move(runs);
}

// Runs whose blocks cannot be told apart are pooled: the kept run is then a pool, whose runs
// the first pass could not know while it read them; a second pass folds them together.
bool read_pooled(const std::string* text, const std::string& path, const parse_request& request,
                 sample_table& table, parse_failure& failure) {
    std::vector<std::vector<std::size_t>> pools;
    if (!read_once(text, path, request, table, failure, pools)) return false;
    if (pools.size() == table.runs.size()) return true;
    const std::size_t target = request.keep_run == 0 ? pools.size() - 1 : request.keep_run - 1;
    if (target < pools.size() && pools[target] != std::vector<std::size_t>{table.kept_run}) {
        if (!text && path == "-") {
            failure = {0,
                       "runs written at the same time with the same count, variables and cases "
                       "are pooled from a file read twice: give its name, not -"};
            return false;
        }
        const std::vector<std::size_t> members = pools[target];
        if (request.csv) restart_output(*request.csv);
        if (!read_once(text, path, request, table, failure, pools, &members, target + 1))
            return false;
    }
    merge_pools(table, pools);
    table.kept_run = std::min(target, pools.size() - 1);
    return true;
}

}  // namespace

bool parse_stats_text(const std::string& text, const parse_request& request, sample_table& table,
                      parse_failure& failure) {
    return read_pooled(&text, "", request, table, failure);
}

bool parse_stats_file(const std::string& path, const parse_request& request, sample_table& table,
                      parse_failure& failure) {
    return read_pooled(nullptr, path, request, table, failure);
}

bool parse_stats_text(const std::string& text, std::size_t keep_run, sample_table& table,
                      parse_failure& failure) {
    return parse_stats_text(text, keeping_every_value(keep_run), table, failure);
}

bool parse_stats_file(const std::string& path, std::size_t keep_run, sample_table& table,
                      parse_failure& failure) {
    return parse_stats_file(path, keeping_every_value(keep_run), table, failure);
}

}  // namespace kestrune::summary
