/*
 * Builds the correlations of a run from a list, a matrix file or a named structure, and writes
 * them back as text. The three ways in leave the pairs in the same order, row by row above the
 * diagonal, which population_matrix::at depends on to find a pair by arithmetic. Each clears the
 * matrix before reading, so after a false return the earlier contents are gone and what is there
 * must not be used.
 */
#include "run/population_matrix.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "app/answers_file.h"
#include "companion/command_line.h"
#include "companion/correlation_list.h"
#include "run/text_file.h"
#include "services/numbers/number_scan.h"

namespace kestrune::run {
namespace {

using companion::read_correlation_value;
using companion::split_fields;

// The matrix shapes a file may hold for n variables, by the number of values on each line.
enum class shape { full, lower, upper, strict_lower, strict_upper };

// Compares the number of values on each line with what the shape calls for. For 3 variables the
// lines hold 3, 3, 3 when full, 1, 2, 3 when lower, 3, 2, 1 when upper, 1, 2 when strict lower and
// 2, 1 when strict upper.
bool shape_fits(shape s, const std::vector<std::size_t>& counts, int n) {
    const auto rows = static_cast<int>(counts.size());
    auto expected = [&](int row) -> int {  // row from 1
        switch (s) {
            case shape::full:
                return n;
            case shape::lower:
                return row;
            case shape::upper:
                return n - row + 1;
            case shape::strict_lower:
                return row;
            case shape::strict_upper:
                return n - row;
        }
        return 0;
    };
    // Without the diagonal one variable has no values on its row, and the file reader drops empty
    // lines, so one line fewer is expected.
    const int wanted_rows = s == shape::strict_lower || s == shape::strict_upper ? n - 1 : n;
    if (rows != wanted_rows) return false;
    for (int row = 1; row <= rows; ++row) {
        if (static_cast<int>(counts[static_cast<std::size_t>(row - 1)]) != expected(row))
            return false;
    }
    return true;
}

}  // namespace

float population_matrix::at(int i, int j) const {
    if (i == j) return 1.0f;
    // Only pairs with the smaller index first are stored. Both indices count from 1 and must not
    // pass variables, which is not checked here.
    if (i > j) std::swap(i, j);
    // Pairs before row i: (i - 1) rows of n - 1, n - 2, ... values.
    const int before = (i - 1) * variables - (i - 1) * i / 2;
    // For 4 variables at(4, 2) becomes i = 2, j = 4: 3 pairs come before row 2, and one more is
    // passed within it, so the value is pairs[4].
    return pairs[static_cast<std::size_t>(before + (j - i - 1))];
}

std::string pair_name(int i, int j) {
    char text[16];
    std::snprintf(text, sizeof text, "(%d,%d)", i, j);
    return text;
}

int pair_count(int variables) {
    // 4 variables have 6 pairs, and 0 or 1 variable has none.
    return variables > 1 ? variables * (variables - 1) / 2 : 0;
}

bool read_correlation_list(const std::string& text, int variables, population_matrix& matrix,
                           std::string& error) {
    matrix = {variables, {}};
    const int wanted = pair_count(variables);
    const std::vector<std::string> fields = split_fields(text, ',');
    // The length is settled before any value is read, so a list of the wrong length is reported as
    // that even when it also holds a bad value.
    if (static_cast<int>(fields.size()) != wanted) {
        error = "\"" + text + "\" gives " + companion::count_of(fields.size(), "correlation") +
                "; " + companion::count_of(static_cast<std::size_t>(variables), "variable") +
                " have " + companion::count_of(static_cast<std::size_t>(wanted), "pair") +
                ", given in the order (1,2), (1,3), ..., (2,3), ...";
        return false;
    }
    return companion::read_correlation_values(text, matrix.pairs, error);
}

bool read_correlation_file(const std::string& path, int variables, population_matrix& matrix,
                           std::string& error) {
    matrix = {variables, {}};
    std::string text;
    // No further than an answers file: a device that never ends is refused at once.
    if (!read_text_file(path, answers_file_limit, text, error)) {
        error = path + ": " + error;
        return false;
    }
    std::istringstream in(text);
    // Every line with values: its number in the file and its values.
    std::vector<std::vector<float>> rows;
    std::vector<int> line_numbers;
    std::string line;
    int line_number = 0;
    while (std::getline(in, line)) {
        ++line_number;
        const std::size_t hash = line.find('#');
        // A # hides the rest of its line, so notes can stand beside the values or on lines of
        // their own.
        if (hash != std::string::npos) line.erase(hash);
        // Separators become blanks and the extraction below skips any run of blanks, so 0.3,,0.2
        // gives two values and no empty one.
        for (char& c : line)
            if (c == ',' || c == '\t' || c == '\r' || c == ';') c = ' ';
        std::istringstream fields(line);
        std::string field;
        std::vector<float> values;
        while (fields >> field) {
            float value = 0;
            if (!read_correlation_value(field, value, error)) {
                error = path + ":" + std::to_string(line_number) + ": " + error;
                return false;
            }
            values.push_back(value);
        }
        // Lines without values add no row. rows and line_numbers must grow together, because later
        // messages use a row's index to find its line in the file.
        if (values.empty()) continue;
        rows.push_back(values);
        line_numbers.push_back(line_number);
    }
    std::vector<std::size_t> counts;
    for (const auto& row : rows)
        counts.push_back(row.size());
    const int n = variables;
    shape found = shape::full;
    bool fits = false;
    // The first fit is enough even where two shapes have the same counts: for 2 variables a single
    // value fits both strict triangles, and either way it ends in cell[2][1].
    for (shape s :
         {shape::full, shape::lower, shape::upper, shape::strict_lower, shape::strict_upper}) {
        if (shape_fits(s, counts, n)) {
            found = s;
            fits = true;
            break;
        }
    }
    if (!fits) {
        error = path + ": " + std::to_string(rows.size()) +
                " lines of values do not make the correlation matrix of " + std::to_string(n) +
                " variables: write it whole (" + std::to_string(n) + " lines of " +
                std::to_string(n) +
                "), or its lower or upper triangle, with or without the diagonal of 1";
        return false;
    }
    // value(i, j) for i > j as the file gives it; the full matrix also gives (j, i).
    float cell[11][11] = {};
    // cell is indexed from 1, so it has room for 10 variables at most.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int row = static_cast<int>(r) + 1;
        const int line_no = line_numbers[r];
        for (std::size_t k = 0; k < rows[r].size(); ++k) {
            const int col = static_cast<int>(k) + 1;
            int i = 0;
            int j = 0;
            // Turns a place in the file into a pair of variables. With 4 variables, the first
            // value on the second line is (2,1) when full or lower, (2,2) when upper, (3,1) when
            // strict lower and (2,3) when strict upper.
            switch (found) {
                case shape::full:
                    i = row, j = col;
                    break;
                case shape::lower:
                    i = row, j = col;
                    break;
                case shape::upper:
                    i = row, j = row + col - 1;
                    break;
                case shape::strict_lower:
                    i = row + 1, j = col;
                    break;
                case shape::strict_upper:
                    i = row, j = row + col;
                    break;
            }
            const float value = rows[r][k];
            if (i == j) {
                // The single must be exactly 1, as no rounding is allowed for.
                if (value != 1.0f) {
                    error = path + ":" + std::to_string(line_no) + ": the diagonal value " +
                            format_single(value) + " of variable " + std::to_string(i) +
                            " must be 1";
                    return false;
                }
                continue;
            }
            // Only the full shape gives a pair twice, so its upper value is kept apart instead of
            // overwriting its mirror. The triangles give each pair once, and an upper one is
            // folded into the lower half below.
            if (found == shape::full && i < j) {
                cell[i][j] = value;  // compared with its mirror below
                continue;
            }
            cell[std::max(i, j)][std::min(i, j)] = value;
        }
    }
    if (found == shape::full) {
        for (int i = 1; i <= n; ++i) {
            for (int j = i + 1; j <= n; ++j) {
                if (cell[i][j] != cell[j][i]) {
                    // The line named is that of row j, where the value below the diagonal stands:
                    // a mismatch in pair (1,3) points to the third line of values.
                    error = path + ":" +
                            std::to_string(line_numbers[static_cast<std::size_t>(j - 1)]) +
                            ": the matrix is not symmetric: pair " + pair_name(i, j) + " is " +
                            format_single(cell[i][j]) + " above the diagonal and " +
                            format_single(cell[j][i]) + " below it";
                    return false;
                }
            }
        }
    }
    // The lower half holds the values for every shape. Walking it by i and then j gives
    // cell[2][1], cell[3][1], cell[3][2] for 3 variables, the order that at counts in.
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j)
            matrix.pairs.push_back(cell[j][i]);
    return true;
}

bool make_structure(const std::string& text, int variables, population_matrix& matrix,
                    std::string& error) {
    matrix = {variables, {}};
    const std::size_t colon = text.find(':');
    // Without a colon find gives npos, so the whole text is the kind and the rest is empty.
    const std::string kind = text.substr(0, colon);
    const std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
    std::vector<float> values;
    // The values are read before the kind is looked at, so a bad number is reported ahead of an
    // unknown kind.
    for (const std::string& field : split_fields(rest, ',')) {
        float value = 0;
        if (!read_correlation_value(field, value, error)) {
            error = "\"" + text + "\": " + error;
            return false;
        }
        values.push_back(value);
    }
    const int n = variables;
    // lag(k): the correlation of two variables k apart.
    std::vector<float> lag(static_cast<std::size_t>(std::max(n, 1)), 0.0f);
    if (kind == "exchangeable" && values.size() == 1) {
        for (int k = 1; k < n; ++k)
            lag[static_cast<std::size_t>(k)] = values[0];
    } else if (kind == "ar1" && values.size() == 1) {
        // rho^k in binary64 from the single rho, rounded once to single.
        for (int k = 1; k < n; ++k)
            lag[static_cast<std::size_t>(k)] =
                static_cast<float>(std::pow(static_cast<double>(values[0]), k));
    } else if (kind == "toeplitz" && !values.empty() &&
               static_cast<int>(values.size()) < std::max(n, 2)) {
        for (std::size_t k = 0; k < values.size(); ++k)
            lag[k + 1] = values[k];
    } else {
        error = "\"" + text +
                "\": allowed exchangeable:R (every pair R), ar1:R (variables k apart R^k) or "
                "toeplitz:R1,R2,... (variables k apart Rk, at most " +
                std::to_string(std::max(n - 1, 1)) + " values, later lags 0)";
        return false;
    }
    // A pair depends only on how far apart its variables are. With 4 variables, toeplitz:0.5,0.2
    // gives 0.5, 0.2, 0, 0.5, 0.2, 0.5.
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j)
            matrix.pairs.push_back(lag[static_cast<std::size_t>(j - i)]);
    return true;
}

std::string format_single(float value) {
    // The fewest decimals that the entry reads back as this single (through binary64, as every
    // entry is read); 9 significant digits always do.
    char text[64];
    // Each try is read back through the entry's own conversion and the first that gives the same
    // single is returned: 0.25 fails with 0 and 1 decimals and passes with 2.
    for (int decimals = 0; decimals <= 9; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
        const entry_value entry = convert_entry(text);
        if (entry.outcome == entry_outcome::number && entry.value == value) return text;
    }
    // Reached by values too small for 9 decimals, such as 1e-12, which every try above prints as
    // zero. This form can carry an exponent.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string format_correlation_list(const std::vector<float>& pairs) {
    std::string list;
    for (float value : pairs) {
        // An empty list means that no value has been written yet, which holds because
        // format_single gives at least one character. No pairs give an empty text.
        if (!list.empty()) list += ',';
        list += format_single(value);
    }
    return list;
}

}  // namespace kestrune::run
