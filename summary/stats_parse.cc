#include "summary/stats_parse.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace kestrune::summary {
namespace {

// The program writes lines shorter than 80 characters; a longer line is foreign, and the cap
// keeps a file without line ends (a device, a binary) from growing the line without bound.
constexpr std::size_t longest_line = 200;
// A byte 26 within the last 128 bytes is where the program would go on writing: it and
// everything after it are not part of the text.
constexpr std::size_t end_mark_window = 128;
constexpr char end_mark = 26;
constexpr int most_variables = 10;
const std::string_view asterisks = "*******************************************************";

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

    static bool whole_number_text(std::string_view text, double& value) {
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
        const char* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(text.data(), last, value);
        return error == std::errc() && end == last && std::isfinite(value);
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

class stats_reader {
  public:
    stats_reader(std::size_t keep_run, sample_table& table, parse_failure& failure)
        : keep_run_(keep_run), table_(table), failure_(failure) {
        table_ = sample_table{};
    }

    // Feeds one piece of the file; false once the file is known to be bad.
    bool feed(std::string_view piece) {
        std::size_t at = 0;
        while (at < piece.size()) {
            if (after_end_mark_) {
                bytes_after_mark_ += piece.size() - at;
                if (bytes_after_mark_ >= end_mark_window) return fail_at(mark_line_, mark_text());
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

    bool finish() {
        // The program ends every line it writes; text without a line end is a cut write.
        if (!line_.empty()) {
            return fail_at(line_number_ + 1,
                           "the file ends in the middle of this line: the block is cut short");
        }
        if (state_ != expecting::sample_line) {
            return fail_at(line_number_ + 1,
                           "the file ends inside the block of sample " +
                               number_text(block_sample_) + " that starts at line " +
                               std::to_string(block_line_) + ": the block is cut short");
        }
        close_run();
        if (keep_run_ == 0 && !table_.runs.empty()) table_.kept_run = table_.runs.size() - 1;
        return true;
    }

  private:
    static std::string mark_text() {
        return "a byte 26 (end-of-file mark) with 128 or more bytes after it: "
               "not a stats.out the program would write to";
    }

    static std::string number_text(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.7g", value);
        return text;
    }

    bool fail_at(std::size_t line, std::string message) {
        failure_.line = line;
        failure_.message = std::move(message);
        return false;
    }

    bool fail(std::string message) { return fail_at(line_number_, std::move(message)); }

    bool take(std::string_view text) {
        line_cursor cursor{text};
        switch (state_) {
            case expecting::sample_line:
                return take_sample_line(cursor);
            case expecting::size_line: {
                double n = 0;
                if (!cursor.literal("Sample Size = ") || !cursor.free_number(n) || !cursor.at_end())
                    return fail("expected \"Sample Size = N\", the second line of a block");
                block_cases_ = n;
                state_ = expecting::gap_before_means;
                return true;
            }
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
                if (text != asterisks) return fail("expected the line of 55 asterisks");
                state_ = expecting::final_gap;
                return true;
            case expecting::final_gap:
                if (!text.empty()) return fail("expected the empty line that ends a block");
                state_ = expecting::sample_line;
                return end_block();
        }
        return false;
    }

    bool take_sample_line(line_cursor& cursor) {
        double k = 0;
        double s = 0;
        std::string_view count_text;
        if (!cursor.literal("Sample ") || !cursor.free_number(k) || !cursor.literal(" of ") ||
            !cursor.free_number(s, count_text) || !cursor.at_end())
            return fail("expected \"Sample K of S\", the first line of a block");
        if (k != std::floor(k) || k < 1)
            return fail("sample number " + number_text(k) + " is not a whole number from 1 on");
        block_sample_ = k;
        block_line_ = line_number_;
        block_count_ = s;
        block_count_text_ = std::string(count_text);
        if (k == 1) {
            if (s < 1) return fail("sample 1 of " + number_text(s) + ": a count below 1");
        } else if (!in_run_) {
            return fail("the first block is sample " + number_text(k) +
                        "; a run starts with sample 1");
        } else if (k != static_cast<double>(run().samples_found + 1)) {
            return fail("sample " + number_text(k) + " follows sample " +
                        std::to_string(run().samples_found) + " of the run that starts at line " +
                        std::to_string(run().first_line));
        } else if (s != run().sample_count) {
            return fail("sample " + number_text(k) + " of " + number_text(s) + " in the run of " +
                        number_text(run().sample_count) + " samples that starts at line " +
                        std::to_string(run().first_line));
        }
        if (k > std::floor(s))
            return fail("sample " + number_text(k) + " of " + number_text(s) +
                        ": more samples than the run's count");
        block_means_ = 0;
        block_values_.clear();
        state_ = expecting::size_line;
        return true;
    }

    bool take_mean_line(line_cursor& cursor) {
        if (cursor.at_end()) {
            block_variables_ = block_means_;
            block_index_ = 0;
            state_ = expecting::sds;
            return check_variables();
        }
        double index = 0;
        double value = 0;
        if (!cursor.literal("Mean X") || !cursor.free_number(index) || !cursor.literal(" = ") ||
            !cursor.templated_number(value))
            return fail("expected \"Mean X" + std::to_string(block_means_ + 1) +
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
                return fail("expected the empty line after the standard deviations");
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
            return fail("expected \"Standard Deviation X" + std::to_string(block_index_ + 1) +
                        " = value\"");
        ++block_index_;
        block_values_.push_back(static_cast<float>(value));
        return true;
    }

    bool take_correlation_line(line_cursor& cursor) {
        if (block_pair_.first == 0) {
            if (!cursor.at_end()) return fail("expected the empty line after the correlations");
            state_ = expecting::star_line;
            return true;
        }
        double i = 0;
        double j = 0;
        double value = 0;
        if (!cursor.literal("r X") || !cursor.free_number(i) || !cursor.literal("X") ||
            !cursor.free_number(j) || !cursor.literal(" = ") || !cursor.templated_number(value) ||
            i != block_pair_.first || j != block_pair_.second)
            return fail("expected \"r X" + std::to_string(block_pair_.first) + " X" +
                        std::to_string(block_pair_.second) + " = value\"");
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

    bool check_variables() {
        if (block_sample_ == 1) return true;
        if (block_variables_ != run().variable_count)
            return fail("this block has " + std::to_string(block_variables_) +
                        " variables; the run that starts at line " +
                        std::to_string(run().first_line) + " has " +
                        std::to_string(run().variable_count));
        return true;
    }

    bool end_block() {
        if (block_sample_ == 1) {
            close_run();
            run_info next;
            next.first_line = block_line_;
            next.sample_count_text = block_count_text_;
            next.sample_count = block_count_;
            next.variable_count = block_variables_;
            next.case_count = block_cases_;
            table_.runs.push_back(next);
            in_run_ = true;
            if (keeping()) {
                table_.kept_run = table_.runs.size() - 1;
                table_.columns.assign(statistic_count(block_variables_), {});
            }
        } else if (block_cases_ != run().case_count) {
            return fail_at(block_line_ + 1,
                           "sample size " + number_text(block_cases_) +
                               " in the run of sample size " + number_text(run().case_count) +
                               " that starts at line " + std::to_string(run().first_line));
        }
        ++run().samples_found;
        if (keeping()) {
            for (std::size_t k = 0; k < block_values_.size(); ++k)
                table_.columns[k].push_back(block_values_[k]);
        }
        return true;
    }

    bool keeping() const { return keep_run_ == 0 || keep_run_ == table_.runs.size(); }

    void close_run() {
        if (!in_run_) return;
        run().complete = static_cast<double>(run().samples_found) >= std::floor(run().sample_count);
    }

    run_info& run() { return table_.runs.back(); }

    std::size_t keep_run_;
    sample_table& table_;
    parse_failure& failure_;

    std::string line_;  // the line being collected, without its line end
    std::size_t line_number_ = 0;
    bool after_end_mark_ = false;
    std::size_t mark_line_ = 0;
    std::size_t bytes_after_mark_ = 0;

    expecting state_ = expecting::sample_line;
    bool in_run_ = false;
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

}  // namespace

bool parse_stats_text(const std::string& text, std::size_t keep_run, sample_table& table,
                      parse_failure& failure) {
    stats_reader reader(keep_run, table, failure);
    return reader.feed(text) && reader.finish();
}

bool parse_stats_file(const std::string& path, std::size_t keep_run, sample_table& table,
                      parse_failure& failure) {
    const bool standard_input = path == "-";
    const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure = {0, std::strerror(errno)};
        return false;
    }
    stats_reader reader(keep_run, table, failure);
    std::vector<char> buffer(1 << 20);
    bool ok = true;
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
    return ok && reader.finish();
}

}  // namespace kestrune::summary
