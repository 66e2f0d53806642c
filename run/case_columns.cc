/*
 * Checks the texts of --label, --mean and --sd and stores them in a run_request, then turns the
 * request into what the CSV rows need. The readers return false with a message naming the option.
 * choose_case_columns fills the strings and tables shared by this namespace, and label_names,
 * label_values and write_case_value merely read them, so it has to run first, and again if the
 * request changes.
 */
#include "run/case_columns.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/working_storage.h"

namespace kestrune::run {
namespace {

// Chosen once for the run, before its child starts.
std::string name_fields;
std::string value_fields;
bool scaled = false;
// Indexed by variable number from 1, hence the extra element.
double mean_of[max_variables + 1];
double sd_of[max_variables + 1];

// An x followed only by digits is refused whatever the run's variable count, so x12 is reserved
// even with 3 variables; x alone and x1a are free.
bool name_reserved(const std::string& name) {
    if (name == "run" || name == "sample" || name == "case") return true;
    if (name.size() < 2 || name[0] != 'x') return false;
    for (std::size_t k = 1; k < name.size(); ++k)
        if (name[k] < '0' || name[k] > '9') return false;
    return true;
}

bool name_fits(const std::string& name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.empty() || !letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    return true;
}

// Clears numbers first and appends as it goes, so after a failure it holds the fields accepted up
// to then.
bool read_numbers(const std::string& option, const std::string& text, int variables, bool positive,
                  std::vector<double>& numbers, std::string& message) {
    numbers.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        // After the last comma the count is npos - from, which substr cuts at the end of the text.
        const std::string field = text.substr(from, comma - from);
        char* end = nullptr;
        const double value = std::strtod(field.c_str(), &end);
        // strtod also stops at the terminator for an empty field, so emptiness needs its own test:
        // it refuses "1,,2" and "1,2,". An overflowing field such as 1e999 comes back infinite and
        // fails isfinite.
        if (field.empty() || *end != '\0' || !std::isfinite(value) || (positive && value <= 0)) {
            message = option + " " + text + ": \"" + field + "\" is not " +
                      (positive ? "a number above 0" : "a finite number");
            return false;
        }
        numbers.push_back(value);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (static_cast<int>(numbers.size()) != variables) {
        message = option + " " + text + ": gives " + std::to_string(numbers.size()) +
                  " values; allowed one for each of the " + std::to_string(variables) +
                  " variables";
        return false;
    }
    return true;
}

}  // namespace

// Splits at the first equals sign, so a=b=c is the label a with the value b=c, and a= gives an
// empty value. The request changes only after every check has passed.
bool read_label(const std::string& text, run_request& request, std::string& message) {
    const std::size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
    if (equals == std::string::npos || !name_fits(name)) {
        message = "--label " + text +
                  ": allowed NAME=VALUE, NAME a letter followed by letters, digits or _";
        return false;
    }
    if (name_reserved(name)) {
        message = "--label " + text + ": " + name + " is a column of the CSV itself";
        return false;
    }
    for (const auto& [other, ignored] : request.labels) {
        if (other == name) {
            message = "--label " + text + ": the label " + name + " is given twice";
            return false;
        }
    }
    // Read as unsigned char so that bytes from 0x80 up, as in UTF-8, do not turn negative and
    // count as control characters.
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F) {
            message = "--label " + name + ": its value holds a control character";
            return false;
        }
    }
    std::size_t total = value.size();
    for (const auto& [ignored, other] : request.labels)
        total += other.size();
    if (total > max_label_bytes) {
        message = "--label " + name + ": the labels' values hold more than " +
                  std::to_string(max_label_bytes) + " bytes in all";
        return false;
    }
    request.labels.emplace_back(name, value);
    return true;
}

// An empty text leaves its vector as it is. request.variables must be set beforehand, and means
// already stored stay when --sd then fails.
bool read_mean_and_sd(const std::string& means, const std::string& sds, run_request& request,
                      std::string& message) {
    if (!means.empty() &&
        !read_numbers("--mean", means, request.variables, false, request.means, message))
        return false;
    if (!sds.empty() && !read_numbers("--sd", sds, request.variables, true, request.sds, message))
        return false;
    return true;
}

std::string csv_field(const std::string& value) {
    // The empty test guards front and back. Line breaks are not looked for, because read_label
    // refuses them. The value 5" becomes "5""".
    const bool plain = value.find_first_of(",\"") == std::string::npos &&
                       (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain) return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Names go in without csv_field, since name_fits leaves nothing to quote. Each entry ends in a
// comma, so the strings fit directly before the run column.
void choose_case_columns(const run_request& request) {
    name_fields.clear();
    value_fields.clear();
    for (const auto& [name, value] : request.labels) {
        name_fields += name + ",";
        value_fields += csv_field(value) + ",";
    }
    // One option alone is enough: the loop below gives the missing one mean 0 or standard
    // deviation 1.
    scaled = !request.means.empty() || !request.sds.empty();
    for (int i = 1; i <= max_variables; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        mean_of[i] = k < request.means.size() ? request.means[k] : 0.0;
        sd_of[i] = k < request.sds.size() ? request.sds[k] : 1.0;
    }
}

const std::string& label_names() {
    return name_fields;
}

const std::string& label_values() {
    return value_fields;
}

char* write_case_value(char* at, char* end, int variable, float score) {
    // Without --mean and --sd the single as it is; with them the double m + s z, each written
    // with the shortest digits that read back as the same number.
    if (!scaled) return std::to_chars(at, end, score).ptr;
    // With mean 100 and standard deviation 15, a score of 0.5 gives 107.5.
    const double x = mean_of[variable] + sd_of[variable] * static_cast<double>(score);
    return std::to_chars(at, end, x).ptr;
}

}  // namespace kestrune::run
