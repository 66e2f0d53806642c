#include "summary/lesson_data.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <limits>

#include "summary/exact_theory.h"
#include "summary/render_series.h"
#include "summary/render_terminal.h"
#include "summary/sample_fold.h"

namespace kestrune::summary {
namespace {

constexpr int page_curve_points = 200;
constexpr int series_points = 40;  // a correlation's law is tabulated anew at each of them
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The exact density over the range of the bins, on the scale they are of.
std::vector<std::pair<double, double>> density_curve(const statistic_summary& s,
                                                     const histogram& h) {
    std::vector<std::pair<double, double>> curve;
    if (!s.has_theory || h.point_masses || h.bins.empty()) return curve;
    const double low = h.bins.front().low;
    const double high = h.bins.back().high;
    for (int i = 0; i <= page_curve_points; ++i) {
        const double x = low + (high - low) * i / page_curve_points;
        const double d = density_on_scale(s, h.fisher_z, x);
        if (std::isfinite(d)) curve.emplace_back(x, d);
    }
    return curve;
}

const char* interval_name(statistic_kind kind) {
    switch (kind) {
        case statistic_kind::mean:
            return "t";
        case statistic_kind::sd:
            return "chi-square";
        case statistic_kind::correlation:
            break;
    }
    return "Fisher-z";
}

// The ends of one sample's 95 % interval for the population value, on the statistic's scale
// and, for a correlation, on z: the sets of population values whose test interval_covers
// passes. `sample_sd` is the same sample's sd of the variable, for a mean's t interval.
void interval_ends(const interval_rule& rule, double value, double sample_sd, double ends[4]) {
    ends[0] = ends[1] = ends[2] = ends[3] = nan;
    switch (rule.kind) {
        case statistic_kind::mean:
            ends[0] = value - rule.half_width * sample_sd;
            ends[1] = value + rule.half_width * sample_sd;
            return;
        case statistic_kind::sd:
            ends[0] = value * std::sqrt((rule.n - 1.0) / rule.high_chi);
            ends[1] = value * std::sqrt((rule.n - 1.0) / rule.low_chi);
            return;
        case statistic_kind::correlation:
            break;
    }
    if (!(std::fabs(value) < 1.0)) return;
    const double z = std::atanh(value);
    ends[2] = z - rule.half_width;
    ends[3] = z + rule.half_width;
    ends[0] = std::tanh(ends[2]);
    ends[1] = std::tanh(ends[3]);
}

// The density of the normal approximation whose counts the histogram has, over its range.
std::vector<std::pair<double, double>> normal_curve(const histogram& h) {
    std::vector<std::pair<double, double>> curve;
    if (!h.has_normal || h.bins.empty()) return curve;
    const boost::math::normal normal(h.normal_mean, h.normal_sd);
    const double low = h.bins.front().low;
    const double high = h.bins.back().high;
    for (int i = 0; i <= page_curve_points; ++i) {
        const double x = low + (high - low) * i / page_curve_points;
        curve.emplace_back(x, boost::math::pdf(normal, x));
    }
    return curve;
}

// The scale's histogram of every sample, and room for every sample's value and interval.
lesson_scale scale_of(const statistic_summary& s, histogram bins, std::size_t samples) {
    lesson_scale scale;
    scale.bins = std::move(bins);
    scale.curve = density_curve(s, scale.bins);
    if (scale.bins.fisher_z) scale.normal = normal_curve(scale.bins);
    scale.value.reserve(samples);
    scale.low.reserve(samples);
    scale.high.reserve(samples);
    return scale;
}

// What a scale has counted of the samples so far: per bin, and those with no bin (no z).
struct tally {
    std::vector<std::size_t> counts;
    std::size_t outside = 0;
};

// Statistic k of the run before its samples: its row of the table, its histograms and rule.
lesson_statistic start_statistic(const summary_result& result, std::size_t k,
                                 const sample_fold& fold, const std::vector<float>& values) {
    lesson_statistic l;
    l.summary = result.statistics[k];
    const statistic_figure& figure = result.figures[k];
    l.has_fit = figure.has_fit;
    l.fit = figure.fit;
    if (fold.ruled[k]) l.interval = interval_name(l.summary.id.kind);
    l.own = scale_of(l.summary, figure.bins, values.size());
    if (l.summary.id.kind == statistic_kind::correlation) {
        const exact_distribution* theory = l.summary.has_theory ? &l.summary.theory : nullptr;
        histogram z = make_z_histogram(values, theory);
        l.has_z = !z.bins.empty();
        if (l.has_z) l.z = scale_of(l.summary, std::move(z), values.size());
    }
    return l;
}

// One sample's value on a scale: counted, and kept with the ends of its interval.
void add_to_scale(lesson_scale& scale, tally& so_far, float value, double shown, double low,
                  double high) {
    const std::size_t b = bin_of(scale.bins, value);
    if (b < so_far.counts.size())
        ++so_far.counts[b];
    else
        ++so_far.outside;
    scale.value.push_back(shown);
    scale.low.push_back(low);
    scale.high.push_back(high);
}

// Statistic k of one sample (`sample`: every statistic of it, in the table's order).
void add_sample(lesson_statistic& l, tally& own, tally& z, const sample_fold& fold, std::size_t k,
                const float* sample) {
    const auto x = static_cast<double>(sample[k]);
    double ends[4] = {nan, nan, nan, nan};
    if (fold.ruled[k]) {
        // A mean's t interval takes the same sample's sd of its variable.
        const auto p = static_cast<std::size_t>(fold.variable_count);
        const double sd = k < p ? static_cast<double>(sample[p + k]) : 0.0;
        interval_ends(fold.rules[k], x, sd, ends);
        l.covers += interval_covers(fold.rules[k], x, sd) ? '1' : '0';
    }
    add_to_scale(l.own, own, sample[k], x, ends[0], ends[1]);
    if (l.has_z)
        add_to_scale(l.z, z, sample[k], std::fabs(x) < 1.0 ? std::atanh(x) : nan, ends[2], ends[3]);
}

// The figures and counts of a statistic after the samples so far.
void take_checkpoint(lesson_statistic& l, const tally& own, const tally& z,
                     const statistic_moments& moments) {
    statistic_summary running = l.summary;
    observe_moments(moments, running);
    l.running.push_back(std::move(running));
    l.covered.push_back(moments.covered);
    l.own.counts.push_back(own.counts);
    if (l.has_z) {
        l.z.counts.push_back(z.counts);
        l.z.outside.push_back(z.outside);
    }
}

std::string heading_of(const std::string& file, const sample_table& table,
                       const summary_result& result) {
    const std::string text = render_summary_table(file, table, result, true);
    return text.substr(0, text.find("\n\n"));
}

}  // namespace

std::vector<std::size_t> lesson_checkpoints(std::size_t samples) {
    std::vector<std::size_t> checkpoints;
    for (std::size_t decade = 1; decade <= samples; decade *= 10) {
        for (std::size_t k = 1; k <= 9 && k * decade <= samples; ++k)
            checkpoints.push_back(k * decade);
        if (decade > samples / 10) break;
    }
    if (samples > 0 && checkpoints.back() != samples) checkpoints.push_back(samples);
    return checkpoints;
}

lesson_run make_lesson_run(const std::string& file, const sample_table& table, std::size_t run,
                           const std::vector<double>& correlations) {
    lesson_run page;
    page.run = run;
    page.info = table.runs[table.kept_run];
    const std::size_t count = table.columns.size();
    const std::size_t samples = count ? table.columns[0].size() : 0;
    page.checkpoints = lesson_checkpoints(samples);

    summary_request wanted;
    for (std::size_t k = 0; k < count; ++k)
        wanted.chosen.push_back(k);
    wanted.every_figure = wanted.every_fit = true;
    const summary_result result = compute_summary(table, correlations, wanted);
    page.heading = heading_of(file, table, result);

    // The samples again, in the order and with the rules of the pass that read them: the
    // moments at the last checkpoint are the table's own.
    sample_table replay;
    replay.runs = {page.info};
    sample_fold fold;
    begin_fold(fold, replay, page.info, correlations, {});
    std::vector<tally> own(count), z(count);
    for (std::size_t k = 0; k < count; ++k) {
        page.statistics.push_back(start_statistic(result, k, fold, table.columns[k]));
        own[k].counts.assign(page.statistics[k].own.bins.bins.size(), 0);
        z[k].counts.assign(page.statistics[k].z.bins.bins.size(), 0);
    }
    std::vector<float> sample(count);
    std::size_t next = 0;  // the checkpoint to come
    for (std::size_t s = 0; s < samples; ++s) {
        for (std::size_t k = 0; k < count; ++k)
            sample[k] = table.columns[k][s];
        fold_sample(fold, replay, sample.data());
        for (std::size_t k = 0; k < count; ++k)
            add_sample(page.statistics[k], own[k], z[k], fold, k, sample.data());
        if (next < page.checkpoints.size() && s + 1 == page.checkpoints[next]) {
            for (std::size_t k = 0; k < count; ++k)
                take_checkpoint(page.statistics[k], own[k], z[k], replay.moments[k]);
            ++next;
        }
    }
    return page;
}

void add_lesson_series(lesson& page) {
    page.series.clear();
    if (page.runs.size() < 2) return;
    std::vector<std::string> names;
    for (const lesson_run& run : page.runs) {
        for (const lesson_statistic& l : run.statistics) {
            if (std::find(names.begin(), names.end(), l.summary.name) == names.end())
                names.push_back(l.summary.name);
        }
    }
    // Statistics of one law (the means of every variable, correlations of one value) share
    // their curve.
    struct made_curve {
        statistic_kind kind;
        double population;
        std::vector<double> sizes;
        std::vector<std::pair<double, double>> curve;
    };
    std::vector<made_curve> made;
    for (const std::string& name : names) {
        lesson_series series;
        series.rows.name = name;
        for (std::size_t i = 0; i < page.runs.size(); ++i) {
            const lesson_run& run = page.runs[i];
            for (const lesson_statistic& l : run.statistics) {
                if (l.summary.name != name) continue;
                series.rows.rows.push_back({run.run, run.info, l.summary});
                series.run_index.push_back(i);
            }
        }
        double n_low = std::numeric_limits<double>::max(), n_high = 0;
        for (const series_row& row : series.rows.rows) {
            n_low = std::min(n_low, row.info.case_count);
            n_high = std::max(n_high, row.info.case_count);
        }
        std::vector<double> sizes;
        for (int i = 0; i <= series_points && n_low > 0; ++i) {
            const double size = std::round(
                n_low * std::pow(n_high / n_low, static_cast<double>(i) / series_points));
            if (sizes.empty() || size > sizes.back()) sizes.push_back(size);
        }
        const statistic_summary& first = series.rows.rows.front().statistic;
        const bool one_law = std::all_of(
            series.rows.rows.begin(), series.rows.rows.end(), [&](const series_row& row) {
                return row.statistic.has_population && row.statistic.id.kind == first.id.kind &&
                       row.statistic.population == first.population;
            });
        const auto found = std::find_if(made.begin(), made.end(), [&](const made_curve& m) {
            return m.kind == first.id.kind && m.population == first.population && m.sizes == sizes;
        });
        if (one_law && found != made.end()) {
            series.curve = found->curve;
        } else if (one_law) {
            series.curve = exact_sd_curve(series.rows, sizes);
            made.push_back({first.id.kind, first.population, sizes, series.curve});
        }
        page.series.push_back(std::move(series));
    }
}

}  // namespace kestrune::summary
