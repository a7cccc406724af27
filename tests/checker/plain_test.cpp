// The short path for plain pieces (lines without quotes, marks or
// directives) must give what the full checks give. Each script is checked
// both ways and the two reports compared, finding by finding: a table of
// scripts at the path's edges, then every file under the folders named on
// the command line.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

#include "check.h"

namespace {

struct Case {
    std::string name;
    std::string bytes;
};

int g_failures = 0;

void fail(const std::string& name, const char* what, const std::string& detail)
{
    ++g_failures;
    fprintf(stderr, "FAIL %s: %s%s\n", name.c_str(), what, detail.c_str());
}

std::string finding(const zb_diagnostic* d)
{
    char out[512];
    snprintf(out, sizeof out, " (ZB%03d at %llu:%llu, \"%s\")", d->code, d->line, d->column, d->message);
    return out;
}

// The report of script with the plain path on or off.
void check_with(const std::string& bytes, int plain, zb_report* report)
{
    zb_checker* checker = zb_checker_new();
    if (checker == nullptr) {
        fprintf(stderr, "FAIL: no memory for a check\n");
        exit(1);
    }
    zb_checker_plain_pieces(checker, plain);
    zb_check_with(checker, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "plain.zb", 0,
                  report);
    zb_checker_free(checker);
}

void compare(const Case& c)
{
    zb_report fast;
    zb_report full;
    check_with(c.bytes, 1, &fast);
    check_with(c.bytes, 0, &full);
    if (memcmp(&fast.plan, &full.plan, sizeof fast.plan) != 0)
        fail(c.name, "the plans differ", "");
    if (fast.warnings != full.warnings || fast.omitted != full.omitted ||
        fast.suppressed != full.suppressed ||
        memcmp(fast.omitted_codes, full.omitted_codes, sizeof fast.omitted_codes) != 0)
        fail(c.name, "the counts differ", "");
    if (fast.count != full.count) {
        fail(c.name, "the number of findings differs", " (" + std::to_string(fast.count) + " against " +
                                                          std::to_string(full.count) + ")");
    } else {
        for (size_t i = 0; i < fast.count; ++i) {
            // Every field: each finding is filled from zero before it is kept.
            if (memcmp(&fast.diagnostics[i], &full.diagnostics[i], sizeof fast.diagnostics[i]) != 0) {
                fail(c.name, "a finding differs",
                     finding(&fast.diagnostics[i]) + finding(&full.diagnostics[i]));
                break;
            }
        }
    }
    zb_report_free(&fast);
    zb_report_free(&full);
}

std::string rep(const std::string& s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

void add_files(const std::string& dir, std::vector<Case>* cases)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        fail(dir, "cannot open the folder", "");
        return;
    }
    while (dirent* e = readdir(d)) {
        std::string path = dir + "/" + e->d_name;
        FILE* f = e->d_name[0] == '.' ? nullptr : fopen(path.c_str(), "rb");
        if (f == nullptr)
            continue;
        std::string bytes;
        char buffer[65536];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, got);
        fclose(f);
        cases->push_back({path, bytes});
    }
    closedir(d);
}

}  // namespace

int main(int argc, char** argv)
{
    // Near misses of "func ..." on plain lines, each beside what ends the
    // short path: every kind of byte it leaves to the full checks, the first
    // line, the 511-byte border, the line after, and the findings past the
    // 1000 shown.
    const std::string misses[] = {"func Console", "func  console", "fucn console", "func Window.new",
                                  "func adminlok", "Func console", "func consle", "func window new",
                                  "funcconsole", "func window", "func admin lock", "func window,new",
                                  "func\tconsole", "func console.", "  func Console  func consle"};
    std::vector<Case> cases;
    for (const std::string& m : misses) {
        cases.push_back({"alone: " + m, "func console\n" + m + "\n"});
        cases.push_back({"first line: " + m, m + "\r\n" + m + "\r\n"});
        cases.push_back({"after a window: " + m,
                         "func window.new Title = \"A\"\n" + m + "\nTitle = \"B\"\n"});
        cases.push_back({"before a split: " + m, "x\n" + m + " func\nconsole\n"});
        cases.push_back({"rem: " + m, "x\nrem " + m + "\n  Rem" + m + "\nremark " + m + "\n"});
        cases.push_back({"at 511: " + m, "x\n" + std::string(511 - m.size(), ' ') + m + "\nx\n"});
        cases.push_back({"past 511: " + m, "x\n" + std::string(509, ' ') + m + "\n" + m + "\n"});
        cases.push_back({"no line end: " + m, "x\n" + m});
        cases.push_back({"lone CR: " + m, "x\n" + m + "\r" + m + "\n"});
        cases.push_back({"past the cap: " + m,
                         rep(m + "\n", 1200) + m + " // zbcheck: ignore ZB001 ZB002 ZB003\n"});
        for (const char* other : {"\"", "z", "=", "/", "#", "-", ";", "'", ":", "\x01", "\xa0", "\xc2\xa0",
                                  "\xe3\x80\x80", "\x93", "\x7f"})
            cases.push_back({"beside " + std::string(other) + ": " + m,
                             "x\n" + m + other + "\n" + other + m + "\n" + m + " " + other + " " + m + "\n"});
    }
    cases.push_back({"window near miss, then its title",
                     "x\nfunc Window.new\nTitle = \"T\"\nwindow.text = \"t\"\n"});
    cases.push_back({"UTF-16", std::string("\xff\xfe" "f\0u\0n\0c\0 \0C\0\n\0", 16)});
    for (int i = 1; i < argc; ++i)
        add_files(argv[i], &cases);
    for (const Case& c : cases)
        compare(c);
    printf("%zu scripts checked both ways, %d differ\n", cases.size(), g_failures);
    return g_failures == 0 ? 0 : 1;
}
