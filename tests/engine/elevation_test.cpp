// The elevated relaunch. Under Wine "runas" starts the copy with the
// caller's token, so a limited engine's copy is limited too: it must stop
// with "Admin elevation denied." instead of relaunching again.

#include "e2e.h"

namespace {

const char kDenied[] = "Admin elevation denied.";

std::vector<drive::Record> engine_starts(const std::vector<drive::Record>& all)
{
    std::vector<drive::Record> out;
    for (const drive::Record& r : drive::select(all, "start")) {
        std::string image = r.name;
        if (image.size() >= 10 && image.compare(image.size() - 10, 10, "Zembra.exe") == 0)
            out.push_back(r);
    }
    return out;
}

long exit_code_of(const std::vector<drive::Record>& all, DWORD pid)
{
    for (const drive::Record& r : drive::select(all, "exit"))
        if (r.pid == pid)
            return static_cast<long>(r.num("code"));
    return -1;
}

using Elevation = EngineTest;

TEST_F(Elevation, LimitedEngineStartsOneCopyThatStops)
{
    ASSERT_TRUE(CreateDirectoryA((folder + "\\admin scripts").c_str(), nullptr));
    std::string path = folder + "\\admin scripts\\needs admin.zb";
    ASSERT_TRUE(drive::write_file(path, "func adminlock func console\nfunc window.new Title = \"Elevated\"\n"));
    // An extra argument that must not reach the copy.
    ASSERT_TRUE(run(drive::quote(path) + " extra", true)) << drive::last_error();

    drive::MessageBoxInfo box;
    ASSERT_TRUE(drive::wait_message_box("Zembra", 0, kAppear, &box))
        << drive::last_error() << "\ntrace:\n" << trace();
    EXPECT_EQ(box.text, kDenied);
    EXPECT_TRUE(drive::answer(box.box, IDOK)) << drive::last_error();
    finish();

    std::vector<drive::Record> all = records();
    std::vector<drive::Record> starts = engine_starts(all);
    ASSERT_EQ(starts.size(), 2u) << "exactly one copy is started\n" << trace();
    DWORD first = starts[0].pid, copy = starts[1].pid;
    EXPECT_EQ(box.pid, copy) << "the copy shows the box";
    EXPECT_EQ(starts[1].str("elevated"), "0");
    // The system may quote the program name; the script path must arrive
    // quoted, as the only argument.
    std::string line = starts[1].str("command_line");
    std::string tail = " " + drive::quote(path);
    EXPECT_TRUE(line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
        << line;
    EXPECT_EQ(line.find("extra"), std::string::npos) << line;
    EXPECT_EQ(exit_code_of(all, first), 0);
    EXPECT_EQ(exit_code_of(all, copy), 1);

    std::vector<drive::Record> requests = engine_calls("shell32.ShellExecuteExA");
    ASSERT_EQ(requests.size(), 1u) << trace();
    const drive::Record& r = requests[0];
    EXPECT_EQ(r.pid, first);
    EXPECT_EQ(r.num("cbSize"), 112u);
    EXPECT_EQ(r.num("fMask"), 0u);
    EXPECT_EQ(r.num("hwnd"), 0u);
    EXPECT_EQ(r.str("lpVerb"), "runas");
    EXPECT_EQ(r.str("lpFile"), engine_path()) << "argv[0] exactly";
    EXPECT_EQ(r.str("lpParameters"), drive::quote(path));
    EXPECT_TRUE(r.is_null("lpDirectory"));
    EXPECT_EQ(r.str("nShow"), "1");

    std::vector<drive::Record> boxes = engine_calls("user32.MessageBoxA");
    ASSERT_EQ(boxes.size(), 1u) << trace();
    EXPECT_EQ(boxes[0].pid, copy);
    EXPECT_EQ(boxes[0].num("hwnd"), 0u);
    EXPECT_EQ(boxes[0].str("text"), kDenied);
    EXPECT_EQ(boxes[0].str("caption"), "Zembra");
    EXPECT_EQ(boxes[0].num("type"), 0x10u);
    // Neither copy carried out the script.
    EXPECT_TRUE(engine_calls("kernel32.AllocConsole").empty()) << trace();
    EXPECT_TRUE(engine_calls("user32.CreateWindowExA").empty()) << trace();
}

// "Commented out" on line 1, the demand is obeyed all the same (zbcheck's
// ZB025): a limited engine asks for elevation.
TEST_F(Elevation, CommentedOutFirstLineStillRelaunches)
{
    std::string path = script("shop.zb", "// func adminlock   (turned off for now)\nfunc window.new\n");
    ASSERT_TRUE(run(drive::quote(path), true)) << drive::last_error();
    drive::MessageBoxInfo box;
    ASSERT_TRUE(drive::wait_message_box("Zembra", 0, kAppear, &box))
        << drive::last_error() << "\ntrace:\n" << trace();
    EXPECT_EQ(box.text, kDenied);
    EXPECT_TRUE(drive::answer(box.box, IDOK)) << drive::last_error();
    finish();
    std::vector<drive::Record> requests = engine_calls("shell32.ShellExecuteExA");
    ASSERT_EQ(requests.size(), 1u) << trace();
    EXPECT_EQ(requests[0].str("lpVerb"), "runas");
    EXPECT_TRUE(engine_calls("user32.CreateWindowExA").empty()) << trace();
}

// A later argument with a fullwidth T (U+FF34), which the ANSI code page
// turns into "T": the command line as a whole no longer converts back, but
// argv[0] and the script path do, so the engine still relaunches.
TEST_F(Elevation, LaterArgumentChangedByTheCodePageStillRelaunches)
{
    std::string path = script("needs admin.zb", "func adminlock\nfunc console\n");
    ASSERT_TRUE(run(drive::quote(path) + " \xEF\xBC\xB4" "ail", true)) << drive::last_error();

    drive::MessageBoxInfo box;
    ASSERT_TRUE(drive::wait_message_box("Zembra", 0, kAppear, &box))
        << drive::last_error() << "\ntrace:\n" << trace();
    EXPECT_EQ(box.text, kDenied);
    EXPECT_TRUE(drive::answer(box.box, IDOK)) << drive::last_error();
    finish();

    std::vector<drive::Record> all = records();
    std::vector<drive::Record> starts = engine_starts(all);
    ASSERT_EQ(starts.size(), 2u) << "the first engine must start its copy\n" << trace();
    EXPECT_EQ(box.pid, starts[1].pid) << "the copy, not the first engine, shows the box";
    EXPECT_EQ(exit_code_of(all, starts[0].pid), 0);
    std::vector<drive::Record> requests = engine_calls("shell32.ShellExecuteExA");
    ASSERT_EQ(requests.size(), 1u) << trace();
    EXPECT_EQ(requests[0].pid, starts[0].pid);
    EXPECT_EQ(requests[0].str("lpFile"), engine_path());
    EXPECT_EQ(requests[0].str("lpParameters"), drive::quote(path));
}

TEST_F(Elevation, FailedStartShowsDenied)
{
    std::string path = script("admin.zb", "func adminlock\nfunc console\n");
    // argv[0] names no program: the copy cannot be started.
    ASSERT_TRUE(run(drive::quote(path), true, "no-such-engine.exe")) << drive::last_error();

    // The system may first report the failed start itself.
    drive::MessageBoxInfo box;
    ASSERT_TRUE(drive::wait_until(
        [&] {
            if (drive::wait_message_box("Zembra", 0, 0, &box))
                return true;
            drive::MessageBoxInfo system;
            if (drive::wait_message_box("Error", 0, 0, &system))
                drive::answer(system.box, IDOK);
            return false;
        },
        kAppear))
        << "no \"Admin elevation denied.\" box\ntrace:\n" << trace();
    EXPECT_EQ(box.text, kDenied);
    EXPECT_TRUE(drive::answer(box.box, IDOK)) << drive::last_error();
    EXPECT_EQ(finish(), 1);

    std::vector<drive::Record> all = records();
    EXPECT_EQ(engine_starts(all).size(), 1u) << trace();
    std::vector<drive::Record> requests = engine_calls("shell32.ShellExecuteExA");
    ASSERT_EQ(requests.size(), 1u) << trace();
    EXPECT_EQ(requests[0].str("lpFile"), "no-such-engine.exe");
    std::vector<drive::Record> boxes = engine_calls("user32.MessageBoxA");
    ASSERT_EQ(boxes.size(), 1u) << trace();
    EXPECT_EQ(boxes[0].num("type"), 0x10u);
    EXPECT_TRUE(engine_calls("kernel32.AllocConsole").empty()) << trace();
}

TEST_F(Elevation, ChangedProgramPathStartsNothing)
{
    // The engine in a folder named with a fullwidth Z (U+FF3A), which the
    // ANSI code page lacks: argv[0] names the folder "Z" beside it, which
    // holds another program under the engine's name.
    std::string own = folder + "\\\xEF\xBC\xBA";
    std::string other = folder + "\\Z";
    ASSERT_TRUE(drive::make_folder(own)) << drive::last_error();
    ASSERT_TRUE(drive::make_folder(other)) << drive::last_error();
    program = own + "\\Zembra.exe";
    ASSERT_TRUE(CopyFileW(drive::utf16(engine_path()).c_str(), drive::utf16(program).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(drive::utf16(drive::windows_path(ZBPROBE_EXE)).c_str(),
                          drive::utf16(other + "\\Zembra.exe").c_str(), FALSE));
    std::string path = script("admin.zb", "func adminlock\nfunc window.new Title = \"must not run\"\n");
    ASSERT_TRUE(run(drive::quote(path), true, drive::quote(program))) << drive::last_error();

    drive::MessageBoxInfo box;
    ASSERT_TRUE(drive::wait_message_box("Zembra", 0, kAppear, &box))
        << drive::last_error() << "\ntrace:\n" << trace();
    EXPECT_EQ(box.text, kDenied);
    EXPECT_TRUE(drive::answer(box.box, IDOK)) << drive::last_error();
    EXPECT_EQ(finish(), 1);

    std::vector<drive::Record> all = records();
    std::vector<drive::Record> starts = engine_starts(all);
    ASSERT_EQ(starts.size(), 1u) << "nothing may be started\n" << trace();
    EXPECT_EQ(starts[0].name, program);
    EXPECT_EQ(box.pid, starts[0].pid);
    EXPECT_TRUE(engine_calls("shell32.ShellExecuteExA").empty()) << trace();
    EXPECT_TRUE(engine_calls("user32.CreateWindowExA").empty()) << trace();
    std::vector<drive::Record> boxes = engine_calls("user32.MessageBoxA");
    ASSERT_EQ(boxes.size(), 1u) << trace();
    EXPECT_EQ(boxes[0].str("caption"), "Zembra");
    EXPECT_EQ(boxes[0].num("type"), 0x10u);
}

// Scripts whose first line does not make the engine relaunch: the script
// runs in this process, and its console tells the token.
struct NoRelaunchCase {
    const char* name;
    bool limited;
    std::string script;
};

void PrintTo(const NoRelaunchCase& c, std::ostream* out) { *out << c.name; }

class NoRelaunch : public EngineTest, public ::testing::WithParamInterface<NoRelaunchCase> {};

TEST_P(NoRelaunch, RunsTheScriptInPlace)
{
    const NoRelaunchCase& c = GetParam();
    std::string path = script("admin.zb", c.script);
    ASSERT_TRUE(run(drive::quote(path), c.limited)) << drive::last_error();
    DWORD pid = engine_pid();
    ASSERT_NE(pid, 0u) << "no engine start in the trace\n" << trace();
    HWND window = drive::wait_window("ZembraWindowClass", "Ran", pid, kAppear);
    ASSERT_NE(window, nullptr) << drive::last_error() << "\ntrace:\n" << trace();
    drive::ConsoleScreen screen;
    EXPECT_TRUE(drive::wait_console_text(pid, "Admin privileges:", kAppear, &screen)) << drive::last_error();
    EXPECT_EQ(screen.rows.size(), 4u) << drive::join(screen.rows);
    if (screen.rows.size() >= 4)
        EXPECT_EQ(screen.rows[3], std::string("Admin privileges: ") + (c.limited ? "NO" : "YES"));
    EXPECT_TRUE(drive::close_window(window)) << drive::last_error();
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(engine_calls("shell32.ShellExecuteExA").empty()) << trace();
    EXPECT_TRUE(engine_calls("user32.MessageBoxA").empty()) << trace();
    EXPECT_EQ(engine_starts(records()).size(), 1u) << trace();
}

const NoRelaunchCase kNoRelaunchCases[] = {
    // Elevated already: the directive's own line is carried out too.
    {"ElevatedFirstLine", false, "func adminlock func console\nfunc window.new Title = \"Ran\"\n"},
    {"SecondLine", true, "func console\nfunc adminlock\nfunc window.new Title = \"Ran\"\n"},
    {"CapitalLetter", true, "Func adminlock func console\nfunc window.new Title = \"Ran\"\n"},
    // What zbcheck's edit of a commented-out demand (ZB025) gives.
    {"CommentedOutEdited", true, "// Func adminlock   (turned off)\nfunc console\nfunc window.new Title = \"Ran\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Engine, NoRelaunch, ::testing::ValuesIn(kNoRelaunchCases),
                         [](const ::testing::TestParamInfo<NoRelaunchCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
