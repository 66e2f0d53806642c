// The three kinds of statistic a sample block reports; a leaf that the table, the theory and
// the renderers share without including one another.
#pragma once

namespace kestrune::summary {

enum class statistic_kind { mean, sd, correlation };

}  // namespace kestrune::summary
