// Each code defined once, in codes.def: its number, its name in the code,
// its severity, its SARIF rule name, the file that decides it, its title and
// its explanation. This header turns the table into the names (ZB_CASE is 1,
// "ZB001") and an array to look a code up in.
#pragma once

enum zb_severity { ZB_WARNING, ZB_NOTE };

// NOLINTBEGIN(cppcoreguidelines-macro-usage): the table is read row by row
enum zb_code {
#define ZB_CODE(number, name, severity, rule, decided_in, title, explanation) name = (number),
#include "codes.def"
#undef ZB_CODE
};

struct zb_code_info {
    const char* name;        // "ZB_CASE"
    const char* rule;        // SARIF's rule name, "LetterCaseDiffersFromDirective"
    const char* decided_in;  // the file of checker/analysis that gives it
    const char* title;
    const char* explanation;
    int number;
    zb_severity severity;
};

inline constexpr zb_code_info zb_codes[] = {
#define ZB_CODE(number, name, severity, rule, decided_in, title, explanation) \
    {#name, (rule), (decided_in), (title), (explanation), (number), (severity)},
#include "codes.def"
#undef ZB_CODE
};
// NOLINTEND(cppcoreguidelines-macro-usage)

inline constexpr int ZB_LAST_CODE = static_cast<int>(sizeof zb_codes / sizeof zb_codes[0]);
// Arrays indexed by code number (slot 0 unused) hold this many.
inline constexpr int ZB_CODE_SLOTS = ZB_LAST_CODE + 1;

constexpr bool zb_codes_numbered_in_order()
{
    for (int i = 0; i < ZB_LAST_CODE; ++i)
        if (zb_codes[i].number != i + 1)
            return false;
    return true;
}
static_assert(zb_codes_numbered_in_order(), "codes.def: the rows number the codes 1, 2, 3... in order");

// A code's row, or null for a number that is no code.
constexpr const zb_code_info* zb_code(int code)
{
    return code >= 1 && code <= ZB_LAST_CODE ? &zb_codes[code - 1] : nullptr;
}

// The one-line title and the longer explanation of a code; null pointers for
// a code that does not exist.
inline const char* zb_code_title(int code)
{
    return zb_code(code) ? zb_code(code)->title : nullptr;
}
inline const char* zb_code_explanation(int code)
{
    return zb_code(code) ? zb_code(code)->explanation : nullptr;
}
inline int zb_last_code()
{
    return ZB_LAST_CODE;
}
