// The console decides once, at start, whether each stream is a terminal. On a terminal the
// screen model is drawn by difference (terminal_render.h) in one write, and beside every draw
// the sequences that hand the terminal back are kept ready, so that a signal handler can send
// them without building anything. The input is read a byte at a time after a wait that also
// watches the signals. The console's own handlers hand the terminal back at a stop and a crash,
// take it again at a continue in the foreground, and otherwise only set flags and wake that
// wait; the terminal's modes are set only from its foreground, where no SIGTTOU can stop the
// process inside a handler or on its way out.
#include "services/console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "services/console/glyphs.h"
#include "services/console/hand_back_helper.h"
#include "services/console/key_decoder.h"
#include "services/console/screen.h"
#include "services/console/terminal_render.h"
#include "services/console/transcript.h"
#include "services/signals.h"

namespace kestrune {
namespace {

// Keys typed while the notice of a terminal too small shows: read as they come, so that the
// pauses between them are seen as they were typed, and given to the entry or the key wait once
// the screen shows again. Beyond its room the terminal's own queue holds the rest.
struct held_input {
    unsigned char bytes[4096];
    bool after_pause[4096];  // came later than escape_wait_ms after the byte before it
    int length;
    int next;         // the next byte to give
    bool pause_seen;  // escape_wait_ms have passed since the last byte held
};

struct console_state {
    bool started;
    bool finished;
    volatile sig_atomic_t handed_back;  // the terminal has its own settings again, for good
    bool input_console;                 // standard input is a terminal, in raw mode
    bool stdout_console;                // standard output is a terminal
    bool output_console;                // the screen is drawn, on screen_fd
    int screen_fd;                      // standard output, or the input's terminal (below)
    bool title_kept;                    // the terminal's title is saved on its title stack
    bool raw_taken;                     // the terminal's own settings are in saved_mode
    bool utf8;                          // the locale's charset is UTF-8
    bool too_small;                     // smaller than the screen: the size notice shows instead
    bool finishing;                     // the last draw, of the screen whatever the size
    termios saved_mode;                 // as the terminal was at start
    termios raw_mode;                   // as the run keeps it
    int cooked_left;                    // bytes typed before the terminal was raw, unread
    bool cooked_escape;                 // the last of those bytes read was an ESC
    held_input held;                    // keys typed under the size notice
    cursor_shape wanted_shape;          // the cursor shape the next draw shows
    terminal_view view;                 // what the terminal shows
    draw_text update;                   // one draw's bytes
    leave_text leave[2];                // hand-back sequences for the model as last drawn
    title_text title;                   // the progress title, shown by the next draw
};

console_state console{};

// Written by signal handlers.
volatile sig_atomic_t redraw_wanted = 0;  // after a continue or a resize
volatile sig_atomic_t leave_index = 0;    // which of console.leave is complete
volatile sig_atomic_t retake_wanted = 0;  // continued outside the foreground: raw mode waits
volatile sig_atomic_t title_pending = 0;  // console.title is not yet shown

// Room for the crash handlers when the fault is a stack overflow.
alignas(16) char handler_stack[64 * 1024];

// Whether the run's process group is the terminal's foreground (or the terminal is not the
// process's controlling terminal, where there is no job control). Only then may the run set the
// terminal's modes or discard its input: outside it, SIGTTOU would stop the run, and the modes
// belong to whoever holds the terminal. Async-signal-safe.
bool terminal_is_ours() {
    const pid_t foreground = ::tcgetpgrp(console.input_console ? STDIN_FILENO : console.screen_fd);
    return foreground < 0 || foreground == ::getpgrp();
}

// Async-signal-safe: only tcsetattr, write and the prepared bytes. The modes are restored only
// in the foreground. Returns how many bytes of the hand-back sequence the terminal did not take.
std::size_t give_back_terminal() {
    if (console.handed_back) return 0;
    std::size_t unsent = 0;
    if (console.output_console) {
        const leave_text& leave = console.leave[leave_index];
        unsent = leave.length - write_all(console.screen_fd, leave.bytes, leave.length);
    }
    if (console.raw_taken && terminal_is_ours()) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &console.saved_mode);
    }
    return unsent;
}

// In a handler the terminal is taken only in the foreground, where no SIGTTOU can stop the
// process inside the handler; outside it, the next safe point takes it (take_wanted_terminal).
void take_terminal() {
    // The title is saved again, and shown at the next draw, as at the start.
    if (console.title_kept && terminal_is_ours()) {
        write_all(console.screen_fd, title_save.data(), title_save.size());
        title_pending = console.title.length > 0;
    }
    if (!console.raw_taken) return;
    if (terminal_is_ours()) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &console.raw_mode);
    } else {
        retake_wanted = 1;
    }
}

// Sets raw mode, and is stopped by SIGTTOU while the run is outside the terminal's foreground,
// as any program that takes the terminal is, until it is brought to the foreground. A signal
// that ends the run breaks that stop (the continue does not restart the call), and the run then
// ends without the terminal; one that came before is not stopped for. Returns whether the mode
// was set.
bool set_raw_mode() {
    while (!termination_pending()) {
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &console.raw_mode) == 0) return true;
        if (errno != EINTR) return false;
    }
    return false;
}

// After a continue outside the foreground: raw mode again, at a point where the run may stop.
void take_wanted_terminal() {
    if (retake_wanted == 0) return;
    retake_wanted = 0;
    if (console.raw_taken && !termination_pending()) set_raw_mode();
}

void record_redraw(int) {
    const int saved_errno = errno;
    redraw_wanted = 1;
    wake_signal_wait();
    errno = saved_errno;
}

// Resumed after a stop: the terminal is taken again and the screen drawn anew (the shell has
// written over it meanwhile).
void continue_after_stop(int) {
    const int saved_errno = errno;
    take_terminal();
    redraw_wanted = 1;
    wake_signal_wait();
    errno = saved_errno;
}

void stop_for_job_control(int) {
    const int saved_errno = errno;
    give_back_terminal();
    // An ending signal that came while the terminal was handed back wins over the stop: the run
    // ends at its next safe point instead of waiting, stopped, for a continue.
    if (termination_pending()) {
        errno = saved_errno;
        return;
    }
    take_default_action(SIGTSTP);
    // Here once continued.
    install_signal_handler(SIGTSTP, stop_for_job_control, SA_RESTART);
    take_terminal();
    redraw_wanted = 1;
    wake_signal_wait();
    errno = saved_errno;
}

void restore_and_crash(int signal_number) {
    if (!console.stdout_console) flush_transcript();
    give_back_terminal();
    // The handler was installed to reset itself: the raised signal ends the process.
    ::raise(signal_number);
}

// SIGSYS and SIGTRAP are also what the kernel sends for a refused system call or a trap in the
// program itself; returning from such a fault would run on as if nothing happened, so that
// kind ends the process at once, the terminal handed back first.
void record_or_crash(int signal_number, siginfo_t* info, void*) {
    // Sent by a process (kill, sigqueue, tgkill): no fault, only a request to end.
    if (info->si_code <= 0) {
        record_ending_signal(signal_number);
        return;
    }
    install_signal_handler(signal_number, SIG_DFL, 0);
    restore_and_crash(signal_number);
}

// Sent by a process, these are recorded like every other ending signal (services/signals.h), in
// every mode; a fault crashes at once. A signal ignored by whoever started the process stays
// ignored.
void install_fault_or_request_handlers() {
    for (int signal_number : {SIGSYS, SIGTRAP}) {
        if (ignored_at_start(signal_number)) continue;
        struct sigaction action {};
        action.sa_sigaction = record_or_crash;
        action.sa_flags = static_cast<int>(SA_SIGINFO | SA_NODEFER | SA_ONSTACK);
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

void install_console_handlers() {
    // Not restarting: a stop on SIGTTOU inside set_raw_mode returns to its loop.
    install_signal_handler(SIGCONT, continue_after_stop, 0);
    install_signal_handler(SIGTSTP, stop_for_job_control, SA_RESTART);
    install_signal_handler(SIGWINCH, record_redraw, SA_RESTART);
    stack_t alternate{};
    alternate.ss_sp = handler_stack;
    alternate.ss_size = sizeof(handler_stack);
    ::sigaltstack(&alternate, nullptr);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        install_signal_handler(signal_number, restore_and_crash,
                               static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_ONSTACK));
    }
}

bool locale_is_utf8() {
    // The locale is read and set back to "C" so that no other unit sees a changed ctype.
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = ::nl_langinfo(CODESET);
        utf8 = codeset != nullptr &&
               (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

void measure_terminal(int* rows, int* columns) {
    winsize size{};
    *rows = screen_rows;
    *columns = screen_columns;
    if (::ioctl(console.screen_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        *rows = size.ws_row;
        *columns = size.ws_col;
    }
}

void forget_what_is_shown() {
    int rows = 0;
    int columns = 0;
    measure_terminal(&rows, &columns);
    console.too_small = rows < screen_rows || columns < screen_columns;
    forget_terminal_view(console.view, rows, columns, console.utf8);
}

// While the notice of a terminal too small shows, the keys typed stay in the terminal's input
// queue: they go to the entry or the key wait once the whole screen is drawn again, and none
// reaches a prompt that cannot be seen. A wait with a timeout (the rest of a key sequence) is
// not held. A redirected input is read on: no one types it at a hidden prompt.
bool keys_held(int timeout_ms) {
    return timeout_ms < 0 && console.too_small && console.input_console && console.output_console &&
           scripted_input.bytes == nullptr;
}

void take_raw_mode() {
    if (::tcgetattr(STDIN_FILENO, &console.saved_mode) != 0) return;
    termios raw = console.saved_mode;
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | BRKINT);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;  // reads follow a poll that found a byte; the timeout is the poll's
    raw.c_cc[VTIME] = 0;
    console.raw_mode = raw;
    console.raw_taken = set_raw_mode();
    // Keys typed before this point went through the terminal's own line handling, which turned
    // each Enter into a line feed; they are counted now (the queue holds them first) and read
    // back as typed.
    int waiting = 0;
    if (console.raw_taken && ::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0)
        console.cooked_left = waiting;
}

// A byte of the terminal as it was typed: an Enter that the terminal turned into a line feed
// before it was raw is Enter again.
int as_typed(unsigned char byte) {
    if (console.cooked_left == 0) return byte;
    --console.cooked_left;
    console.cooked_escape = byte == key_escape;
    const bool enter_made_line_feed =
        (console.saved_mode.c_iflag & ICRNL) != 0 && (console.saved_mode.c_iflag & IGNCR) == 0;
    return byte == '\n' && enter_made_line_feed ? '\r' : byte;
}

// Whether the byte about to be read was typed before the terminal was raw right after an ESC
// typed then, and cannot continue a key's sequence: the terminal kept no timing for those
// keys, and every key that sends a sequence sends ESC [ or ESC O, so that ESC was Esc and this
// byte a key of its own, as if a pause had come between them.
bool after_cooked_escape(unsigned char byte) {
    return console.cooked_left > 0 && console.cooked_escape && byte != '[' && byte != 'O';
}

bool holds_keys() {
    return console.held.next < console.held.length;
}

void hold_key_byte(int byte, bool pause_before) {
    held_input& held = console.held;
    held.bytes[held.length] = static_cast<unsigned char>(byte);
    held.after_pause[held.length] = held.pause_seen || held.length == 0 || pause_before;
    ++held.length;
    held.pause_seen = false;
}

// The next held byte for a read with that timeout: a wait for the rest of a sequence ends with
// input_timed_out where the pause was, and the byte is given to the next read.
int next_held_byte(int timeout_ms) {
    held_input& held = console.held;
    if (timeout_ms >= 0 && held.after_pause[held.next]) {
        held.after_pause[held.next] = false;
        return input_timed_out;
    }
    const int byte = held.bytes[held.next++];
    if (held.next == held.length) {
        held.next = 0;
        held.length = 0;
    }
    return byte;
}

void drop_held_keys() {
    console.held.next = 0;
    console.held.length = 0;
    console.cooked_left = 0;
    console.cooked_escape = false;
}

// Where a run whose standard output alone is redirected (kestrune > log, kestrune | tee log)
// shows its screen: the terminal of the input, so that no one types into a dialogue that cannot
// be seen; the transcript still goes to the standard output. It is opened as the controlling
// terminal when it is that, else by its name. -1, with a line on the standard error, when it
// cannot be written.
int open_input_terminal() {
    const bool controlling = ::tcgetsid(STDIN_FILENO) == ::getsid(0);
    const char* path = controlling ? "/dev/tty" : ::ttyname(STDIN_FILENO);
    const int tty = path != nullptr ? ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
    if (tty >= 0) return tty;
    constexpr std::string_view notice =
        "kestrune: the standard output is not a terminal and the input's terminal cannot be "
        "written: the screen is not shown\n";
    if (::write(STDERR_FILENO, notice.data(), notice.size()) < 0) return -1;
    return -1;
}

// The Linux console has no window title and would show the title's text.
bool terminal_has_title() {
    const char* name = std::getenv("TERM");
    return name != nullptr && std::strncmp(name, "linux", 5) != 0 && std::strcmp(name, "dumb") != 0;
}

// Room for the title's put-back after the longest hand-back that render_leave makes (32 bytes).
static_assert(sizeof(leave_text::bytes) >= 32 + title_restore.size());
void put_title_restore(leave_text& leave) {
    std::memcpy(leave.bytes + leave.length, title_restore.data(), title_restore.size());
    leave.length += title_restore.size();
}

void finish_at_exit() {
    finish_console();
}

}  // namespace

input_script scripted_input{};

void start_console() {
    if (console.started) return;
    console.started = true;
    console.input_console = ::isatty(STDIN_FILENO) == 1;
    console.stdout_console = ::isatty(STDOUT_FILENO) == 1;
    console.screen_fd = -1;
    if (console.stdout_console) {
        console.screen_fd = STDOUT_FILENO;
    } else if (console.input_console) {
        console.screen_fd = open_input_terminal();
    }
    console.output_console = console.screen_fd >= 0;
    console.wanted_shape = cursor_shape::hidden;
    if (console.input_console || console.output_console) console.utf8 = locale_is_utf8();
    if (console.output_console) forget_what_is_shown();
    if (!console.stdout_console) start_transcript();
    start_signals();
    install_fault_or_request_handlers();
    // After the signals: a write waits on their wake-up too. The title comes back with every
    // hand-back, as the last of its bytes.
    if (console.output_console && terminal_has_title()) {
        write_all(console.screen_fd, title_save.data(), title_save.size());
        console.title_kept = true;
        put_title_restore(console.leave[leave_index]);
    }
    if (console.input_console || console.output_console) install_console_handlers();
    // Last, so that no signal can find the terminal raw without a handler to give it back.
    if (console.input_console) take_raw_mode();
    std::atexit(finish_at_exit);
}

void finish_console() {
    // A probe of the run's units keeps a transcript without a console: what it holds (a stop's
    // report) still reaches the output at the end.
    if (!console.started) flush_transcript();
    if (!console.started || console.finished) return;
    // Nothing follows to draw the screen once the terminal is large enough: the last screen is
    // drawn as it fits.
    console.finishing = true;
    // Ended by a signal outside the foreground, the run draws nothing more: the terminal is
    // another's, and may never have shown the screen.
    const bool ours = terminal_is_ours();
    if (console.output_console && (ours || !termination_pending())) draw_screen();
    console.finished = true;
    flush_transcript();
    if (console.input_console && ours) ::tcflush(STDIN_FILENO, TCIFLUSH);
    // A terminal that took no output in the ending's time has its output stopped (or a reader
    // that stopped reading): the rest of the hand-back goes when it takes output again, so that
    // the cursor shows then, and the run still ends now.
    if (const std::size_t unsent = give_back_terminal(); unsent > 0 && termination_pending()) {
        const leave_text& leave = console.leave[leave_index];
        write_when_output_resumes(console.screen_fd, leave.bytes + (leave.length - unsent), unsent);
    }
    console.handed_back = 1;
    console.raw_taken = false;
    // A termination signal that no safe point acted on still ends the process as that signal.
    if (termination_pending()) end_by_signal(pending_signal());
}

bool input_is_console() {
    if (scripted_input.bytes != nullptr) return scripted_input.keyed;
    return console.input_console;
}
bool console_uses_utf8() {
    return console.utf8;
}
bool output_is_console() {
    return console.stdout_console;
}

void draw_screen() {
    // What a terminal gets as the screen's changed cells, a redirected output gets as the
    // transcript text of everything shown since the last screen, in one write.
    if (!console.output_console) flush_transcript();
    if (!console.output_console || console.finished) return;
    take_wanted_terminal();
    if (redraw_wanted) {
        redraw_wanted = 0;
        forget_what_is_shown();
    }
    console.update.length = 0;
    if (console.too_small && !console.finishing) {
        if (!console.view.notice) render_size_notice(console.view, console.update);
    } else {
        render_screen(screen, console.wanted_shape, console.view, console.update);
    }
    // The title goes with the draw, in the same write.
    if (title_pending) {
        title_pending = 0;
        std::memcpy(console.update.bytes + console.update.length, console.title.bytes,
                    console.title.length);
        console.update.length += console.title.length;
    }
    if (console.update.length == 0) return;
    write_all(console.screen_fd, console.update.bytes, console.update.length);
    // The hand-back bytes are kept ready for the signal handlers, in the copy not in use.
    const int next = 1 - leave_index;
    console.leave[next].length = 0;
    render_leave(screen, console.view, console.leave[next]);
    if (console.title_kept) put_title_restore(console.leave[next]);
    leave_index = next;
}

void set_cursor_shape(cursor_shape shape) {
    if (shape == console.wanted_shape) return;
    console.wanted_shape = shape;
    draw_screen();
}

void ring_bell() {
    if (console.output_console && !console.finished) write_all(console.screen_fd, "\a", 1);
}

void show_progress_in_title(float sample_number, float sample_count) {
    if (!console.title_kept) return;
    // A fractional count runs as many samples as its whole part.
    render_progress_title(static_cast<int>(sample_number), static_cast<int>(sample_count),
                          console.title);
    title_pending = 1;
}

int read_input_byte(int timeout_ms) {
    flush_transcript();
    if (scripted_input.bytes != nullptr) {
        if (scripted_input.next == scripted_input.length) return input_ended;
        return scripted_input.bytes[scripted_input.next++];
    }
    // A timed wait ends by the poll's own timeout. The clock is read only for what is left of
    // it after a signal broke in: a clock that stands still (faketime -f holds the monotonic
    // clock too) then gives the whole timeout again, and the wait still ends.
    const long long started = timeout_ms > 0 ? now_ms() : 0;
    int wait_ms = 0;  // a first look without waiting; the screen is drawn only when a wait follows
    bool drawn = false;
    for (;;) {
        act_on_pending_signal();
        if (redraw_wanted) draw_screen();
        const bool holding = keys_held(timeout_ms);
        if (!holding && holds_keys()) return next_held_byte(timeout_ms);
        // While keys are held, a byte just held is followed by a wait of escape_wait_ms, which
        // tells whether the next byte came within it. A full hold leaves the input unread:
        // without a descriptor the wait is for the signals alone.
        const bool room = console.held.length < static_cast<int>(sizeof console.held.bytes);
        const bool timing_pause =
            holding && room && console.held.length > 0 && !console.held.pause_seen && wait_ms < 0;
        const wait_outcome outcome = wait_for_descriptor(
            holding && !room ? -1 : STDIN_FILENO, POLLIN, timing_pause ? escape_wait_ms : wait_ms);
        if (outcome == wait_outcome::timed_out && timing_pause) {
            console.held.pause_seen = true;
            continue;
        }
        if (outcome == wait_outcome::timed_out) {
            if (drawn || timeout_ms == 0) return input_timed_out;
            draw_screen();
            drawn = true;
            wait_ms = timeout_ms;
            continue;
        }
        if (outcome == wait_outcome::failed) return input_ended;
        if (outcome == wait_outcome::ready) {
            unsigned char byte = 0;
            const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
            const bool pause_before = got == 1 && after_cooked_escape(byte);
            if (got == 1 && holding) {
                hold_key_byte(as_typed(byte), pause_before);
                continue;
            }
            // The pause before such a byte is given as the held keys give theirs.
            if (got == 1 && pause_before) {
                hold_key_byte(as_typed(byte), true);
                return next_held_byte(timeout_ms);
            }
            if (got == 1) return as_typed(byte);
            if (got == 0 || (errno != EINTR && errno != EAGAIN)) return input_ended;
        }
        if (drawn && timeout_ms > 0) {
            const long long left = started + timeout_ms - now_ms();
            wait_ms = left > 0 ? static_cast<int>(left) : 0;
        }
    }
}

void discard_pending_input() {
    drop_held_keys();
    if (console.input_console) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void act_on_pending_signal() {
    const int signal_number = pending_signal();
    if (signal_number == 0) {
        take_wanted_terminal();
        return;
    }
    finish_console();
    end_by_signal(signal_number);
}

// The keys of the input: the bytes as read_input_byte gives them, a terminal's through the
// decoder of its sequences.
namespace {

int pushed_back_byte = -1;  // a byte read ahead that turned out not to belong to a character
key_decoder decoder{};      // a sequence begun by the last key read (the second ESC of two)

int next_input_byte(int timeout_ms) {
    if (pushed_back_byte >= 0) {
        const int byte = pushed_back_byte;
        pushed_back_byte = -1;
        return byte;
    }
    return read_input_byte(timeout_ms);
}

// On a UTF-8 terminal a typed non-ASCII character arrives as its UTF-8 bytes; it becomes the
// cell byte that shows it, so that what is stored is what the screen shows. A byte that starts
// no well-formed sequence stays the key of that byte; a character without a glyph is a key of
// no role (the bell).
int read_typed_character(int lead) {
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t code_point = static_cast<char32_t>(lead & (0x3F >> (length - 1)));
    for (int k = 1; k < length; ++k) {
        const int next = read_input_byte(escape_wait_ms);
        if (next < 0 || (next & 0xC0) != 0x80) {
            if (next >= 0) pushed_back_byte = next;
            return lead;
        }
        code_point = (code_point << 6) | static_cast<char32_t>(next & 0x3F);
    }
    const int character = character_of_glyph(code_point);
    return character >= 0 ? character : key_unknown;
}

}  // namespace

void forget_read_ahead() {
    pushed_back_byte = -1;
    decoder = key_decoder{};
}

int read_key_code() {
    int key = key_pending;
    if (decoder.length == 0) {
        const int byte = next_input_byte(-1);
        if (byte < 0) return input_ended;
        if (!input_is_console()) return byte;
        if (byte == 127) return key_backspace;  // the Backspace key of most terminals
        if (byte >= 0xC2 && byte <= 0xF4 && console_uses_utf8()) return read_typed_character(byte);
        key = decode_key_byte(decoder, byte);
    }
    while (key == key_pending) {
        int next = next_input_byte(escape_wait_ms);
        if (next == input_ended) next = input_timed_out;  // the end shows on the next read
        key = decode_key_byte(decoder, next);
    }
    return key;
}

}  // namespace kestrune
