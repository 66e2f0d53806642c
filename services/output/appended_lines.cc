#include "services/output/appended_lines.h"

#include <algorithm>
#include <cstring>

namespace kestrune {
namespace {

appended_line_table own_table;
appended_line_table* counted_in = &own_table;

constexpr std::size_t entry_name_capacity = sizeof(appended_line_table::entry::name);

}  // namespace

void count_appended_lines(std::string_view name, const char* text, std::size_t length) {
    if (name.empty() || name.size() > entry_name_capacity) return;
    for (appended_line_table::entry& entry : counted_in->entries) {
        if (entry.name_length == 0) {
            std::memcpy(entry.name, name.data(), name.size());
            entry.name_length = name.size();
        } else if (std::string_view(entry.name, entry.name_length) != name) {
            continue;
        }
        entry.lines += std::count(text, text + length, '\n');
        return;
    }
}

void keep_appended_lines_in(appended_line_table& table) {
    counted_in = &table;
}

long long appended_lines(const appended_line_table& table, std::string_view name) {
    for (const appended_line_table::entry& entry : table.entries) {
        if (entry.name_length != 0 && std::string_view(entry.name, entry.name_length) == name)
            return entry.lines;
    }
    return 0;
}

long long appended_lines(std::string_view name) {
    return appended_lines(*counted_in, name);
}

}  // namespace kestrune
