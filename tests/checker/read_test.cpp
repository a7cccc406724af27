// The checker reads a script's raw bytes and emulates the Windows C
// runtime's text mode and the engine's fgets(512) lines (zb_next_line).
// This test holds the emulation against the real thing: each input is
// written in binary, read back with fopen(path, "r") and fgets(line, 512),
// as the engine reads a script, and every scanner line must match byte for
// byte, both as the checker reads a file (a binary stream, a chunk at a
// time) and as it reads memory. It means something only under Windows or
// Wine.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"

namespace {

const char k_path[] = "checker_read_test.tmp";

struct Case {
    const char* name;
    std::string bytes;
};

// The scanner lines of the file as the C runtime delivers them. fgets gives
// no length and a line may hold NUL bytes, so each line is read twice, into
// buffers filled with different bytes: the first index where they differ is
// one past the terminating NUL.
bool runtime_lines(std::vector<std::string>* lines)
{
    FILE* a = fopen(k_path, "r");
    FILE* b = fopen(k_path, "r");
    if (a == nullptr || b == nullptr) {
        if (a)
            fclose(a);
        if (b)
            fclose(b);
        return false;
    }
    char line_a[512];
    char line_b[512];
    for (;;) {
        memset(line_a, 0x55, sizeof line_a);
        memset(line_b, 0xaa, sizeof line_b);
        char* got_a = fgets(line_a, sizeof line_a, a);
        char* got_b = fgets(line_b, sizeof line_b, b);
        if (got_a == nullptr || got_b == nullptr)
            break;
        size_t end = 0;
        while (end < sizeof line_a && line_a[end] == line_b[end])
            ++end;
        lines->push_back(std::string(line_a, end > 0 ? end - 1 : 0));
    }
    fclose(a);
    fclose(b);
    return true;
}

// Every scanner line that the reader gives, to its end.
void read_lines(zb_reader* r, std::vector<std::string>* lines)
{
    static zb_scanner_line sl;
    while (zb_next_line(r, &sl))
        lines->push_back(std::string(sl.bytes, sl.length));
}

std::vector<std::string> emulated_lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    static zb_reader r;
    zb_reader_init(&r, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    read_lines(&r, &lines);
    return lines;
}

// The same, through the file opened in binary mode.
bool emulated_file_lines(std::vector<std::string>* lines)
{
    FILE* f = fopen(k_path, "rb");
    if (f == nullptr)
        return false;
    static zb_reader r;
    zb_reader_init_file(&r, f);
    read_lines(&r, lines);
    fclose(f);
    return r.read_error == 0;
}

std::string shown(const std::string& s)
{
    std::string out;
    char hex[8];
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out.size() > 120 ? out.substr(0, 120) + "..." : out;
}

std::string rep(char c, size_t n)
{
    return std::string(n, c);
}

// A deterministic mix of the bytes that text mode treats specially.
std::string mixed(unsigned seed, size_t length)
{
    static const char alphabet[] = "aaaaab\r\r\r\n\n\n\0\x1a \"";
    std::string s;
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        char c = alphabet[(x >> 16) % (sizeof alphabet - 1)];
        // Ctrl+Z ends everything; keep it rare so that most of the input counts.
        if (c == '\x1a' && (x >> 8) % 8 != 0)
            c = 'z';
        s += c;
    }
    return s;
}

}  // namespace

int main()
{
    using namespace std::string_literals;
    std::vector<Case> cases = {
        {"empty", ""},
        {"LF lines", "func console\nfunc window.new\n"},
        {"CR LF lines", "a\r\nb\r\n"},
        {"CR CR LF", "a\r\r\nb"},
        {"CR CR CR LF LF", "\r\r\r\n\n"},
        {"lone CR in a line", "a\rb\n"},
        {"CR at the end of the file", "abc\r"},
        {"CR alone", "\r"},
        {"CR before Ctrl+Z", "abc\r\x1a\ndef"},
        {"CR LF before Ctrl+Z", "abc\r\n\x1a"},
        {"Ctrl+Z first", "\x1a" "func console\n"},
        {"Ctrl+Z between CR and LF", "a\r\x1a\n"},
        {"text after Ctrl+Z", "a\n\x1a\nb\n"},
        {"NUL bytes", "a\0b\nc\0\0\n\0"s},
        {"NUL before CR LF", "a\0\r\nb"s},
        {"LF CR", "a\n\rb\n"},
        {"only line ends", "\n\n\r\n\n"},
        {"510 bytes then CR LF", rep('x', 510) + "\r\nnext\n"},
        {"511 bytes then CR LF", rep('x', 511) + "\r\nnext\n"},
        {"509 bytes then CR LF", rep('x', 509) + "\r\nnext\n"},
        {"511 bytes then LF", rep('x', 511) + "\nnext\n"},
        {"CR LF across the 511 border", rep('x', 510) + "\r\n"},
        {"lone CR at byte 511", rep('x', 510) + "\rabc\n"},
        {"1600-byte line", rep('y', 1600) + "\n"},
        {"CR-only line ends, long", [] {
             std::string s;
             for (int i = 0; i < 100; ++i)
                 s += "func console\r";
             return s;
         }()},
        {"CR LF across the 512-byte buffer border", rep('x', 511) + "\r\n" + rep('y', 10)},
        {"CR LF across 4096", rep('x', 4095) + "\r\n" + rep('y', 10) + "\n"},
        {"CR at 4096, then not LF", rep('x', 4095) + "\r" + "y\n"},
        {"CR LF across 4096 after lines", [] {
             std::string s;
             while (s.size() < 4000)
                 s += rep('a', 99) + "\r\n";
             return s + rep('b', 4095 - s.size()) + "\r\n" + "tail";
         }()},
        {"CR at 4096 at the end", rep('x', 4095) + "\r"},
        {"CR LF pairs around 8192", [] {
             std::string s;
             while (s.size() < 9000)
                 s += "ab\r\n";
             return s;
         }()},
        {"UTF-16 text", "\xff\xfe" "f\0u\0n\0c\0\r\0\n\0"s},
    };
    for (unsigned seed = 1; seed <= 60; ++seed)
        cases.push_back({"mixed bytes", mixed(seed, 100 + seed * 150)});

    int failures = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        FILE* f = fopen(k_path, "wb");
        if (f == nullptr || fwrite(c.bytes.data(), 1, c.bytes.size(), f) != c.bytes.size() ||
            fclose(f) != 0) {
            printf("case %zu (%s): cannot write %s\n", i, c.name, k_path);
            return 1;
        }
        std::vector<std::string> want;
        if (!runtime_lines(&want)) {
            printf("case %zu (%s): cannot read %s\n", i, c.name, k_path);
            return 1;
        }
        std::vector<std::string> from_file;
        if (!emulated_file_lines(&from_file)) {
            printf("case %zu (%s): the checker cannot read %s\n", i, c.name, k_path);
            return 1;
        }
        const std::vector<std::string> emulations[] = {emulated_lines(c.bytes), from_file};
        const char* const kinds[] = {"memory", "file"};
        for (int e = 0; e < 2; ++e) {
            const std::vector<std::string>& got = emulations[e];
            size_t n = want.size() > got.size() ? want.size() : got.size();
            for (size_t k = 0; k < n; ++k) {
                std::string w = k < want.size() ? want[k] : "(no line)";
                std::string g = k < got.size() ? got[k] : "(no line)";
                if (k >= want.size() || k >= got.size() || w != g) {
                    printf("FAIL case %zu (%s), scanner line %zu:\n  C runtime: \"%s\"\n  emulation (%s): \"%s\"\n",
                           i, c.name, k + 1, shown(w).c_str(), kinds[e], shown(g).c_str());
                    ++failures;
                    break;
                }
            }
        }
    }
    remove(k_path);
    printf("%zu inputs, %d differ from the C runtime's text mode\n", cases.size(), failures);
    return failures ? 1 : 0;
}
