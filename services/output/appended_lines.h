// The line ends that this run has written to each file it appends to, counted as its text
// reaches the file: how a companion tells what a run added without reading the files again.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrune {

struct appended_line_table {
    static constexpr int capacity = 8;  // names counted; kestrune writes two
    struct entry {
        std::size_t name_length;  // 0: free
        char name[256];           // the name as given to open_for_append
        long long lines;
    } entries[capacity];
};

// Counts the line feeds of a piece of text that reached the file of that name whole.
void count_appended_lines(std::string_view name, const char* text, std::size_t length);

// Where the counts go from now on: the library's own table unless a companion that makes the
// run in a child gives one (zeroed) in memory it shares with the child, to read after the child
// ended however it ended.
void keep_appended_lines_in(appended_line_table& table);

// The line feeds counted in the table for the file of that name; 0 for a name not written to.
long long appended_lines(const appended_line_table& table, std::string_view name);
long long appended_lines(std::string_view name);

}  // namespace kestrune
