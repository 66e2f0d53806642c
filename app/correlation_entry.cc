/*
 * Fills ws.corr as a symmetric matrix, either from values already at hand or by asking at the
 * console. Both functions visit the pairs through the same two counting loops, so an ordered list
 * of values lands in the cells that typed answers would.
 */
#include "app/correlation_entry.h"

#include "app/dialogue_bounds.h"
#include "app/working_storage.h"
#include "services/entry/number_input.h"
#include "services/output/print_statement.h"

namespace kestrune {

void store_correlation_matrix(float variable_count, const float pair_values[]) {
    int next = 0;
    for (float i : count_from(1.0f, variable_count)) {
        ws.corr(i, i) = 1.0f;
        for (float j : count_from(i + 1.0f, variable_count)) {
            // With 3 variables, pair_values[0], [1] and [2] go to (1,2), (1,3) and (2,3); the
            // caller must supply one in-range value per pair, as nothing is checked here.
            ws.corr(i, j) = pair_values[next++];
            ws.corr(j, i) = ws.corr(i, j);
        }
    }
}

void enter_correlation_matrix(float variable_count) {
    for (float i : count_from(1.0f, variable_count)) {
        ws.corr(i, i) = 1.0f;
        for (float j : count_from(i + 1.0f, variable_count)) {
            // A value outside [-1, 1] asks for the same pair again, text and all, on a new row.
            do {
                print_text("Population Correlation between X");
                print_number(i);
                print_text(" and  X");
                print_number(j);
                print_text(":  ");
                end_statement();
                ws.corr(i, j) = input_number("");
            } while (correlation_refused(ws.corr(i, j)));
            // Mirrored only after the loop accepts the value, so a refused entry never reaches (j,
            // i).
            ws.corr(j, i) = ws.corr(i, j);
        }
    }
}

}  // namespace kestrune
