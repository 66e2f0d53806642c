// For in-process tests of the console services: the standard input becomes a pipe holding given
// bytes, the standard output a temporary file that holds the transcript; both are given back
// by the destructor or by take_transcript. And the rows of the screen model as text.
// The transcript kept so far is written out when the streams are given back.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "services/console/screen.h"
#include "services/console/terminal.h"
#include "services/console/transcript.h"
#include "tests/support/screen_reset.h"

namespace kestrune::testing {

class console_redirect {
  public:
    explicit console_redirect(const std::string& input) {
        saved_in_ = dup(STDIN_FILENO);
        saved_out_ = dup(STDOUT_FILENO);
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        if (write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
            throw std::runtime_error("input too long for a pipe");
        }
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        fflush(stdout);
        transcript_ = tmpfile();
        dup2(fileno(transcript_), STDOUT_FILENO);
        // Taken once per test program, while both streams are redirected: no raw mode, and a
        // transcript from then on.
        start_console();
    }
    ~console_redirect() {
        restore();
        fclose(transcript_);
    }
    console_redirect(const console_redirect&) = delete;
    console_redirect& operator=(const console_redirect&) = delete;

    // Gives the streams back and returns what was written to the standard output.
    std::string take_transcript() {
        restore();
        std::string text;
        rewind(transcript_);
        for (int c = fgetc(transcript_); c != EOF; c = fgetc(transcript_)) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }

  private:
    void restore() {
        if (saved_in_ < 0) return;
        flush_transcript();
        dup2(saved_in_, STDIN_FILENO);
        dup2(saved_out_, STDOUT_FILENO);
        close(saved_in_);
        close(saved_out_);
        saved_in_ = saved_out_ = -1;
    }

    int saved_in_ = -1;
    int saved_out_ = -1;
    FILE* transcript_ = nullptr;
};

// The characters of one row of the screen model, blanks at the end removed.
inline std::string screen_row_text(int row) {
    std::string text;
    for (int column = 1; column <= screen_columns; ++column) {
        text.push_back(static_cast<char>(screen.cells[row][column].character));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace kestrune::testing
