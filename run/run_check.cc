/*
 * Foretells how a run will go and puts the answer into words. check_run turns the pairs into a
 * matrix in double precision, sorts it by its smallest eigenvalue, and then lets a probe of the
 * first sample decide whether the run ends. The explaining functions turn the probe's stop into
 * text, so they need the kind, the eigenvalue and the probe filled in before them. Rooms, nearest
 * matrices and the run's place on the generator's cycle follow. The check_report carries all of it
 * to render_check and describe_stop, which compute little themselves.
 */
#include "run/run_check.h"

// The three modules the check uses, not Eigen/Dense, whose other modules (LU, QR, SVD, geometry)
// added about a sixth to this unit's compile time.
#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "generate/uniform_source.h"
#include "run/generator_options.h"
#include "run/philox_study.h"
#include "services/numbers/number_scan.h"

namespace kestrune::run {
namespace {

// The length of the generator's cycle, 16777216 draws, in the same 64-bit type as the draw counts
// that are divided into it.
constexpr long long period = 1LL << 24;

// Shifts the 1-based pairs to Eigen's 0-based indices. Widening a single to double is exact, so
// the matrix holds the very values that the run gets. An n of 0 gives an empty matrix.
Eigen::MatrixXd matrix_of(int n, const std::vector<float>& pairs) {
    const population_matrix m{n, pairs};
    Eigen::MatrixXd a(n, n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            a(i - 1, j - 1) = static_cast<double>(m.at(i, j));
    return a;
}

// The values are singles: each lies within 2^-25 of what was meant, which moves an eigenvalue
// by at most n x 2^-25; twice that is the band around 0 within which a matrix counts as
// singular.
double tolerance_for(int n) {
    // Twice n x 2^-25 is n x 2^-24: for 3 variables about 1.79e-7.
    return n * 0x1p-24;
}

double smallest_eigenvalue(const Eigen::MatrixXd& a) {
    // An empty matrix has no eigenvalue to take the minimum of. The 1 lies above its tolerance of
    // 0, so a run without variables counts as positive definite.
    if (a.rows() == 0) return 1;
    return Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(a, Eigen::EigenvaluesOnly)
        .eigenvalues()
        .minCoeff();
}

bool positive_definite(const Eigen::MatrixXd& a) {
    // The comparison is strict, as in check_run: an eigenvalue equal to the tolerance still counts
    // as singular.
    return smallest_eigenvalue(a) > tolerance_for(static_cast<int>(a.rows()));
}

// Names the pairs of the leading block row by row: for 3 these are (1, 2), (1, 3) and (2, 3). A
// last of 1 has no pairs and gives an empty text.
std::string pairs_among(int last) {
    std::string text;
    for (int i = 1; i <= last; ++i) {
        for (int j = i + 1; j <= last; ++j) {
            if (!text.empty()) text += ", ";
            text += pair_name(i, j);
        }
    }
    return text;
}

// With the others fixed the determinant is a quadratic in the pair's value; between its roots
// and the bounds -1 and 1 lie the pieces, and the matrix is positive definite over whole pieces.
pair_room room_of(const Eigen::MatrixXd& a, int i, int j, float value) {
    // Starts as "none": any stays false and the bounds mean nothing unless some piece passes
    // below.
    pair_room room{i, j, value, false, 0, 0};
    // Sets both mirror entries in a copy, since the matrix must stay symmetric for the eigenvalue
    // solver and the determinant to speak of the same matrix.
    auto at = [&](double x) {
        Eigen::MatrixXd b = a;
        b(i - 1, j - 1) = x;
        b(j - 1, i - 1) = x;
        return b;
    };
    const double d_minus = at(-1).determinant();
    const double d_zero = at(0).determinant();
    const double d_plus = at(1).determinant();
    // Three determinants fix the quadratic qa x^2 + qb x + d_zero. With the other two pairs of
    // three variables at 0.5 they are -1, 0.5 and 0 at x = -1, 0 and 1, so qa = -1 and qb = 0.5.
    // The discriminant is 2.25, the roots are -0.5 and 1, and the room is -0.5 < r < 1.
    const double qa = (d_plus + d_minus) / 2 - d_zero;
    const double qb = (d_plus - d_minus) / 2;
    std::vector<double> points = {-1, 1};
    // A vanishing qa would divide by 0 in the root formula, so the determinant is then taken as
    // linear. If qb vanishes as well it is constant, and the bounds alone cut the range.
    if (std::fabs(qa) > 1e-300) {
        const double disc = qb * qb - 4 * qa * d_zero;
        // A negative discriminant means that the determinant keeps its sign for every x, so there
        // is no root to add.
        if (disc >= 0) {
            const double root = std::sqrt(disc);
            points.push_back((-qb - root) / (2 * qa));
            points.push_back((-qb + root) / (2 * qa));
        }
    } else if (std::fabs(qb) > 1e-300) {
        points.push_back(-d_zero / qb);
    }
    // Written as a negated "inside" test so that a NaN is dropped too. A NaN left in would break
    // the ordering that the sort relies on.
    std::erase_if(points, [](double x) { return !(x >= -1 && x <= 1); });
    std::sort(points.begin(), points.end());
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        // Skips the slivers between points that coincide but for rounding, such as a root at 1
        // beside the bound 1.
        if (points[k + 1] - points[k] < 1e-12) continue;
        // One midpoint speaks for its whole piece, because definiteness can change only where the
        // determinant is 0. In the example above -0.75 fails and 0.25 passes.
        if (!positive_definite(at((points[k] + points[k + 1]) / 2))) continue;
        // The low end is set once and the high end moves on, which joins neighbouring pieces. The
        // positive definite matrices form a convex set, so the pieces that pass leave no gap
        // between them.
        if (!room.any) room.low = points[k];
        room.any = true;
        room.high = points[k + 1];
    }
    return room;
}

// Higham (2002): alternating projections onto the positive semi-definite matrices, here with
// every eigenvalue at least `floor` so that the result has a factor, and onto the unit diagonal,
// with Dykstra's correction on the first.
Eigen::MatrixXd nearest_correlation(const Eigen::MatrixXd& a, double floor) {
    const auto n = a.rows();
    Eigen::MatrixXd y = a;
    Eigen::MatrixXd correction = Eigen::MatrixXd::Zero(n, n);
    for (int iteration = 0; iteration < 2000; ++iteration) {
        // Takes off what the previous eigenvalue step added. Without this the alternation would
        // still reach a matrix in both sets, but not in general the nearest one. In the first
        // round the correction is 0 and r is the input itself.
        const Eigen::MatrixXd r = y - correction;
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(r);
        // Raises the eigenvalues below the floor and leaves the others: -0.2, 1 and 2.2 with a
        // floor of 0.001 become 0.001, 1 and 2.2.
        const Eigen::VectorXd clipped = eigen.eigenvalues().cwiseMax(floor);
        const Eigen::MatrixXd x =
            eigen.eigenvectors() * clipped.asDiagonal() * eigen.eigenvectors().transpose();
        // Must be taken from x before the diagonal is reset: the correction belongs to the
        // eigenvalue step alone.
        correction = x - r;
        Eigen::MatrixXd next = x;
        next.diagonal().setOnes();
        // The change relative to the matrix's size, with 1 as the least divisor, so that a small
        // norm cannot inflate it.
        const double change = (next - y).norm() / std::max(1.0, y.norm());
        y = next;
        if (change < 1e-12) break;
    }
    // The last step was the unit diagonal, so the diagonal is exactly 1 while the smallest
    // eigenvalue may lie a trace below the floor. After 2000 rounds without convergence the latest
    // matrix is returned as it is.
    return y;
}

std::string decimal(double value, int places) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string s = text;
    // Zeros are stripped only behind a decimal point, so a whole number such as 10 keeps its own.
    // 0.500000 becomes 0.5, and 1.000000 becomes 1 once the bare point is gone too.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative value such as -0.0000001 prints as -0.000000 and is cut down to -0 by the
    // steps above.
    if (s == "-0") s = "0";
    return s;
}

// A bound of an open interval, rounded to 4 decimals towards its inside, so that every value
// between the printed bounds lies in the interval.
std::string inward(double bound, bool low) {
    // A low bound of 0.12341 scales to 1234.1 and rounds up to 0.1235; a high bound of 0.87659
    // scales to 8765.9 and rounds down to 0.8765.
    const double scaled = bound * 1e4;
    return decimal((low ? std::ceil(scaled) : std::floor(scaled)) / 1e4, 4);
}

// Four significant digits, as small as the value is.
std::string significant(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    // Just a negative zero prints as -0 in this format. A tiny negative value keeps its sign and
    // exponent, as in -1.234e-09, which shows on which side of 0 an eigenvalue lies.
    return std::string(text) == "-0" ? "0" : text;
}

// Writes the upper triangle row by row, the order in which the request keeps its pairs.
std::string pairs_list(const Eigen::MatrixXd& y, std::vector<float>* pairs) {
    std::string list;
    for (int i = 1; i <= y.rows(); ++i) {
        for (int j = i + 1; j <= y.rows(); ++j) {
            const std::string text = decimal(y(i - 1, j - 1), 6);
            if (!list.empty()) list += ",";
            list += text;
            // Read back from the printed text, not taken from y, so that the singles are the ones
            // a user gets by pasting the list. A null pairs asks for the text alone.
            if (pairs != nullptr) pairs->push_back(convert_entry(text).value);
        }
    }
    return list;
}

// Only an indefinite matrix gets the plain nearest one: a singular matrix is already positive
// semidefinite within the tolerance.
void find_nearest(const run_request& request, const Eigen::MatrixXd& a, check_report& report) {
    if (report.kind == matrix_kind::indefinite)
        report.plain_nearest_list = pairs_list(nearest_correlation(a, 0), nullptr);
    // From the smallest floor up, since a higher one moves the matrix further from what was asked.
    // The first that passes is kept; if none does, has_nearest stays false and nothing is
    // suggested.
    for (double floor : {1e-3, 1e-2, 5e-2}) {
        const Eigen::MatrixXd y = nearest_correlation(a, floor);
        std::vector<float> pairs;
        const std::string list = pairs_list(y, &pairs);
        // Pasted as --corr, these values must get through the program's own factor.
        run_request pasted = request;
        pasted.matrix.pairs = pairs;
        if (probe_factor(pasted).completed) {
            report.has_nearest = true;
            report.nearest = pairs;
            report.nearest_list = list;
            report.nearest_floor = floor;
            return;
        }
    }
}

void explain_factor_stop(const run_request& request, check_report& report) {
    const probe_result& p = report.probe;
    report.stop_where = "before the first sample, in row " + std::to_string(p.row) +
                        " of the Cholesky factor; nothing is written";
    const bool singular = report.kind == matrix_kind::singular;
    // The same message has two causes. Within the tolerance of 0 it is put down to rounding;
    // otherwise, below, to pairs that contradict one another.
    if (p.message == "Illegal function call" && singular) {
        report.explanation = "the matrix is singular but possible (smallest eigenvalue " +
                             significant(report.smallest_eigenvalue) +
                             "): rounding in single precision leaves row " + std::to_string(p.row) +
                             " of the factor a radicand just below 0, whose square root stops the "
                             "run";
        return;
    }
    if (p.message == "Illegal function call") {
        report.explanation = "the matrix is not positive definite: pairs " + pairs_among(p.row) +
                             " cannot hold together; the first failing step is row " +
                             std::to_string(p.row) + " (the square root of a negative value)";
        return;
    }
    // Other messages come from a division or a range. The first exact 0 on the factor's diagonal
    // above the stopped row is the divisor. With pair (1, 2) at 1, row 2 has the radicand 1 - 1 x
    // 1 = 0, and a later row divides by its root.
    int zero_column = 0;
    for (int j = 1; j < p.row && zero_column == 0; ++j)
        if (p.chol[j][j] == 0.0f) zero_column = j;
    if (zero_column > 0) {
        // Tells the plain cause, a pair of exactly 1 or -1 among the variables up to that column,
        // from a dependence that takes several variables together.
        bool unit = false;
        for (int i = 1; i <= zero_column; ++i)
            for (int j = i + 1; j <= zero_column; ++j)
                unit = unit || std::fabs(request.matrix.at(i, j)) == 1.0f;
        const std::string why =
            unit ? "a correlation of 1 or -1 among pairs " + pairs_among(zero_column)
                 : "the matrix of variables 1 to " + std::to_string(zero_column) +
                       " is singular, and in single precision its last radicand rounds to "
                       "exactly 0";
        report.explanation = "variable " + std::to_string(zero_column) +
                             " is an exact linear function of the variables before it (" + why +
                             "), which leaves it no variance of its own; row " +
                             std::to_string(p.row) + " divides by that zero" +
                             (p.message == "Overflow" ? " into 0 / 0" : "");
    } else {
        report.explanation = "the matrix is nearly singular: row " + std::to_string(p.row) +
                             " of the factor leaves the range of single precision";
    }
}

void explain_sample_stop(const run_request& request, check_report& report) {
    const probe_result& p = report.probe;
    // The caller has already dealt with a stop in the factor, so what is not in the cases here is
    // in the sample's statistics.
    if (p.stopped_in == probe_step::first_sample_cases) {
        report.stop_where = "in sample 1, case " + std::to_string(p.case_number) +
                            ", after its earlier cases are in data.out";
        report.explanation = p.message == "Illegal function call"
                                 ? "the generator hands out a uniform value of exactly 0 there, "
                                   "whose logarithm the normal deviates need"
                                 : "the deviates of that case leave the range of single precision";
        return;
    }
    report.stop_where = "in the statistics of sample 1, after its cases are in data.out";
    if (request.cases <= 1) {
        report.explanation = std::to_string(request.cases) +
                             (request.cases == 1 ? " case" : " cases") +
                             " per sample: a standard deviation (or a mean) of fewer than 2 "
                             "cases divides 0 by 0";
    } else {
        report.explanation = "a standard deviation or correlation of the sample divides by zero";
    }
}

// A uniform value of exactly 0 as the first of a pair stops the run in the logarithm; as the
// second it is an angle of 0. Every state comes once per period, so the zero state's first
// place in the run's stream decides.
void find_zero_draw(const run_request& request, check_report& report) {
    const long long per_case = uniforms_per_case(request.variable_count);
    // A run that draws nothing cannot meet the zero, and both numbers are divisors below.
    if (per_case == 0 || request.cases == 0) return;
    long long draw = steps_between(report.probe.seeded_state, 0);
    // A seeded state of 0 is the state before the first draw, so it comes back only after a full
    // period.
    if (draw == 0) draw = period;
    // Draws count from 1, hence the - 1. With 4 uniforms per case and 10 cases, draw 47 gives 46 /
    // 4 = 11, which is case 2 of sample 2. 46 % 4 = 2 is even, so the draw is the first of its
    // pair.
    const long long case_index = (draw - 1) / per_case;
    const long long sample = case_index / request.cases + 1;
    // Beyond the run's end: zero_draw stays 0, which render_check reads as "not met".
    if (sample > request.samples) return;
    // Recorded even where the zero does no harm, because render_check reports its place either
    // way.
    report.zero_draw = draw;
    report.zero_sample = sample;
    report.zero_case = case_index % request.cases + 1;
    report.zero_first_of_pair = (draw - 1) % per_case % 2 == 0;
    // A stop in the first sample is the probe's to find, which runs it.
    if (!report.zero_first_of_pair || sample < 2) return;
    // Overrules the probe, which completed but saw the first sample alone.
    report.run_ends = false;
    report.stop_message = "Illegal function call";
    report.stop_where = "in sample " + std::to_string(sample) + ", case " +
                        std::to_string(report.zero_case) +
                        ", after every earlier line is in data.out";
    report.explanation =
        "the generator hands out a uniform value of exactly 0 there (once in 2^24 draws), whose "
        "logarithm the normal deviates need; another --seed avoids it";
}

}  // namespace

check_report check_run(const run_request& request) {
    check_report report;
    const int n = request.variables;
    const Eigen::MatrixXd a = matrix_of(n, request.matrix.pairs);
    report.smallest_eigenvalue = smallest_eigenvalue(a);
    report.tolerance = tolerance_for(n);
    // Both edges of the band belong to singular. For 3 variables 2e-7 is positive definite, 1e-7
    // and -1e-7 are singular, and -2e-7 is indefinite.
    report.kind = report.smallest_eigenvalue > report.tolerance     ? matrix_kind::positive_definite
                  : report.smallest_eigenvalue >= -report.tolerance ? matrix_kind::singular
                                                                    : matrix_kind::indefinite;
    report.positive_definite = report.kind == matrix_kind::positive_definite;
    // Made whatever the kind: the single-precision factor decides whether the run ends, and a
    // singular matrix can go either way.
    report.probe = probe_first_sample(request);
    const probe_result& p = report.probe;
    if (!p.completed) {
        report.run_ends = false;
        report.stop_message = p.message;
        if (p.stopped_in == probe_step::factor) {
            explain_factor_stop(request, report);
        } else {
            explain_sample_stop(request, report);
        }
    } else if (request.generator == generator_kind::kestrune) {
        // Looked for only after a completed probe, so that it cannot overwrite the explanation of
        // an earlier stop.
        find_zero_draw(request, report);
    }
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j)
            report.rooms.push_back(room_of(a, i, j, request.matrix.at(i, j)));
    // Fewer than 2 variables have no pair that could be moved.
    if (!report.positive_definite && n > 1) find_nearest(request, a, report);

    report.uniforms_per_sample = uniforms_per_case(request.variable_count) * request.cases;
    report.uniforms_in_run = report.uniforms_per_sample * request.samples;
    // Leaves the repeating sample and the same-seed span at their defaults; render_check returns
    // for this generator before it reads them.
    if (request.generator == generator_kind::philox) {
        report.segment = philox_segment(request.key, request.stream, report.uniforms_in_run);
        return report;
    }
    report.segment = segment_of_run(request.seed, report.uniforms_in_run);
    if (report.uniforms_per_sample > 0) {
        // The first sample that goes past the cycle's end. With 4000 uniforms per sample 4194
        // whole samples fit, so sample 4195 is the first to repeat; with 4096 exactly 4096 fit,
        // and 4097 starts the cycle again.
        const long long first = period / report.uniforms_per_sample + 1;
        if (first <= request.samples) report.first_repeating_sample = first;
    }
    report.same_seed = same_seed_around(request.start_hundredths);
    return report;
}

std::string matrix_kind_name(matrix_kind kind) {
    switch (kind) {
        case matrix_kind::positive_definite:
            return "positive definite";
        case matrix_kind::singular:
            return "singular (positive semidefinite)";
        case matrix_kind::indefinite:
            break;
    }
    // Placed after the switch, so that every path returns a text. A kind added to the enum without
    // a case of its own would read as indefinite.
    return "indefinite (not positive semidefinite)";
}

// Meaningful only when run_ends is false; otherwise the three texts are empty.
std::string describe_stop(const check_report& report) {
    return "stops with \"" + report.stop_message + "\" " + report.stop_where + ": " +
           report.explanation;
}

// The report must come from check_run on this same request, because the text mixes fields of both.
std::string render_check(const run_request& request, const check_report& report) {
    std::string out;
    auto line = [&out](const std::string& text) { out += text + "\n"; };
    const int n = request.variables;
    line("run: " + format_single(request.sample_count) + " samples of " +
         format_single(request.case_count) + " cases on " + format_single(request.variable_count) +
         " variables, " +
         (request.generator == generator_kind::philox
              ? philox_run_name(request)
              : "start time " + format_start_time(request.start_hundredths) + ", seed " +
                    std::to_string(request.seed)));
    if (n > 0) {
        line("matrix: " + matrix_kind_name(report.kind) + ", smallest eigenvalue " +
             significant(report.smallest_eigenvalue) + "; singular means within " +
             significant(report.tolerance) + " = " + std::to_string(n) +
             " x 2^-24 of 0, the rounding of the values to single");
        if (report.kind == matrix_kind::singular)
            line(
                "  whether a singular matrix's run ends is decided by the program's factor in "
                "single precision, as the outcome says");
    }
    if (report.run_ends) {
        line("outcome: reaches its end" +
             std::string(request.samples == 0 ? " at once, without a sample (0 samples)" : ""));
    } else {
        line("outcome: " + describe_stop(report));
    }
    if (!report.rooms.empty()) {
        line("pairs: the values each may take, the others fixed, for a positive definite matrix");
        for (const pair_room& room : report.rooms) {
            char text[160];
            const std::string pair = pair_name(room.i, room.j);
            // Without a room the other pairs already contradict one another, so changing this one
            // alone cannot mend the matrix.
            if (room.any) {
                std::snprintf(text, sizeof text, "  %-7s %10s   %s < r < %s", pair.c_str(),
                              format_single(room.value).c_str(), inward(room.low, true).c_str(),
                              inward(room.high, false).c_str());
            } else {
                std::snprintf(text, sizeof text, "  %-7s %10s   none, whatever its value",
                              pair.c_str(), format_single(room.value).c_str());
            }
            line(text);
        }
    }
    if (!report.plain_nearest_list.empty()) {
        line("nearest correlation matrix (Higham 2002): " + report.plain_nearest_list +
             " (singular: the program's factor may stop on it)");
    }
    if (report.has_nearest) {
        line("nearest correlation matrix with every eigenvalue at least " +
             significant(report.nearest_floor) +
             ", which the program's factor gets through, as --corr: " + report.nearest_list);
    }
    if (request.generator == generator_kind::philox) {
        line("generator: " + std::to_string(report.uniforms_per_sample) + " uniforms per sample, " +
             std::to_string(report.uniforms_in_run) + " in the run, from stream " +
             std::to_string(request.stream) + " of Philox4x64-10 under key " +
             std::to_string(request.key) +
             ", which holds 2^66 of them: the program's cycle limit of 2^24 does not apply");
        return out;
    }
    line("generator: " + std::to_string(report.uniforms_per_sample) + " uniforms per sample, " +
         std::to_string(report.uniforms_in_run) +
         " in the run, against a period of 2^24 = 16777216");
    if (report.first_repeating_sample > 0) {
        line("  from sample " + std::to_string(report.first_repeating_sample) +
             " on the stream repeats the draws of earlier samples");
    } else if (report.uniforms_per_sample > 0) {
        // The same formula as in check_run, here giving a sample beyond the run's last.
        line("  the stream does not come round within the run (it would from sample " +
             std::to_string(period / report.uniforms_per_sample + 1) + ")");
    }
    if (report.zero_draw > 0) {
        line("  the uniform of exactly 0 is draw " + std::to_string(report.zero_draw) +
             " (sample " + std::to_string(report.zero_sample) + ", case " +
             std::to_string(report.zero_case) + "), " +
             (report.zero_first_of_pair ? "the first of its pair: its logarithm stops the run"
                                        : "the second of its pair: an angle of 0, no stop"));
    }
    const cycle_segment& segment = report.segment;
    std::string place = "cycle: the run draws " + describe_positions(segment) + " of the 2^24";
    const long long inside = seed_words_inside(segment);
    // A run that draws no uniforms covers no stretch of the cycle that seeds could lie in.
    if (segment.uniforms > 0) place += "; " + describe_words_inside(segment);
    if (inside > 0) {
        place += ", whose runs share its uniforms:";
        for (std::uint16_t word : seed_words_inside(segment, 8)) {
            place += ' ';
            place += std::to_string(word);
        }
        // The list is asked for with a limit of 8 while inside holds the full count, so the dots
        // tell that there are more.
        if (inside > 8) place += " ...";
    }
    line(place);
    line("  the same seed, and so the same data, from every start between " +
         format_start_time(report.same_seed.first) + " and " +
         format_start_time(report.same_seed.last));
    return out;
}

}  // namespace kestrune::run
