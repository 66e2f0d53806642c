/*
 * Sends the items of a print statement to the screen or to an open file. A file or template
 * selection sits in one shared state and governs only the items after it. Ending the statement
 * clears both.
 */
#include "services/output/print_statement.h"

#include "services/console/screen_text.h"
#include "services/errors.h"
#include "services/output/sequential_files.h"

namespace kestrune {
namespace {

struct statement_state {
    int file_number;  // 0: the screen
    bool template_in_force;
    number_template format;
};

statement_state statement{};

// The fit test matters for the screen alone; a file takes the characters the same either way.
void put(std::string_view chars, bool fit_test) {
    if (statement.file_number != 0) {
        write_to_file(statement.file_number, chars);
    } else {
        if (fit_test) {
            screen_write_item(chars);
        } else {
            screen_write_at_cursor(chars);
        }
    }
}

}  // namespace

void select_file(int file_number) {
    // file_is_open is false outside 1..255 as well.
    if (!file_is_open(file_number)) stop_with_error(error_bad_file_name_or_number);
    statement.file_number = file_number;
}

void print_text(std::string_view text) {
    put(text, true);
}

void print_number(float value) {
    if (statement.template_in_force) {
        const number_text text = format_with_template(statement.format, value);
        put(text.view(), false);
        return;
    }
    number_text text = format_free(value);
    // Added before the call, so that number and blank are one item to the fit test.
    text.chars[text.length++] = ' ';
    put(text.view(), true);
}

void print_template(number_template format) {
    statement.template_in_force = true;
    statement.format = format;
}

void print_line_end() {
    if (statement.file_number != 0) {
        write_to_file(statement.file_number, "\r\n");
    } else {
        screen_line_end();
    }
    // Must follow the write: the reset clears the file number that chose the destination.
    end_statement();
}

void end_statement() {
    // All zero: the screen, with no template in force.
    statement = statement_state{};
}

// A statement keeps nothing but its state: abandoning it is ending it without its line end.
void abandon_statement() {
    end_statement();
}

}  // namespace kestrune
