// The C floor of make bench: a peer, not part of the program, doing a run's work in the plainest
// way C allows, for the program's time to be set against. Built by run-bench.sh alone.
//
//   c_floor SAMPLES VARIABLES CASES [PROTOCOL]
//
// Per sample: the arrays cleared, every case drawn by Box-Muller (libm), made correlated by the
// Cholesky factor of a matrix with every correlation 0.3, and appended to data.out as one line
// of snprintf fields ("%10.7f " up to 7 variables, "%6.3f " above, CR LF); then the sums, means,
// standard deviations and correlations, a block of them appended to stats.out, and the report
// text written to the standard output in one write. PROTOCOL is what each line and block costs
// in system calls:
//   sample  a sample's lines collected and appended in one write, as each block: open, flock, an
//           OFD lock, statx of the name and of the descriptor (another file under the name is
//           opened again), lseek, pread of the last 128 bytes (a byte 26 there is written over),
//           one write, close: every guarantee of the program (default)
//   locked  the same for every line on its own, without the look-up of the name
//   tail    the same without the two locks
//   statx   open, statx of type, size and inode, one write, close
//   bare    open, one write, close
//   once    each file opened once for the run, one write per line or block
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int max_variables = 10;
constexpr int max_cases = 1000;

enum protocol_kind { sample_locked, locked, tail, statx_only, bare, once };

struct floor_state {
    protocol_kind protocol;
    int data_descriptor;   // kept for the run by "once"
    int stats_descriptor;  // the same
    std::uint64_t generator;
    double chol[max_variables][max_variables];
    float scores[max_cases][max_variables];
    char lines[max_cases * (max_variables * 16 + 2)];  // a sample's lines, for sample_locked
    std::size_t lines_length;
    double sum[max_variables];
    double sum_sq[max_variables];
    double cross[max_variables][max_variables];
    double mean[max_variables];
    double sd[max_variables];
    double r[max_variables][max_variables];
};

floor_state state;

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

int open_appending(const char* name) {
    const int descriptor = ::open(name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) fail(name);
    return descriptor;
}

// Written over a byte 26 in the last 128 bytes, or else at the end.
void write_over_mark_or_append(int descriptor, const char* text, std::size_t length) {
    const off_t size = ::lseek(descriptor, 0, SEEK_END);
    if (size < 0) fail("lseek");
    off_t position = -1;
    if (size > 0) {
        char last[128];
        const off_t start = size > 128 ? size - 128 : 0;
        const ssize_t got =
            ::pread(descriptor, last, static_cast<std::size_t>(size - start), start);
        if (got < 0) fail("pread");
        const void* mark = std::memchr(last, 26, static_cast<std::size_t>(got));
        if (mark != nullptr) position = start + (static_cast<const char*>(mark) - last);
    }
    if (position >= 0) {
        // An appending descriptor cannot write before the end.
        if (::fcntl(descriptor, F_SETFL, 0) != 0) fail("fcntl");
        if (::pwrite(descriptor, text, length, position) != static_cast<ssize_t>(length))
            fail("pwrite");
        return;
    }
    if (::write(descriptor, text, length) != static_cast<ssize_t>(length)) fail("write");
}

// Both locks, then the name looked up: while it leads to another file (or none), it is opened
// and locked again.
int open_locked_by_name(const char* name) {
    for (;;) {
        const int descriptor = open_appending(name);
        if (::flock(descriptor, LOCK_EX) != 0) fail("flock");
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(descriptor, F_OFD_SETLKW, &whole) != 0) fail("F_OFD_SETLKW");
        struct statx named {};
        struct statx opened {};
        if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_INO, &opened) != 0) fail("statx");
        if (::statx(AT_FDCWD, name, 0, STATX_INO, &named) == 0 && named.stx_ino == opened.stx_ino &&
            named.stx_dev_major == opened.stx_dev_major &&
            named.stx_dev_minor == opened.stx_dev_minor) {
            return descriptor;
        }
        ::close(descriptor);
    }
}

void append(const char* name, int kept, const char* text, std::size_t length) {
    if (state.protocol == once) {
        if (::write(kept, text, length) != static_cast<ssize_t>(length)) fail("write");
        return;
    }
    if (state.protocol == sample_locked) {
        const int descriptor = open_locked_by_name(name);
        write_over_mark_or_append(descriptor, text, length);
        if (::close(descriptor) != 0) fail("close");
        return;
    }
    const int descriptor = open_appending(name);
    if (state.protocol == locked) {
        if (::flock(descriptor, LOCK_EX) != 0) fail("flock");
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(descriptor, F_OFD_SETLKW, &whole) != 0) fail("F_OFD_SETLKW");
    }
    if (state.protocol == locked || state.protocol == tail) {
        write_over_mark_or_append(descriptor, text, length);
    } else {
        if (state.protocol == statx_only) {
            struct statx status {};
            if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_INO,
                        &status) != 0) {
                fail("statx");
            }
        }
        if (::write(descriptor, text, length) != static_cast<ssize_t>(length)) fail("write");
    }
    if (::close(descriptor) != 0) fail("close");
}

// Uniform on (0, 1): the top 53 bits of a 64-bit linear congruential generator, never 0.
double next_uniform() {
    state.generator = state.generator * 6364136223846793005u + 1442695040888963407u;
    return (static_cast<double>(state.generator >> 11) + 0.5) * 0x1p-53;
}

void factor(int variables) {
    for (int i = 0; i < variables; ++i) {
        for (int j = 0; j <= i; ++j) {
            double sum = i == j ? 1.0 : 0.3;
            for (int k = 0; k < j; ++k)
                sum -= state.chol[i][k] * state.chol[j][k];
            state.chol[i][j] = i == j ? std::sqrt(sum) : sum / state.chol[j][j];
        }
    }
}

// A field's length, never past the room left (snprintf counts what it would have written).
std::size_t put(char* at, std::size_t room, const char* format, double value) {
    const int count = std::snprintf(at, room, format, value);
    return count < 0 ? 0 : std::min(static_cast<std::size_t>(count), room - 1);
}

void generate_cases(int variables, int cases) {
    const char* format = variables <= 7 ? "%10.7f " : "%6.3f ";
    for (int c = 0; c < cases; ++c) {
        double z[max_variables + 1];
        for (int k = 0; k < variables; k += 2) {
            const double radius = std::sqrt(-2.0 * std::log(next_uniform()));
            const double angle = 2.0 * M_PI * next_uniform();
            z[k] = radius * std::cos(angle);
            z[k + 1] = radius * std::sin(angle);
        }
        char line[max_variables * 16 + 2];
        std::size_t length = 0;
        for (int i = 0; i < variables; ++i) {
            double score = 0.0;
            for (int k = 0; k <= i; ++k)
                score += state.chol[i][k] * z[k];
            state.scores[c][i] = static_cast<float>(score);
            length += put(line + length, sizeof line - length - 2, format, state.scores[c][i]);
        }
        line[length++] = '\r';
        line[length++] = '\n';
        if (state.protocol == sample_locked) {
            std::memcpy(state.lines + state.lines_length, line, length);
            state.lines_length += length;
        } else {
            append("data.out", state.data_descriptor, line, length);
        }
    }
    if (state.protocol == sample_locked) {
        append("data.out", state.data_descriptor, state.lines, state.lines_length);
        state.lines_length = 0;
    }
}

void compute_statistics(int variables, int cases) {
    for (int c = 0; c < cases; ++c) {
        for (int e = 0; e < variables; ++e) {
            const double x = state.scores[c][e];
            state.sum[e] += x;
            state.sum_sq[e] += x * x;
            for (int m = e + 1; m < variables; ++m)
                state.cross[e][m] += x * state.scores[c][m];
        }
    }
    const double n = cases;
    for (int e = 0; e < variables; ++e) {
        state.mean[e] = state.sum[e] / n;
        state.sd[e] = std::sqrt((state.sum_sq[e] - n * state.mean[e] * state.mean[e]) / (n - 1));
    }
    for (int e = 0; e < variables; ++e) {
        for (int m = e + 1; m < variables; ++m) {
            const double numerator = n * state.cross[e][m] - state.sum[e] * state.sum[m];
            state.r[e][m] =
                numerator / (std::sqrt(n * state.sum_sq[m] - state.sum[m] * state.sum[m]) *
                             std::sqrt(n * state.sum_sq[e] - state.sum[e] * state.sum[e]));
        }
    }
}

// The stats.out block and the report's text, each put together in a buffer.
std::size_t format_block(char* block, std::size_t room, int sample, int samples, int variables,
                         int cases, bool screen) {
    std::size_t length = 0;
    auto add = [&](int count) { length += static_cast<std::size_t>(count); };
    add(std::snprintf(block + length, room - length, "Sample %d  of  %d \r\nSample Size =  %d \r\n",
                      sample, samples, cases));
    if (!screen) add(std::snprintf(block + length, room - length, "\r\n"));
    for (int i = 0; i < variables; ++i)
        add(std::snprintf(block + length, room - length, "Mean X %d  = %9.7f\r\n", i + 1,
                          state.mean[i]));
    if (!screen) add(std::snprintf(block + length, room - length, "\r\n"));
    for (int i = 0; i < variables; ++i)
        add(std::snprintf(block + length, room - length, "Standard Deviation X %d  = %.7g \r\n",
                          i + 1, state.sd[i]));
    if (!screen) add(std::snprintf(block + length, room - length, "\r\n"));
    for (int i = 0; i < variables; ++i) {
        for (int j = i + 1; j < variables; ++j)
            add(std::snprintf(block + length, room - length, "r X %d X %d  = %9.7f\r\n", i + 1,
                              j + 1, state.r[i][j]));
    }
    if (!screen)
        add(std::snprintf(block + length, room - length,
                          "\r\n*******************************************************\r\n\r\n"));
    return length;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: c_floor SAMPLES VARIABLES CASES [sample|locked|tail|statx|bare|once]\n",
                   stderr);
        return 2;
    }
    const int samples = std::atoi(argv[1]);
    const int variables = std::atoi(argv[2]);
    const int cases = std::atoi(argv[3]);
    const char* protocol = argc > 4 ? argv[4] : "sample";
    if (variables < 2 || variables > max_variables || cases < 2 || cases > max_cases) return 2;
    const char* names[] = {"sample", "locked", "tail", "statx", "bare", "once"};
    const protocol_kind kinds[] = {sample_locked, locked, tail, statx_only, bare, once};
    bool known = false;
    for (int k = 0; k < 6; ++k) {
        if (std::strcmp(protocol, names[k]) != 0) continue;
        state.protocol = kinds[k];
        known = true;
    }
    if (!known) return 2;
    if (state.protocol == once) {
        state.data_descriptor = open_appending("data.out");
        state.stats_descriptor = open_appending("stats.out");
    }
    state.generator = 20260101;
    factor(variables);
    for (int sample = 1; sample <= samples; ++sample) {
        std::memset(state.scores, 0, sizeof state.scores);
        std::memset(state.sum, 0, sizeof state.sum);
        std::memset(state.sum_sq, 0, sizeof state.sum_sq);
        std::memset(state.cross, 0, sizeof state.cross);
        generate_cases(variables, cases);
        compute_statistics(variables, cases);
        char block[8192];
        const std::size_t length =
            format_block(block, sizeof block, sample, samples, variables, cases, false);
        append("stats.out", state.stats_descriptor, block, length);
        const std::size_t shown =
            format_block(block, sizeof block, sample, samples, variables, cases, true);
        if (::write(STDOUT_FILENO, block, shown) != static_cast<ssize_t>(shown)) fail("stdout");
    }
    return 0;
}
