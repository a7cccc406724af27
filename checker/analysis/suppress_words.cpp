// The words of silencing (suppress.h): codes by name, as comments, --ignore
// and the configuration write them, and a comment's length.
#include "suppress.h"

#include "suppress_words.h"

using namespace zbs;

// Letter case of the prefix is free, but exactly three digits must follow: "zb012" gives 12. A
// number without a title gives 0, like a malformed name.
int zb_code_named(const char* name, size_t length)
{
    if (length != 5 || (name[0] != 'Z' && name[0] != 'z') || (name[1] != 'B' && name[1] != 'b'))
        return 0;
    int code = 0;
    for (size_t i = 2; i < 5; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        code = code * 10 + (name[i] - '0');
    }
    return zb_code_title(code) != nullptr ? code : 0;
}

// Commas alone separate the names, so a blank, an empty text or a trailing comma fails. On failure
// out may hold codes already, without the closing 0.
int zb_parse_code_list(const char* text, int* out, int max, const char** bad)
{
    int n = 0;
    const char* p = text;
    for (;;) {
        const char* end = p;
        while (*end != '\0' && *end != ',')
            ++end;
        int code = zb_code_named(p, static_cast<size_t>(end - p));
        // One slot is kept for the closing 0: with max 4, a fourth code fails and bad points at
        // it.
        if (code == 0 || n >= max - 1) {
            *bad = p;
            return 0;
        }
        out[n++] = code;
        if (*end == '\0')
            break;
        p = end + 1;
    }
    out[n] = 0;
    return 1;
}

size_t zb_suppression_length(const unsigned char* p, size_t n, int* kind)
{
    size_t i = 0;
    auto word = [&](const char* w) {
        size_t k = strlen(w);
        if (n - i < k || memcmp(p + i, w, k) != 0)
            return false;
        i += k;
        return true;
    };
    auto blanks = [&]() {
        size_t from = i;
        while (i < n && blank(p[i]))
            ++i;
        return i > from;
    };
    auto name = [&]() {
        size_t from = i;
        while (i < n && alnum(p[i]))
            ++i;
        return i > from;
    };
    if (!word(k_marker))
        return 0;
    blanks();
    size_t from = i;
    while (i < n && keyword_byte(p[i]))
        ++i;
    int form = kind_of(reinterpret_cast<const char*>(p + from), i - from);
    // Set before the names are checked, so a caller can get a form together with length 0.
    if (kind != nullptr)
        *kind = form;
    if (form == ZB_SILENCE_END)
        return i;
    if (form == ZB_SILENCE_UNKNOWN || !blanks() || !name())
        return 0;
    // Moves only past a name, leaving out trailing blanks or a dangling comma: "zbcheck: ignore
    // ZB001, ZB002 why" gives 28.
    size_t end = i;
    for (;;) {
        bool spaced = blanks();
        if (i < n && p[i] == ',') {
            ++i;
            // Without a comma, only a word starting like a code continues the list; after one, any
            // name does.
            blanks();
        } else if (!spaced || i + 1 >= n || !code_start(p[i], p[i + 1])) {
            break;
        }
        if (!name())
            break;
        end = i;
    }
    return end;
}
