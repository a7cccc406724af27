// The engine's start: the three boxes that refuse a command line, the
// command lines that run, and scripts that ask for nothing.

#include "e2e.h"

namespace {

const char kUsage[] = "Zembra Engine v3.0\n\nUsage: Double-click any .zb file to run it instantly!";
const char kExtension[] = "Error: Zembra only accepts files with the .zb extension!";
const char kOpen[] = "Error: Could not open the specified .zb file.";

// UTF-8 of characters that code page 1252 lacks, and one it has.
const std::string kFullwidthT = "\xEF\xBC\xB4";              // U+FF34
const std::string kFullwidthQuote = "\xEF\xBC\x82";          // U+FF02
const std::string kDivisionSlash = "\xE2\x88\x95";           // U+2215
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC";     // U+65E5 U+672C
const std::string kEAcute = "\xC3\xA9";                      // U+00E9

struct BoxCase {
    const char* name;
    // Created in the test folder first: "d:" a folder, otherwise a file.
    std::vector<std::string> make;
    // Arguments behind argv[0]; "@" stands for the test folder.
    std::string arguments;
    const char* text;
    const char* caption;
    unsigned type;
};

std::string expand(std::string text, const std::string& folder)
{
    for (size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, folder);
    return text;
}

void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

class StartBox : public EngineTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(StartBox, ShowsOneBoxAndEndsWithOne)
{
    const BoxCase& c = GetParam();
    for (const std::string& item : c.make) {
        if (item.rfind("d:", 0) == 0)
            ASSERT_TRUE(drive::make_folder(folder + "\\" + item.substr(2))) << drive::last_error();
        else
            script(item, "func window.new Title = \"must not run\"\n");
    }
    ASSERT_TRUE(run(expand(c.arguments, folder))) << drive::last_error();

    drive::MessageBoxInfo box;
    ASSERT_TRUE(drive::wait_message_box(c.caption, 0, kAppear, &box))
        << drive::last_error() << "\ntrace:\n" << trace();
    EXPECT_EQ(box.text, c.text);
    EXPECT_TRUE(box.ok);
    EXPECT_FALSE(box.cancel || box.yes || box.no) << "only an OK button";
    EXPECT_EQ(box.icon, c.type & 0xF0) << "the icon the box shows";
    EXPECT_TRUE(drive::answer(box.box, IDOK)) << drive::last_error();
    EXPECT_EQ(finish(), 1);

    std::vector<drive::Record> boxes = engine_calls("user32.MessageBoxA");
    ASSERT_EQ(boxes.size(), 1u) << trace();
    EXPECT_EQ(boxes[0].num("hwnd"), 0u) << "no owner window";
    EXPECT_EQ(boxes[0].str("text"), c.text);
    EXPECT_EQ(boxes[0].str("caption"), c.caption);
    EXPECT_EQ(boxes[0].num("type"), c.type);
    EXPECT_TRUE(engine_calls("user32.CreateWindowExA").empty()) << trace();
    EXPECT_TRUE(engine_calls("kernel32.AllocConsole").empty()) << trace();
}

const BoxCase kBoxCases[] = {
    {"NoArgument", {}, "", kUsage, "Zembra", 0x40},
    {"EmptyArgument", {}, "\"\"", kExtension, "Zembra Error", 0x10},
    {"CapitalExtension", {"upper.ZB"}, "\"@\\upper.ZB\"", kExtension, "Zembra Error", 0x10},
    {"DotOnlyInFolderName", {"d:scripts.zb", "scripts.zb\\run"}, "\"@\\scripts.zb\\run\"",
     kExtension, "Zembra Error", 0x10},
    {"BlankAfterExtension", {"a.zb"}, "\"@\\a.zb \"", kExtension, "Zembra Error", 0x10},
    {"DotAfterExtension", {"a.zb"}, "\"@\\a.zb.\"", kExtension, "Zembra Error", 0x10},
    {"NoExtension", {"plain"}, "\"@\\plain\"", kExtension, "Zembra Error", 0x10},
    {"MissingFile", {}, "\"@\\missing.zb\"", kOpen, "Zembra Error", 0x10},
    {"FolderNamedLikeScript", {"d:folder.zb"}, "\"@\\folder.zb\"", kOpen, "Zembra Error", 0x10},
    // A file that the asterisk would match exists: expanding it would run
    // that file instead of refusing the name.
    {"AsteriskNotExpanded", {"a.zb"}, "\"@\\*.zb\"", kOpen, "Zembra Error", 0x10},
    // Names that the ANSI code page lacks, beside the files that best fit
    // would make of them: the engine must open neither. A fullwidth T
    // (U+FF34) becomes "T"; a fullwidth quote (U+FF02) becomes '"', so
    // "a.zb<quote> <quote>b.zb" arrives as two arguments, "a.zb" and "b.zb";
    // a division slash (U+2215) becomes "/", a folder border. (Wine's
    // runtime splits the wide line before it converts, so there the quotes
    // stay inside the one argument, which then names no file; Windows'
    // msvcrt splits the converted line.)
    {"FullwidthLetter", {"d:Tools", "Tools\\run.zb", "d:" + kFullwidthT + "ools",
                         kFullwidthT + "ools\\run.zb"},
     "\"@\\" + kFullwidthT + "ools\\run.zb\"", kOpen, "Zembra Error", 0x10},
    {"FullwidthQuotes", {"a.zb", "a.zb" + kFullwidthQuote + " " + kFullwidthQuote + "b.zb"},
     "\"@\\a.zb" + kFullwidthQuote + " " + kFullwidthQuote + "b.zb\"", kOpen, "Zembra Error", 0x10},
    {"DivisionSlash", {"d:a", "a\\b.zb", "a" + kDivisionSlash + "b.zb"},
     "\"@\\a" + kDivisionSlash + "b.zb\"", kOpen, "Zembra Error", 0x10},
    // No near match: "??.zb", which no file can be called.
    {"JapaneseName", {kJapanese + ".zb"}, "\"@\\" + kJapanese + ".zb\"", kOpen, "Zembra Error", 0x10},
};

INSTANTIATE_TEST_SUITE_P(Engine, StartBox, ::testing::ValuesIn(kBoxCases),
                         [](const ::testing::TestParamInfo<BoxCase>& info) {
                             return std::string(info.param.name);
                         });

// Command lines that reach the script: the window with the script's caption
// shows that the right file was read.
struct RunCase {
    const char* name;
    std::string subfolder;  // created in the test folder; may be empty
    std::string file;       // script name inside it
    std::string after;      // arguments behind the quoted script path
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class StartRuns : public EngineTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(StartRuns, RunsTheScript)
{
    const RunCase& c = GetParam();
    std::string where = folder;
    if (!c.subfolder.empty()) {
        where += "\\" + c.subfolder;
        ASSERT_TRUE(drive::make_folder(where)) << drive::last_error();
    }
    std::string path = where + "\\" + c.file;
    ASSERT_TRUE(drive::write_file(path, "func window.new Title = \"Started fine\"\n"));
    ASSERT_TRUE(run(drive::quote(path) + c.after)) << drive::last_error();

    DWORD pid = engine_pid();
    ASSERT_NE(pid, 0u) << "no engine start in the trace\n" << trace();
    HWND window = drive::wait_window("ZembraWindowClass", nullptr, pid, kAppear);
    ASSERT_NE(window, nullptr) << drive::last_error() << "\ntrace:\n" << trace();
    EXPECT_EQ(drive::window_caption(window), "Started fine");
    EXPECT_TRUE(drive::close_window(window)) << drive::last_error();
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(engine_calls("user32.MessageBoxA").empty()) << trace();
}

const RunCase kRunCases[] = {
    {"WholeNameIsExtension", "", ".zb", ""},
    {"QuotedPathWithBlanks", "my scripts", "first script.zb", ""},
    {"FurtherArgumentsIgnored", "", "run.zb", " extra \"two words\" other.txt"},
    // Characters the ANSI code page has: nothing is changed.
    {"AccentsInPath", "caf" + kEAcute, "r" + kEAcute + "sum" + kEAcute + ".zb", ""},
    // Only a later argument is changed by the conversion: the script path
    // is still exact.
    {"LaterArgumentChanged", "", "run.zb", " " + kFullwidthT + kJapanese + " " + kFullwidthQuote},
};

INSTANTIATE_TEST_SUITE_P(Engine, StartRuns, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

// Scripts that ask for nothing: the engine reads them and ends with 0
// without a box, a window or a console.
struct QuietCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const QuietCase& c, std::ostream* out) { *out << c.name; }

class QuietScript : public EngineTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietScript, ShowsNothingAndEndsWithZero)
{
    std::string path = script("quiet.zb", GetParam().bytes);
    ASSERT_TRUE(run(drive::quote(path))) << drive::last_error();
    EXPECT_EQ(finish(), 0);
    std::vector<drive::Record> all = records();
    EXPECT_EQ(drive::select(all, "start").size(), 1u) << trace();
    EXPECT_TRUE(engine_calls("user32.MessageBoxA").empty()) << trace();
    EXPECT_TRUE(engine_calls("user32.CreateWindowExA").empty()) << trace();
    EXPECT_TRUE(engine_calls("kernel32.AllocConsole").empty()) << trace();
    EXPECT_TRUE(engine_calls("shell32.ShellExecuteExA").empty()) << trace();
}

const QuietCase kQuietCases[] = {
    {"Empty", ""},
    {"NoDirectives", "print \"hello\"\r\nlet x = 1\r\n# nothing to do here\r\n"},
    {"NearMisses", "Func console\nfunc  window.new Title = \"x\"\nfunc Adminlock\nwindow.text=\"t\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Engine, QuietScript, ::testing::ValuesIn(kQuietCases),
                         [](const ::testing::TestParamInfo<QuietCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
