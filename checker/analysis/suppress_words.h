// The words of a silencing comment (suppress.h): the marker, the keywords
// and the bytes of keywords and codes, for the matcher (suppress.cpp) and
// the length of a comment (suppress_words.cpp).
#pragma once

#include <cstring>

#include "suppress.h"

namespace zbs {

inline constexpr char k_marker[] = "zbcheck:";

// The keywords after "zbcheck:", by their form (zb_silence_kind).
struct keyword {
    const char* word;
    int kind;
};
inline constexpr keyword k_keywords[] = {
    {"ignore", ZB_SILENCE_LINE},
    {"ignore-file", ZB_SILENCE_FILE},
    {"ignore-next-line", ZB_SILENCE_NEXT},
    {"ignore-start", ZB_SILENCE_START},
    {"ignore-end", ZB_SILENCE_END},
};

// The form of a keyword of length n; ZB_SILENCE_UNKNOWN for another word.
inline int kind_of(const char* word, size_t n)
{
    for (const keyword& k : k_keywords)
        if (strlen(k.word) == n && memcmp(k.word, word, n) == 0)
            return k.kind;
    return ZB_SILENCE_UNKNOWN;
}

inline bool code_start(unsigned char a, unsigned char b)
{
    return (a == 'z' || a == 'Z') && (b == 'b' || b == 'B');
}

inline bool blank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

inline bool alnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline bool keyword_byte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

}  // namespace zbs
