/*
 * Splits a comma-separated text into fields and converts each to a checked float, stopping at the
 * first one refused, with its place put before the reason.
 */
#include "companion/correlation_list.h"

#include "app/dialogue_bounds.h"
#include "services/numbers/number_scan.h"

namespace kestrune::companion {

bool read_correlation_value(const std::string& field, float& value, std::string& error) {
    if (field.find_first_not_of(" \t") == std::string::npos) {
        error = "an empty value (write 0 for no correlation)";
        return false;
    }
    const entry_value entry = convert_entry(field);
    if (entry.outcome != entry_outcome::number) {
        error = "\"" + field + "\" is not a number";
        return false;
    }
    if (correlation_refused(entry.value)) {
        error = "\"" + field + "\" is not a correlation: allowed -1 to 1";
        return false;
    }
    // Set only after both checks, so a refusal leaves it unchanged.
    value = entry.value;
    return true;
}

std::vector<std::string> split_fields(const std::string& text, char separator) {
    std::vector<std::string> fields;
    // Without this the loop would give one empty field, and an empty list would be refused as a
    // blank value; "0.5," still gives two fields and is refused.
    if (text.empty()) return fields;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find(separator, from);
        fields.push_back(text.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos) return fields;
        from = at + 1;
    }
}

bool read_correlation_values(const std::string& text, std::vector<float>& values,
                             std::string& error) {
    values.clear();
    for (const std::string& field : split_fields(text, ',')) {
        float value = 0;
        if (!read_correlation_value(field, value, error)) {
            // values holds the fields accepted so far, so for "0.5,x" its size of 1 gives "value
            // 2"; the accepted ones stay in it after a refusal.
            error = "value " + std::to_string(values.size() + 1) + ": " + error;
            return false;
        }
        values.push_back(value);
    }
    return true;
}

}  // namespace kestrune::companion
