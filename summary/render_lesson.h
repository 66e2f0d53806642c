// The lesson page: one self-contained HTML file, the page's own HTML, CSS and JavaScript (kept in
// summary/page/ and built into the program) with the lesson's numbers as JSON inside it.
#pragma once

#include <string>

#include "summary/lesson_data.h"

namespace kestrune::summary {

// The lesson's numbers as the page reads them: every figure it shows as the text the terminal
// writes, the geometry it draws as numbers.
std::string lesson_json(const lesson& page);

// The whole page.
std::string render_lesson_page(const lesson& page);

}  // namespace kestrune::summary
