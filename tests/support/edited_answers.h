// Answers files that edit their entries with the entry line's keys, for the tests of the
// answers reader and for the runs of both programs on them. The control bytes are written as
// three-digit octal escapes, which end there, so that a digit may follow them.
#pragma once

#include <string>

namespace kestrune::testing {

// CR LF line ends; Left (29) and a 5 over the 3 of "0.3": 2 samples of 100 cases on 3
// variables, correlations 0.5, 0.3 and 0.2.
inline const std::string left_and_overwrite_answers =
    "x2\r\n3\r\n100\r\n0.3\0355\r\n0.3\r\n0.2\r\n";

// Every editing key of a redirected input: 2 samples of 10 cases on 3 variables, correlations
// 0.4, 0.25 and -0.1.
inline const std::string every_editing_key_answers =
    std::string("x") +         // the title screen's key
    "9\0132\r" +               // Home (11), a 2 over the 9
    "34\010\r" +               // Backspace (8)
    "0\035\0221\r" +           // Left (29), Ins (18), a 1 pushed in before the 0
    "0.9\035\035\005.4\r" +    // Left twice, Ctrl-E (5) deletes ".9"
    "x.25\002\0130\r" +        // Ctrl-B (2) to "25", Home, a 0 over the x
    "5\013\006\034\016\025" +  // Home, Ctrl-F (6), Right (28) adds a blank, End (14), Ctrl-U (21)
    "\0337\033\024\n" +        // Esc (27) on an empty line and after a 7, Ctrl-T (20), LF
    "\007\014\036\037\177" +   // BEL, 12, 30, 31 and DEL: refused with the bell
    "\t-.1\r";                 // Tab: 8 blanks before -.1

}  // namespace kestrune::testing
