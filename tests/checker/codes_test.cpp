// The table of codes (checker/analysis/codes.def) against what depends on it
// and cannot read it: docs/checks.md's list of codes, each heading
// "### ZBnnn: title" ("### ZBnnn (note): title" for a note) in the table's
// order and the sentence that names the notes; and each row's file, which
// must be where the code is given.
//   checker_codes_tests SOURCE_DIR

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "codes.h"

namespace {

// Raised only by fail(), which lets the checks carry on, so one run lists several faults. main()
// turns it into the exit status at the end.
int g_failures = 0;

void fail(const std::string& what)
{
    ++g_failures;
    fprintf(stderr, "FAIL: %s\n", what.c_str());
}

// Reads in binary so the bytes arrive unchanged. When the file cannot be opened, *out keeps its
// old contents; an empty file gives true and an empty string.
bool read_file(const std::string& path, std::string* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    char buffer[65536];
    size_t n = 0;
    out->clear();
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out->append(buffer, n);
    fclose(f);
    return true;
}

// Pads to three digits, so 7 becomes "ZB007". The searches below cut exactly five characters from
// the text to compare with this, so both must change together if the width does.
std::string code_id(int number)
{
    char id[8];
    (void)snprintf(id, sizeof id, "ZB%03d", number);
    return id;
}

struct heading {
    std::string id;
    bool note;
    std::string title;
};

// "### ZB001: title" or "### ZB016 (note): title", in the order of the text.
std::vector<heading> headings_of(const std::string& docs)
{
    std::vector<heading> found;
    size_t at = 0;
    // The pattern begins with a line end, so "### ZB" in the middle of a line is not taken for a
    // heading.
    while ((at = docs.find("\n### ZB", at)) != std::string::npos) {
        size_t end = docs.find('\n', at + 1);
        // The 5 skips the line end and "### ", so line starts at "ZB". On a last line without a
        // line end, end is npos: substr stops at the end of the text and the next find ends the
        // loop.
        std::string line = docs.substr(at + 5, end - at - 5);
        // Stays on the line end, not past it, because the next heading's pattern needs it when two
        // headings stand on adjacent lines.
        at = end;
        heading h;
        h.id = line.substr(0, 5);
        std::string rest = line.substr(5);
        h.note = rest.rfind(" (note): ", 0) == 0;
        const char* lead = h.note ? " (note): " : ": ";
        if (rest.rfind(lead, 0) != 0) {
            fail("docs/checks.md: a heading is neither \"### ZBnnn: \" nor \"### ZBnnn (note): \": " + line);
            continue;
        }
        h.title = rest.substr(strlen(lead));
        found.push_back(h);
    }
    return found;
}

void check_headings(const std::string& docs)
{
    std::vector<heading> found = headings_of(docs);
    size_t i = 0;
    for (const zb_code_info& code : zb_codes) {
        std::string id = code_id(code.number);
        bool note = code.severity == ZB_NOTE;
        // A mismatch leaves i where it is. With codes 1, 2, 3 and headings 1, 3, only ZB002 fails
        // and ZB003 still matches. A stray heading instead holds up every later code, and the last
        // loop then reports it and those behind it.
        if (i >= found.size() || found[i].id != id) {
            fail("docs/checks.md has no heading for " + id + " where the table's order puts it" +
                 (i < found.size() ? " (" + found[i].id + " stands there)" : ""));
            continue;
        }
        if (found[i].title != code.title)
            fail("docs/checks.md's " + id + " is titled \"" + found[i].title + "\", the table's \"" +
                 code.title + "\"");
        if (found[i].note != note)
            fail("docs/checks.md's " + id + (note ? " is not marked (note), the table's severity"
                                                  : " is marked (note), but the table makes it a warning"));
        ++i;
    }
    for (; i < found.size(); ++i)
        fail("docs/checks.md has a heading for " + found[i].id + ", past the table's codes or out of order");
}

// "Every code is a warning except ZB016 and ZB024, which are notes".
void check_notes_sentence(const std::string& docs)
{
    // Line ends become blanks in a copy, so the sentence is found even where the text wraps inside
    // it.
    std::string text = docs;
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    const char lead[] = "Every code is a warning except ";
    size_t from = text.find(lead);
    size_t to = from == std::string::npos ? from : text.find(", which are notes", from);
    if (to == std::string::npos) {
        fail("docs/checks.md: no sentence \"Every code is a warning except ..., which are notes\"");
        return;
    }
    std::set<std::string> named;
    // Stops at the sentence's end, and also when find gives npos, which is never below to. The set
    // drops order and repeats, so only membership is compared.
    for (size_t at = text.find("ZB", from); at < to; at = text.find("ZB", at + 2))
        named.insert(text.substr(at, 5));
    std::set<std::string> notes;
    for (const zb_code_info& code : zb_codes)
        if (code.severity == ZB_NOTE)
            notes.insert(code_id(code.number));
    if (named != notes) {
        std::string listed;
        for (const std::string& n : notes)
            listed += " " + n;
        fail("docs/checks.md's sentence on the notes names other codes than the table's notes:" + listed);
    }
}

bool identifier_byte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The row's file gives the code: it names it, as a whole word.
void check_rows(const std::string& source_dir)
{
    std::set<std::string> names, rules;
    for (const zb_code_info& code : zb_codes) {
        std::string id = code_id(code.number);
        // insert() gives false in second when the name was already there, so the later of two
        // equal rows is the one reported.
        if (!names.insert(code.name).second)
            fail(id + ": the name " + code.name + " is another code's too");
        if (!rules.insert(code.rule).second)
            fail(id + ": the SARIF rule name " + code.rule + " is another code's too");
        // An empty rule fails here, since its first byte is the NUL. Underscores are refused
        // separately in the loop because identifier_byte() accepts them.
        bool pascal = code.rule[0] >= 'A' && code.rule[0] <= 'Z';
        for (const char* p = code.rule; *p; ++p)
            pascal = pascal && identifier_byte(*p) && *p != '_';
        if (!pascal)
            fail(id + ": the SARIF rule name " + code.rule + " is not one Pascal-case word");
        std::string text;
        std::string path = source_dir + "/checker/analysis/" + code.decided_in;
        if (!read_file(path, &text)) {
            fail(id + ": the file that decides it, " + path + ", cannot be read");
            continue;
        }
        bool named = false;
        size_t n = strlen(code.name);
        // An occurrence counts only with no identifier byte on either side: ZB_A inside ZB_AB is
        // passed over and the search resumes one byte later. The tests against 0 and text.size()
        // come first to keep both indexes inside the text.
        for (size_t at = text.find(code.name); at != std::string::npos && !named; at = text.find(code.name, at + 1))
            named = (at == 0 || !identifier_byte(text[at - 1])) &&
                    (at + n == text.size() || !identifier_byte(text[at + n]));
        if (!named)
            fail(id + ": " + code.decided_in + ", the file the table says decides it, never names " + code.name);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: checker_codes_tests SOURCE_DIR\n");
        return 2;
    }
    std::string source_dir = argv[1];
    std::string docs;
    // Ends the run at once, since two of the three checks need this text.
    if (!read_file(source_dir + "/docs/checks.md", &docs)) {
        fail("cannot read docs/checks.md under " + source_dir);
        return 1;
    }
    check_headings(docs);
    check_notes_sentence(docs);
    check_rows(source_dir);
    // The last figure counts failures, not codes: one row can add several.
    printf("checker: %d codes against docs/checks.md and their files, %d wrong\n", ZB_LAST_CODE, g_failures);
    return g_failures == 0 ? 0 : 1;
}
