/*
 * Reduces a run's samples, each an array with one float per statistic, to running power sums,
 * interval coverage counts and, where asked, stored columns. begin_fold settles the rules and
 * sizes the table, and fold_sample then takes one sample per call with the same sample_fold, whose
 * vectors share the table's statistic index. add_moments joins the sums of separate folds without
 * their values, and fold_columns replays stored columns through the same path.
 */
#include "summary/sample_fold.h"

namespace kestrune::summary {

void rule_fold(sample_fold& fold, const run_info& run, const std::vector<double>& correlations) {
    // The correlations are not compared here, so a fold must see the same list of them for as long
    // as it is reused.
    const bool same_rules = fold.ruled_for_run && fold.variable_count == run.variable_count &&
                            fold.case_count == run.case_count;
    fold.ruled_for_run = true;
    fold.variable_count = run.variable_count;
    fold.case_count = run.case_count;
    if (same_rules) return;
    const std::size_t count = statistic_count(run.variable_count);
    fold.ruled.assign(count, 0);
    fold.rules.assign(count, interval_rule{});
    for (std::size_t k = 0; k < count; ++k) {
        const statistic_kind kind = statistic_at(run.variable_count, k).kind;
        double population = 0;
        // A statistic without a known population value, or without a rule for its kind at this n,
        // stays unruled and gets no coverage.
        if (population_value(run.variable_count, k, correlations, population) &&
            interval_rule_exists(kind, run.case_count, population)) {
            fold.ruled[k] = 1;
            fold.rules[k] = make_interval_rule(kind, run.case_count, population);
        }
    }
}

std::vector<statistic_moments> empty_moments(const sample_fold& fold) {
    std::vector<statistic_moments> moments(fold.ruled.size());
    for (std::size_t k = 0; k < moments.size(); ++k)
        moments[k].has_coverage = fold.ruled[k] != 0;
    return moments;
}

void begin_fold(sample_fold& fold, sample_table& table, const run_info& run,
                const std::vector<double>& correlations, const std::vector<char>& kept) {
    rule_fold(fold, run, correlations);
    const std::size_t count = statistic_count(run.variable_count);
    fold.kept = kept;
    // A short or empty list means that the remaining statistics are not kept.
    fold.kept.resize(count, 0);
    table.moments = empty_moments(fold);
    table.columns.assign(count, {});
}

void fold_moments(const sample_fold& fold, std::vector<statistic_moments>& moments,
                  const float* values) {
    const auto p = static_cast<std::size_t>(fold.variable_count);
    for (std::size_t k = 0; k < moments.size(); ++k) {
        statistic_moments& m = moments[k];
        const auto x = static_cast<double>(values[k]);
        // The values 5, 7, 6 give a shift of 5 and d of 0, 2, 1: sum 3 and squares 5, hence a mean
        // of 5 + 3/3 = 6.
        if (m.count == 0) m.shift = x;
        ++m.count;
        const double d = x - m.shift;
        m.sum += d;
        const double d2 = d * d;
        m.squares += d2;
        m.cubes += d2 * d;
        m.fourths += d2 * d2;
        if (fold.ruled[k]) {
            // A mean's t interval takes the same sample's standard deviation of its variable.
            const double sd = k < p ? static_cast<double>(values[p + k]) : 0.0;
            if (interval_covers(fold.rules[k], x, sd)) ++m.covered;
        }
    }
}

void fold_sample(const sample_fold& fold, sample_table& table, const float* values) {
    fold_moments(fold, table.moments, values);
    for (std::size_t k = 0; k < table.moments.size(); ++k) {
        if (fold.kept[k]) table.columns[k].push_back(values[k]);
    }
}

void add_moments(statistic_moments& whole, const statistic_moments& part) {
    if (part.count == 0) return;
    // Copying also takes over the shift and has_coverage; the default false of an empty whole
    // would otherwise switch coverage off for good.
    if (whole.count == 0) {
        whole = part;
        return;
    }
    // With c the shift of `part` less that of `whole`, a value's d becomes d + c; the sums of
    // its powers follow by the binomial theorem.
    const double c = part.shift - whole.shift;
    const auto n = static_cast<double>(part.count);
    const double s1 = part.sum, s2 = part.squares, s3 = part.cubes, s4 = part.fourths;
    // Example: 5, 7 (shift 5, sum 2) joined by 10, 11 (shift 10, sum 1) has c = 5, so the sum
    // grows by 1 + 2 * 5 to 13, which is 0 + 2 + 5 + 6.
    whole.sum += s1 + n * c;
    whole.squares += s2 + 2 * c * s1 + n * c * c;
    whole.cubes += s3 + 3 * c * s2 + 3 * c * c * s1 + n * c * c * c;
    whole.fourths += s4 + 4 * c * s3 + 6 * c * c * s2 + 4 * c * c * c * s1 + n * c * c * c * c;
    whole.count += part.count;
    whole.has_coverage = whole.has_coverage && part.has_coverage;
    whole.covered += part.covered;
}

void fold_columns(sample_table& table, const std::vector<double>& correlations) {
    if (table.runs.empty()) return;
    // Moved out first because begin_fold empties the table's columns; they go back unchanged after
    // the pass.
    std::vector<std::vector<float>> columns = std::move(table.columns);
    const run_info& run = table.runs[table.kept_run];
    sample_fold fold;
    begin_fold(fold, table, run, correlations, {});
    std::vector<float> sample(columns.size());
    // The first column sets the number of samples, so every column must be at least that long.
    const std::size_t samples = columns.empty() ? 0 : columns[0].size();
    for (std::size_t s = 0; s < samples; ++s) {
        for (std::size_t k = 0; k < columns.size(); ++k)
            sample[k] = columns[k][s];
        fold_sample(fold, table, sample.data());
    }
    table.columns = std::move(columns);
}

}  // namespace kestrune::summary
