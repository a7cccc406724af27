// SARIF's locations (sarif_where.h). Columns are UTF-16 code units of the
// line read as UTF-8 when it is well-formed UTF-8, else as Windows-1252 (one
// unit a byte); each line is read again from the file as a stream, so that
// a line of any length costs no memory.
#include "sarif_where.h"

#include <cstring>

#include "unicode.h"

using json = nlohmann::json;

namespace sarif {

namespace {

std::string g_root;

// --- Where a file stands -----------------------------------------------------


std::string slashes(const char* path)
{
    std::string out = path;
#ifdef _WIN32
    for (char& c : out)
        if (c == '\\')
            c = '/';
#endif
    return out;
}

bool absolute(const std::string& p)
{
#ifdef _WIN32
    bool drive = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
                 p[1] == ':' && p[2] == '/';
    return drive || (!p.empty() && p[0] == '/');
#else
    return !p.empty() && p[0] == '/';
#endif
}

bool same_prefix(const std::string& p, const std::string& root)
{
    if (root.empty() || p.size() <= root.size() || p[root.size()] != '/')
        return false;
    for (size_t i = 0; i < root.size(); ++i) {
        char a = p[i], b = root[i];
#ifdef _WIN32
        a = a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a;
        b = b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b;
#endif
        if (a != b)
            return false;
    }
    return true;
}

// A path's bytes percent-encoded where a URI may not hold them; a ":" too,
// which in a relative reference's first segment would read as a scheme.
std::string encoded(const std::string& path, bool keep_colon)
{
    std::string uri;
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            strchr("-._~/!$&'()*+,;=@", c) != nullptr || (c == ':' && keep_colon))
            uri += static_cast<char>(c);
        else {
            char hex[4];
            (void)snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

// Whether a relative path climbs out of the folder it is relative to.
bool climbs_out(const std::string& p)
{
    long depth = 0;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos)
            end = p.size();
        std::string part = p.substr(start, end - start);
        if (part == "..")
            --depth;
        else if (!part.empty() && part != ".")
            ++depth;
        if (depth < 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::string g_outside_said;  // the paths already said to be outside the root, NUL-separated

// A file's artifactLocation: relative to SRCROOT, the folder the run started
// in; an absolute path outside it as a file: URI with no base (a base is
// for relative references only), which a scanning service cannot map to
// the repository: said in a notification, once a file.
}  // namespace

json artifact_location(const char* path, json* notifications)
{
    std::string p = slashes(path);
    while (p.compare(0, 2, "./") == 0)
        p.erase(0, 2);
    if (absolute(p) && same_prefix(p, g_root))
        p.erase(0, g_root.size() + 1);
    if (!absolute(p)) {
        if (climbs_out(p) && g_outside_said.find(p + '\0') == std::string::npos) {
            g_outside_said += p + '\0';
            std::string text = p + " is outside the folder zbcheck was run in (SRCROOT): code scanning cannot place its results";
            notifications->push_back({{"level", "warning"}, {"message", {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(text.data()), text.size())}}}});
        }
        return {{"uri", encoded(p, false)}, {"uriBaseId", "SRCROOT"}};
    }
    if (g_outside_said.find(p + '\0') == std::string::npos) {
        g_outside_said += p + '\0';
        std::string text = p + " is outside the folder zbcheck was run in (SRCROOT): code scanning cannot place its results";
        notifications->push_back({{"level", "warning"}, {"message", {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(text.data()), text.size())}}}});
    }
    std::string uri = "file://";
    if (p.compare(0, 2, "//") == 0)  // \\server\share: the server is the authority
        return {{"uri", uri + encoded(p.substr(2), true)}};
    if (p[0] != '/')
        uri += '/';
    return {{"uri", uri + encoded(p, true)}};
}

namespace {

// --- Where a finding stands ---------------------------------------------------

// One physical line read again from the file, streamed: whether it is
// well-formed UTF-8 and its length are found once a line; the UTF-16 units
// up to a byte are counted on from the last one asked for.
struct line_cursor {
    FILE* file = nullptr;
    zb_u64 start = ~0ull;  // raw offset of the line's first byte
    zb_u64 length = 0;     // without its line end
    bool utf8 = true;
    zb_u64 at = 0, units = 0;  // a byte of the line and the units before it
};

line_cursor g_line;

bool seek(FILE* f, zb_u64 offset)
{
    // fseek takes a long, 32 bits on Windows: a line past 2 GiB is taken from
    // the excerpt instead.
    return offset <= 0x7fffffffu && fseek(f, static_cast<long>(offset), SEEK_SET) == 0;
}

bool open_line(FILE* f, zb_u64 start)
{
    if (g_line.file == f && g_line.start == start)
        return true;
    g_line = line_cursor();
    if (!seek(f, start))
        return false;
    // The length, and whether the bytes are UTF-8, a sequence at a time.
    unsigned char tail[4];
    size_t held = 0, want = 0;
    zb_u64 length = 0;
    bool utf8 = true;
    int c = 0;
    while ((c = getc(f)) != EOF && c != '\n') {
        ++length;
        if (!utf8)
            continue;
        if (held == 0) {
            want = zbt::utf8_lead_length(static_cast<unsigned>(c));
            if (want == 0) {
                utf8 = false;
                continue;
            }
        }
        tail[held++] = static_cast<unsigned char>(c);
        if (held == want) {
            utf8 = zbt::utf8_length(tail, want) == want;
            held = 0;
        }
    }
    if (held != 0)
        utf8 = false;
    if (c == '\n' && length > 0) {
        // A CR before the LF ends the line with it.
        if (seek(f, start + length - 1) && getc(f) == '\r')
            --length;
    }
    g_line.file = f;
    g_line.start = start;
    g_line.length = length;
    g_line.utf8 = utf8;
    return true;
}

// UTF-16 units of the line's first n bytes.
zb_u64 units_to(zb_u64 n)
{
    if (!g_line.utf8)
        return n;
    if (n < g_line.at) {
        g_line.at = 0;
        g_line.units = 0;
    }
    if (!seek(g_line.file, g_line.start + g_line.at))
        return n;
    for (; g_line.at < n; ++g_line.at) {
        int c = getc(g_line.file);
        if (c == EOF)
            break;
        g_line.units += zbt::utf16_units_at_byte(static_cast<unsigned>(c));
    }
    return g_line.units;
}

// The line's bytes [from, to) as Unicode (at most a few hundred).
std::string text_of(zb_u64 from, zb_u64 to)
{
    std::string bytes;
    if (!seek(g_line.file, g_line.start + from))
        return bytes;
    for (zb_u64 i = from; i < to; ++i) {
        int c = getc(g_line.file);
        if (c == EOF)
            break;
        bytes += static_cast<char>(c);
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return g_line.utf8 ? bytes : zbt::as_unicode(p, bytes.size());
}

// Bounded windows, whatever the line's length: the bytes concerned as the
// snippet up to this many, and this many around them as the context.
const zb_u64 k_snippet = 256, k_context = 100;


// The start of the character at byte i of a UTF-8 line, or i.
zb_u64 character_start(zb_u64 i)
{
    if (!g_line.utf8 || i == 0 || i >= g_line.length)
        return i;
    for (int back = 0; back < 3 && i > 0; ++back) {
        if (!seek(g_line.file, g_line.start + i))
            break;
        int c = getc(g_line.file);
        if ((c & 0xc0) != 0x80)
            break;
        --i;
    }
    return i;
}

// The end of the character that byte i - 1 of a UTF-8 line is part of.
zb_u64 character_end(zb_u64 i)
{
    if (!g_line.utf8 || !seek(g_line.file, g_line.start + i))
        return i;
    for (int ahead = 0; ahead < 3 && i < g_line.length; ++ahead, ++i)
        if ((getc(g_line.file) & 0xc0) != 0x80)
            break;
    return i;
}

}  // namespace

void forget_file()
{
    g_line = line_cursor();
}

span locate(const zb_diagnostic* d, FILE* reread, zb_u64 from_column, zb_u64 length)
{
    span s;
    zb_u64 before = from_column - 1;
    zb_u64 line_start = d->raw_at - (d->column - 1);
    if (reread != nullptr && open_line(reread, line_start) && g_line.length >= before + length) {
        // A region never splits a character: bytes concerned that begin or
        // end inside one (a string cut by the engine, ZB009) take it whole.
        zb_u64 end = character_end(before + length);
        before = character_start(before);
        length = end - before;
        s.start = 1 + units_to(before);
        s.end = 1 + units_to(before + length);
        if (length <= k_snippet)
            s.snippet = text_of(before, before + length);
        zb_u64 cs = character_start(before > k_context ? before - k_context : 0);
        zb_u64 ce = character_start(before + length + k_context < g_line.length ? before + length + k_context : g_line.length);
        s.context_whole = cs == 0 && ce == g_line.length;
        if (ce - cs <= 2 * k_context + k_snippet) {
            s.context_start = 1 + units_to(cs);
            s.context_end = 1 + units_to(ce);
            s.context = text_of(cs, ce);
        }
        return s;
    }
    if (!d->cut_before && !d->cut_after && d->excerpt_length >= before + length) {
        // Standard input: the excerpt holds the whole line.
        const unsigned char* p = d->excerpt;
        bool utf8 = zbt::is_utf8(p, d->excerpt_length);
        s.start = 1 + zbt::utf16_units(p, static_cast<size_t>(before), utf8);
        s.end = s.start + zbt::utf16_units(p + before, static_cast<size_t>(length), utf8);
        std::string bytes(reinterpret_cast<const char*>(p), d->excerpt_length);
        s.snippet = utf8 ? bytes.substr(static_cast<size_t>(before), static_cast<size_t>(length))
                         : zbt::as_unicode(p + before, static_cast<size_t>(length));
        s.context = utf8 ? bytes : zbt::as_unicode(p, bytes.size());
        s.context_whole = true;
        return s;
    }
    s.start = from_column;  // a byte a unit
    s.end = from_column + length;
    return s;
}

void set_root(const char* folder)
{
    g_root = slashes(folder);
    while (g_root.size() > 1 && g_root.back() == '/')
        g_root.pop_back();
}

}  // namespace sarif
