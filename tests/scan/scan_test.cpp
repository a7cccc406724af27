// Unit tests of the directive scanner. Each script is written byte for byte
// to a file and read back with fopen(path, "r"), as the engine reads it, so
// the Windows C runtime's text mode (CR LF to LF, Ctrl+Z ends the input)
// takes part: these tests mean something only under Windows or Wine.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan.h"

using namespace std::string_literals;

namespace {

// --- Helpers -------------------------------------------------------------

// The relaunch predicate: counts how often the scanner asks, answers as set.
int g_asked;
int g_answer;

int relaunch_predicate()
{
    ++g_asked;
    return g_answer;
}

void reset_scan_result()
{
    memset(g_window_title, 0, sizeof g_window_title);
    strcpy(g_window_title, "Zembra App");
    memset(g_window_text, 0, sizeof g_window_text);
    g_use_console = 0;
    g_use_window = 0;
    g_asked = 0;
    g_answer = 0;
}

struct Result {
    int console;
    int window;
    std::string title;
    std::string text;
};

bool operator==(const Result& a, const Result& b)
{
    return a.console == b.console && a.window == b.window && a.title == b.title &&
           a.text == b.text;
}

std::string escaped(const std::string& bytes)
{
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

void PrintTo(const Result& r, std::ostream* os)
{
    *os << "{console " << r.console << ", window " << r.window << ", title \""
        << escaped(r.title) << "\", text \"" << escaped(r.text) << "\"}";
}

const Result kInitial = {0, 0, "Zembra App", ""};

// The scan result as it stands. Fails the test when an array has lost its
// terminator, which would make the strings below read past it.
Result scan_result()
{
    EXPECT_LT(strnlen(g_window_title, sizeof g_window_title), sizeof g_window_title);
    EXPECT_LT(strnlen(g_window_text, sizeof g_window_text), sizeof g_window_text);
    return {g_use_console, g_use_window,
            std::string(g_window_title, strnlen(g_window_title, sizeof g_window_title)),
            std::string(g_window_text, strnlen(g_window_text, sizeof g_window_text))};
}

std::string with_crlf(const std::string& lf)
{
    std::string out;
    for (char c : lf) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// n bytes that hold no quote, no NUL and no line end.
std::string filler(size_t n)
{
    return std::string(n, 'x');
}

// n bytes in a pattern that shows where a cut fell: "0123456789ABC...".
std::string pattern(size_t n)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += digits[i % (sizeof digits - 1)];
    return out;
}

// Writes text over base so that it starts at byte position (counted from 1).
std::string put_at(std::string base, size_t position, const std::string& text)
{
    base.replace(position - 1, text.size(), text);
    return base;
}

std::string temp_file_name()
{
    char dir[MAX_PATH];
    char name[MAX_PATH];
    DWORD length = GetTempPathA(sizeof dir, dir);
    if (length == 0 || length >= sizeof dir || GetTempFileNameA(dir, "zbs", 0, name) == 0) {
        ADD_FAILURE() << "no temporary file name";
        return "";
    }
    return name;
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override { reset_scan_result(); }

    void TearDown() override
    {
        for (const std::string& path : files_)
            remove(path.c_str());
    }

    // Scans an existing file, opened as the engine opens it.
    scan_outcome scan_path(const std::string& path, int answer)
    {
        g_answer = answer;
        FILE* script = fopen(path.c_str(), "r");
        if (script == nullptr) {
            ADD_FAILURE() << "cannot open " << path;
            return SCAN_COMPLETE;
        }
        scan_outcome outcome = scan_script(script, relaunch_predicate);
        fclose(script);
        return outcome;
    }

    // Writes the bytes unchanged (binary) and scans them.
    scan_outcome scan(const std::string& bytes, int answer = 0)
    {
        std::string path = temp_file_name();
        files_.push_back(path);
        FILE* out = fopen(path.c_str(), "wb");
        if (out == nullptr) {
            ADD_FAILURE() << "cannot create " << path;
            return SCAN_COMPLETE;
        }
        size_t written = fwrite(bytes.data(), 1, bytes.size(), out);
        EXPECT_EQ(fclose(out), 0);
        EXPECT_EQ(written, bytes.size());
        return scan_path(path, answer);
    }

    std::vector<std::string> files_;
};

// --- The scan result, with LF and with CR LF line ends -------------------

struct ScriptCase {
    const char* name;
    std::string script;  // written with LF, and again with every LF as CR LF
    Result expected;
};

void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string k300 = pattern(300);

const ScriptCase kScriptCases[] = {
    {"empty_file", "", kInitial},
    {"no_directive", "print \"hello\"\nTitle = \"x\"\n", kInitial},
    {"console", "rem first\nfunc console\n", {1, 0, "Zembra App", ""}},
    {"window_title_and_text",
     "func window.new Title = \"My App\"\nwindow.text = \"Hello, world\"\n",
     {0, 1, "My App", "Hello, world"}},
    {"last_line_without_line_end", "func console\nwindow.text = \"end\"",
     {1, 0, "Zembra App", "end"}},
    {"all_on_one_line",
     "func console func window.new Title = \"Both\" window.text = \"Other\"\n",
     {1, 1, "Both", "Both"}},
    {"title_keyword_before_directive", "Title = \"First\" func window.new\n",
     {0, 1, "First", ""}},
    {"quoted_string_before_title", "say \"Early\" func window.new Title = \"Late\"\n",
     {0, 1, "Early", ""}},
    {"title_without_quote", "func window.new Title = Plain\n", {0, 1, "", ""}},
    {"title_with_one_quote", "func window.new Title = \"Open\n", {0, 1, "", ""}},
    {"window_without_title_keeps_caption", "func window.new \"Caption?\"\n",
     {0, 1, "Zembra App", ""}},
    {"title_needs_window_directive", "Title = \"Alone\"\n", kInitial},
    {"text_without_window", "window.text = \"Only text\"\n", {0, 0, "Zembra App", "Only text"}},
    {"last_write_wins",
     "func window.new Title = \"One\"\nwindow.text = \"A\"\n"
     "func window.new Title = \"Two\"\nwindow.text = \"B\"\n",
     {0, 1, "Two", "B"}},
    {"unpaired_quotes_empty_earlier_strings",
     "func window.new Title = \"One\"\nwindow.text = \"A\"\n"
     "func window.new Title = none\nwindow.text = \"unclosed\n",
     {0, 1, "", ""}},
    {"lines_without_directive_keep_strings",
     "func window.new Title = \"T\"\nwindow.text = \"A\"\n"
     "func window.new \"B\"\n\"C\" Title = \"D\"\nwindow.text \"E\"\n",
     {0, 1, "T", "A"}},
    {"directives_inside_words_and_strings",
     "print(\"func window.new\") // Title = later\nxxfunc consolexx\n",
     {1, 1, "func window.new", ""}},
    {"title_variants", "func window.new Title= \"X\"\nfunc window.new Title  = \"Y\"\n"
                       "func window.new title = \"Z\"\n",
     {0, 1, "Zembra App", ""}},
    {"console_variants", "func  console\nFunc console\nfunc Console\nfunc\tconsole\nfuncconsole\n",
     kInitial},
    {"window_variants",
     "func window.New Title = \"a\"\nfunc windownew Title = \"b\"\n"
     "func  window.new Title = \"c\"\nFunc window.new Title = \"d\"\n",
     kInitial},
    {"text_variants",
     "window.Text = \"a\"\nwindow.text= \"b\"\nwindow.text  = \"c\"\nWindow.text = \"d\"\n",
     kInitial},
    {"backslash_before_quote", "window.text = \"C:\\dir\\\" rest\"\n",
     {0, 0, "Zembra App", "C:\\dir\\"}},
    {"backslash_n_is_not_decoded", "window.text = \"a\\nb\"\n", {0, 0, "Zembra App", "a\\nb"}},
    {"adjacent_quotes", "window.text = \"\"Full\"\"\n", {0, 0, "Zembra App", ""}},
    {"string_of_300_bytes",
     "func window.new Title = \"" + k300 + "\"\nwindow.text = \"" + k300 + "\"\n",
     {0, 1, k300.substr(0, 255), k300.substr(0, 255)}},
    {"lone_cr_is_an_ordinary_byte", "window.text = \"a\rb\"\n", {0, 0, "Zembra App", "a\rb"}},
    {"nul_hides_rest_of_line",
     "plain\0func console\nfunc window.new Title = \"A\"\0 window.text = \"B\"\n"s,
     {0, 1, "A", ""}},
    {"nul_hides_closing_quote", "window.text = \"keep\"\nwindow.text = \"ab\0cd\"\n"s,
     {0, 0, "Zembra App", ""}},
    {"ctrl_z_ends_input",
     "func console\n\x1a"
     "func window.new\nwindow.text = \"after\"\n",
     {1, 0, "Zembra App", ""}},
    {"ctrl_z_inside_quoted_string",
     "window.text = \"keep\"\nwindow.text = \"ab\x1a"
     "cd\"\n",
     {0, 0, "Zembra App", ""}},
    {"ctrl_z_first_byte",
     "\x1a"
     "func console\n",
     kInitial},
};

enum LineEnd { kLf, kCrLf };

class ScriptTable : public ScanTest,
                    public ::testing::WithParamInterface<std::tuple<ScriptCase, LineEnd>> {};

TEST_P(ScriptTable, ScanResult)
{
    const ScriptCase& c = std::get<0>(GetParam());
    std::string bytes = std::get<1>(GetParam()) == kCrLf ? with_crlf(c.script) : c.script;
    // "func adminlock" stands on no first line here: the predicate must not be asked.
    EXPECT_EQ(scan(bytes, 1), SCAN_COMPLETE);
    EXPECT_EQ(g_asked, 0);
    EXPECT_EQ(scan_result(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTable,
    ::testing::Combine(::testing::ValuesIn(kScriptCases), ::testing::Values(kLf, kCrLf)),
    [](const ::testing::TestParamInfo<ScriptTable::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == kCrLf ? "_crlf" : "_lf");
    });

// --- Scanner lines: 511-byte pieces of long lines ------------------------

struct BorderCase {
    const char* name;
    size_t position;  // where "func console" starts in a 600-byte line, from 1
    int found;
};

void PrintTo(const BorderCase& c, std::ostream* os)
{
    *os << c.name;
}

// The first scanner line holds bytes 1 to 511, the second 512 to 600 and
// the LF; "func console" is 12 bytes long.
const BorderCase kBorderCases[] = {
    {"starts_at_1", 1, 1},
    {"ends_at_511", 500, 1},
    {"ends_at_512", 501, 0},
    {"starts_at_505", 505, 0},
    {"starts_at_511", 511, 0},
    {"starts_at_512", 512, 1},
    {"starts_at_521", 521, 1},
    {"ends_at_600", 589, 1},
};

class LongLineBorder : public ScanTest, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(LongLineBorder, DirectiveFoundOnlyWithinOnePiece)
{
    const BorderCase& c = GetParam();
    std::string line = put_at(filler(600), c.position, "func console");
    ASSERT_EQ(line.size(), 600u);
    // The next line of the file is scanned as usual, whatever the long one did.
    EXPECT_EQ(scan(line + "\nfunc window.new\n"), SCAN_COMPLETE);
    EXPECT_EQ(g_use_console, c.found);
    EXPECT_EQ(g_use_window, 1);
}

INSTANTIATE_TEST_SUITE_P(Positions, LongLineBorder, ::testing::ValuesIn(kBorderCases),
                         [](const ::testing::TestParamInfo<BorderCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ScanTest, EachPieceOfALongLineHasItsOwnFirstQuotedString)
{
    std::string line = put_at(filler(600), 1, "window.text = \"one\"");
    line = put_at(line, 530, "window.text = \"two\"");
    EXPECT_EQ(scan(line + "\n"), SCAN_COMPLETE);
    EXPECT_EQ(scan_result(), (Result{0, 0, "Zembra App", "two"}));

    // A quote pair in the first piece does not serve a directive in the second.
    reset_scan_result();
    line = put_at(filler(600), 1, "\"one\"");
    line = put_at(line, 530, "func window.new Title =");
    EXPECT_EQ(scan(line + "\n"), SCAN_COMPLETE);
    EXPECT_EQ(scan_result(), (Result{0, 1, "", ""}));
}

// A line of exactly 511 bytes before its LF fills the first scanner line to
// the last byte; the LF follows as a scanner line of its own.
TEST_F(ScanTest, LineOf511BytesIsOneScannerLinePlusItsLineEnd)
{
    const std::string tail = "func console window.text = \"ok\"";
    std::string line = filler(511 - tail.size()) + tail;
    ASSERT_EQ(line.size(), 511u);
    // The closing quote is byte 511: a scanner line one byte shorter would
    // cut the pair and empty the text.
    EXPECT_EQ(scan(line + "\nfunc window.new Title = \"Next\"\n", 1), SCAN_COMPLETE);
    EXPECT_EQ(g_asked, 0);
    EXPECT_EQ(scan_result(), (Result{1, 1, "Next", "ok"}));
}

TEST_F(ScanTest, LineOf511BytesPushesTheSecondLineFurtherFromTheFirst)
{
    // "func adminlock" ending at byte 511 is in the first scanner line.
    EXPECT_EQ(scan(filler(497) + "func adminlock\nfunc console\n", 1), SCAN_RELAUNCH);
    EXPECT_EQ(g_asked, 1);

    // After a 511-byte first line, the lone LF is the second scanner line and
    // the second line of the file the third: neither is the first.
    for (size_t length : {510u, 511u}) {
        SCOPED_TRACE(length);
        reset_scan_result();
        EXPECT_EQ(scan(filler(length) + "\nfunc adminlock func console\n", 1), SCAN_COMPLETE);
        EXPECT_EQ(g_asked, 0);
        EXPECT_EQ(g_use_console, 1);
    }
}

// A file whose only line ends are lone CRs is one line of the file, read in
// pieces of 511 bytes.
TEST_F(ScanTest, LoneCrEndsNoLine)
{
    EXPECT_EQ(scan("\"first\"\rwindow.text = \"second\"\rfunc console\r"), SCAN_COMPLETE);
    EXPECT_EQ(scan_result(), (Result{1, 0, "Zembra App", "first"}));

    // Pieces: bytes 1-511, 512-1022, 1023-1533, 1534-1600.
    std::string base;
    while (base.size() < 1600)
        base += filler(39) + "\r";
    std::string script = put_at(base, 600, "window.text = \"P2\"");
    script = put_at(script, 1015, "func window.new");  // bytes 1015-1029, across the border
    script = put_at(script, 1030, "func console");     // bytes 1030-1041, in piece 3
    reset_scan_result();
    EXPECT_EQ(scan(script), SCAN_COMPLETE);
    EXPECT_EQ(scan_result(), (Result{1, 0, "Zembra App", "P2"}));
}

// --- The relaunch predicate ----------------------------------------------

struct AskCase {
    const char* name;
    std::string script;
    int asked;  // times the predicate is asked; it answers 1
};

void PrintTo(const AskCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string lone_cr_lines(size_t adminlock_at)
{
    std::string base;
    while (base.size() < 1200)
        base += filler(29) + "\r";
    return put_at(base, adminlock_at, "func adminlock");
}

const AskCase kAskCases[] = {
    {"first_line", "func adminlock\nfunc console\n", 1},
    {"first_line_inside_a_word", "# xfunc adminlockx\n", 1},
    {"first_line_crlf", "func adminlock\r\nfunc console\r\n", 1},
    {"second_line", "rem\nfunc adminlock\n", 0},
    {"second_line_after_empty_first", "\nfunc adminlock\n", 0},
    {"capital_f", "Func adminlock\n", 0},
    {"double_blank", "func  adminlock\n", 0},
    {"behind_nul", "rem\0func adminlock\n"s, 0},
    {"behind_ctrl_z",
     "\x1a"
     "func adminlock\n",
     0},
    {"long_line_at_498", put_at(filler(600), 498, "func adminlock") + "\n", 1},
    {"long_line_across_border", put_at(filler(600), 505, "func adminlock") + "\n", 0},
    {"long_line_at_521", put_at(filler(600), 521, "func adminlock") + "\n", 0},
    {"lone_cr_at_400", lone_cr_lines(400), 1},
    {"lone_cr_at_498", lone_cr_lines(498), 1},
    {"lone_cr_at_520", lone_cr_lines(520), 0},
};

class AskTable : public ScanTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(AskTable, PredicateAskedOnlyForFirstScannerLine)
{
    const AskCase& c = GetParam();
    EXPECT_EQ(scan(c.script, 1), c.asked ? SCAN_RELAUNCH : SCAN_COMPLETE);
    EXPECT_EQ(g_asked, c.asked);
}

INSTANTIATE_TEST_SUITE_P(Scripts, AskTable, ::testing::ValuesIn(kAskCases),
                         [](const ::testing::TestParamInfo<AskCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ScanTest, EmptyFileNeverAsks)
{
    EXPECT_EQ(scan("", 1), SCAN_COMPLETE);
    EXPECT_EQ(g_asked, 0);
    EXPECT_EQ(scan_result(), kInitial);
}

TEST_F(ScanTest, AdminlockOnEveryLineAsksOnce)
{
    EXPECT_EQ(scan("func adminlock\nfunc adminlock\nfunc adminlock func console\n", 0),
              SCAN_COMPLETE);
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(g_use_console, 1);
}

const std::string kFirstLineWithEverything =
    "func adminlock func console func window.new Title = \"T\" window.text = \"X\"\n"
    "window.text = \"Y\"\n";

TEST_F(ScanTest, ElevatedEngineFindsTheFirstLinesOtherDirectives)
{
    EXPECT_EQ(scan(kFirstLineWithEverything, 0), SCAN_COMPLETE);
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(scan_result(), (Result{1, 1, "T", "Y"}));
}

TEST_F(ScanTest, RelaunchStopsBeforeAnythingIsRecorded)
{
    EXPECT_EQ(scan(kFirstLineWithEverything, 1), SCAN_RELAUNCH);
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(scan_result(), kInitial);
    // Not a byte of the arrays was touched.
    char title[256] = "Zembra App";
    char text[256] = {};
    EXPECT_EQ(memcmp(g_window_title, title, sizeof title), 0);
    EXPECT_EQ(memcmp(g_window_text, text, sizeof text), 0);
}

// --- Files as editors save them ------------------------------------------

TEST_F(ScanTest, Utf16FileFindsNothing)
{
    EXPECT_EQ(scan_path(SCAN_FIXTURES "/utf16le-bom.zb", 1), SCAN_COMPLETE);
    EXPECT_EQ(g_asked, 0);
    EXPECT_EQ(scan_result(), kInitial);
}

TEST_F(ScanTest, Utf8BomFileFindsDirectivesAndCopiesBytes)
{
    EXPECT_EQ(scan_path(SCAN_FIXTURES "/utf8-bom.zb", 0), SCAN_COMPLETE);
    EXPECT_EQ(g_asked, 1);  // the mark before "func adminlock" does not hide it
    EXPECT_EQ(scan_result(),
              (Result{1, 1, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x93 caf\xc3\xa9",
                      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe2\x9c\x93"}));
}

// --- extract_string_content ----------------------------------------------

struct ExtractCase {
    const char* name;
    const char* line;
    int size;
    const char* expected;
};

void PrintTo(const ExtractCase& c, std::ostream* os)
{
    *os << c.name;
}

const ExtractCase kExtractCases[] = {
    {"plain", "say \"abc\" now", 256, "abc"},
    {"size_1", "\"abc\"", 1, ""},
    {"size_2", "\"abc\"", 2, "a"},
    {"n_equals_size", "\"abcd\"", 4, "abc"},
    {"n_is_size_minus_1", "\"abc\"", 4, "abc"},
    {"n_is_size_plus_1", "\"abcde\"", 4, "abc"},
    {"no_quote", "no quote here", 8, ""},
    {"one_quote", "only \"one", 8, ""},
    {"adjacent_quotes", "x\"\"y\"z\"", 8, ""},
    {"first_pair_only", "\"a\" \"b\"", 8, "a"},
    {"backslash_before_quote", "\"a\\\"b\"", 8, "a\\"},
    {"blanks_kept", "\"  a b  \"", 16, "  a b  "},
    {"empty_line", "", 4, ""},
};

class ExtractTable : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractTable, CopiesFirstQuotedStringWithinSize)
{
    const ExtractCase& c = GetParam();
    // Guard bytes behind the target show any write past its size.
    char buffer[300];
    memset(buffer, '#', sizeof buffer);
    extract_string_content(c.line, buffer, c.size);
    EXPECT_STREQ(buffer, c.expected);
    for (size_t i = static_cast<size_t>(c.size); i < sizeof buffer; ++i)
        ASSERT_EQ(buffer[i], '#') << "byte " << i << " written";
}

INSTANTIATE_TEST_SUITE_P(Lines, ExtractTable, ::testing::ValuesIn(kExtractCases),
                         [](const ::testing::TestParamInfo<ExtractCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Extract, LongestStringOfAScannerLineIsCutTo255)
{
    // A 511-byte scanner line: two quotes around 509 bytes.
    std::string content = pattern(509);
    std::string line = "\"" + content + "\"";
    char buffer[600];
    memset(buffer, '#', sizeof buffer);
    extract_string_content(line.c_str(), buffer, 256);
    EXPECT_EQ(std::string(buffer), content.substr(0, 255));
    EXPECT_EQ(std::string(buffer + 256, sizeof buffer - 256), std::string(sizeof buffer - 256, '#'));
}

// --- check_extension -----------------------------------------------------

struct ExtensionCase {
    const char* name;
    const char* path;
    int accepted;
};

void PrintTo(const ExtensionCase& c, std::ostream* os)
{
    *os << c.name;
}

const ExtensionCase kExtensionCases[] = {
    {"only_extension", ".zb", 1},
    {"simple", "x.zb", 1},
    {"two_dots", "a.b.zb", 1},
    {"full_path_with_blanks", "C:\\My Scripts\\run me.zb", 1},
    {"asterisk", "C:\\dir\\*.zb", 1},
    {"capitals", "a.ZB", 0},
    {"mixed_case", "a.Zb", 0},
    {"dot_only_in_folder", "dir.zb\\file", 0},
    {"trailing_blank", "a.zb ", 0},
    {"trailing_dot", "a.zb.", 0},
    {"empty", "", 0},
    {"no_dot", "zb", 0},
    {"longer_extension", "a.zbx", 0},
    {"shorter_extension", "a.z", 0},
    {"other_extension_after_zb", "a.zb.txt", 0},
};

class ExtensionTable : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionTable, AcceptsOnlyExactExtensionAtTheEnd)
{
    EXPECT_EQ(check_extension(GetParam().path), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Paths, ExtensionTable, ::testing::ValuesIn(kExtensionCases),
                         [](const ::testing::TestParamInfo<ExtensionCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
