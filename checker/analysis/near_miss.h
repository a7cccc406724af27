// The findings of near misses (near_miss_report.cpp): one function per
// code, and for each an inline wrapper that only counts a finding past the
// cap, without the frame that showing it needs.
#pragma once

#include <cstddef>

#include "internal.h"

namespace zbc {

// Selects only the wording of a misspelling finding: the edit is worked out before the switch on
// it, which has no default, so a value without a case there would add no finding.
enum class spelling { func_word, name, one_word, incomplete };

// The finding's length is from + n - at, so at must not lie past from + n or the unsigned
// subtraction wraps.
void report_case_shown(context* cx, const piece* pc, size_t at, size_t from, size_t n,
                       const char* directive, const char* fix, bool one_space);
void report_blanks_shown(context* cx, const piece* pc, size_t from, size_t n, const char* directive,
                         const char* fix, const char* where);
// The edit writes directive, while name only fills the message and goes unused for func_word.
void report_misspelt_shown(context* cx, const piece* pc, size_t at, size_t from, size_t n,
                           const char* directive, const char* name, const char* fix, spelling how);
// The excerpt drops blanks before the quote, but never below from + word, while the edit runs up
// to the quote: in Title   "x" (from 0, word 5, quote 8) it shows 5 bytes and replaces 8.
void report_no_equals_shown(context* cx, const piece* pc, size_t from, size_t word, size_t quote,
                            const char* directive, const char* fix, bool colon);

inline void report_case(context* cx, const piece* pc, size_t at, size_t from, size_t n,
                        const char* directive, const char* fix, bool one_space)
{
    // The code tested here must be the one report_case_shown adds.
    if (!counted(&cx->store, pc->sl, ZB_CASE))
        report_case_shown(cx, pc, at, from, n, directive, fix, one_space);
}

inline void report_blanks(context* cx, const piece* pc, size_t from, size_t n, const char* directive,
                          const char* fix, const char* where)
{
    if (!counted(&cx->store, pc->sl, ZB_BLANKS))
        report_blanks_shown(cx, pc, from, n, directive, fix, where);
}

inline void report_misspelt(context* cx, const piece* pc, size_t at, size_t from, size_t n,
                            const char* directive, const char* name, const char* fix, spelling how)
{
    if (!counted(&cx->store, pc->sl, ZB_MISSPELT))
        report_misspelt_shown(cx, pc, at, from, n, directive, name, fix, how);
}

inline void report_no_equals(context* cx, const piece* pc, size_t from, size_t word, size_t quote,
                             const char* directive, const char* fix, bool colon)
{
    if (!counted(&cx->store, pc->sl, ZB_NO_EQUALS))
        report_no_equals_shown(cx, pc, from, word, quote, directive, fix, colon);
}

}  // namespace zbc
