// The on-demand console: the exact screen, the exit prompt and its keys,
// the elevation line under both tokens, and the console beside a window.
// The engine starts as the shell starts it, with no standard handles; one
// case gives it inherited NUL handles. Rows are compared as a person sees
// them (the console's cells read as Unicode).

#include "e2e.h"

namespace {

const char kPrompt[] = "Press Enter to exit console...";

std::vector<std::string> report(const std::string& path, const char* admin)
{
    return {"[Zembra Console Activated]", "", "Executing script: " + path,
            std::string("Admin privileges: ") + admin};
}

struct PromptCase {
    const char* name;
    bool limited;
    std::string keys;  // typed at the prompt
    std::string file;  // the script, in a folder "with blanks" (UTF-8)
    bool nul_handles;
};

void PrintTo(const PromptCase& c, std::ostream* out) { *out << c.name; }

class ConsolePrompt : public EngineTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(ConsolePrompt, ShowsReportAndEndsOnEnter)
{
    const PromptCase& c = GetParam();
    ASSERT_TRUE(drive::make_folder(folder + "\\with blanks")) << drive::last_error();
    std::string path = folder + "\\with blanks\\" + c.file;
    ASSERT_TRUE(drive::write_file(path, "# report only\nfunc console\n")) << drive::last_error();
    nul_handles = c.nul_handles;
    ASSERT_TRUE(run(drive::quote(path), c.limited)) << drive::last_error();
    DWORD pid = engine_pid();
    ASSERT_NE(pid, 0u) << trace();

    drive::ConsoleScreen screen;
    ASSERT_TRUE(drive::wait_console_text(pid, kPrompt, kAppear, &screen))
        << drive::last_error() << "\ntrace:\n" << trace();
    std::vector<std::string> expected = report(path, c.limited ? "NO" : "YES");
    expected.insert(expected.end(), {"", "", "Script finished execution.", kPrompt});
    EXPECT_EQ(screen.shown, expected) << drive::join(screen.shown);
    EXPECT_EQ(screen.cursor_y, 7) << "the cursor stays on the prompt line";
    EXPECT_EQ(screen.cursor_x, static_cast<int>(sizeof kPrompt - 1)) << "behind the dots";

    // The engine waits at the prompt until a line is entered.
    Sleep(300);
    ASSERT_TRUE(drive::is_running(pid)) << "the engine did not wait at the prompt";
    EXPECT_TRUE(drive::type_console(pid, c.keys)) << drive::last_error();
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(engine_calls("kernel32.AllocConsole").size(), 1u) << trace();
    EXPECT_TRUE(engine_calls("user32.CreateWindowExA").empty()) << trace();
}

const PromptCase kPromptCases[] = {
    {"EnterElevated", false, "\r", "console only.zb", false},
    {"EnterLimited", true, "\r", "console only.zb", false},
    {"TextThenEnter", false, "some words 123\r", "console only.zb", false},
    {"CtrlZThenEnter", false, "\x1a\r", "console only.zb", false},
    {"InheritedNulHandles", false, "\r", "console only.zb", true},
    // The path in the ANSI code page's bytes shows as the letters they are
    // (an OEM console would show a theta for the e acute).
    {"AccentInPath", false, "\r", "caf\xC3\xA9 \xC3\xA0 la carte.zb", false},
};

INSTANTIATE_TEST_SUITE_P(Engine, ConsolePrompt, ::testing::ValuesIn(kPromptCases),
                         [](const ::testing::TestParamInfo<PromptCase>& info) {
                             return std::string(info.param.name);
                         });

using ConsoleWithWindow = EngineTest;

TEST_F(ConsoleWithWindow, ReportThenWindowNoPrompt)
{
    // The window directive comes first in the file: the console still
    // comes before the window.
    std::string path = script("both.zb", "func window.new Title = \"Beside\"\nfunc console\n");
    ASSERT_TRUE(run(drive::quote(path))) << drive::last_error();
    DWORD pid = engine_pid();
    ASSERT_NE(pid, 0u) << "no engine start in the trace\n" << trace();
    HWND window = drive::wait_window("ZembraWindowClass", "Beside", pid, kAppear);
    ASSERT_NE(window, nullptr) << drive::last_error() << "\ntrace:\n" << trace();

    drive::ConsoleScreen screen;
    ASSERT_TRUE(drive::read_console(pid, &screen)) << drive::last_error();
    EXPECT_EQ(screen.shown, report(path, "YES")) << drive::join(screen.shown);
    EXPECT_EQ(screen.cursor_x, 0);
    EXPECT_EQ(screen.cursor_y, 5) << "the cursor stands at the start of the line after the empty one";

    // The prompt is never written, also not later.
    Sleep(500);
    ASSERT_TRUE(drive::read_console(pid, &screen)) << drive::last_error();
    for (const std::string& row : screen.rows)
        EXPECT_EQ(row.find("Press Enter"), std::string::npos) << drive::join(screen.rows);

    // Nor once the window has closed: the engine ends, and its console
    // with it, without a prompt.
    EXPECT_TRUE(drive::close_window(window)) << drive::last_error();
    std::string prompted;
    drive::wait_until(
        [&] {
            if (!drive::is_running(pid))
                return true;
            if (drive::read_console(pid, &screen))
                for (const std::string& row : screen.shown)
                    if (row.find("Press Enter") != std::string::npos)
                        prompted = drive::join(screen.shown);
            return !prompted.empty();
        },
        kEnd);
    ASSERT_TRUE(prompted.empty()) << "a prompt after the window closed:\n" << prompted;
    EXPECT_EQ(finish(), 0);
    EXPECT_FALSE(drive::is_running(pid));

    // The console stage ran before the window was made.
    std::vector<drive::Record> all = records();
    size_t console_at = all.size(), window_at = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].kind != "call" || all[i].str("caller") != "Zembra.exe")
            continue;
        if (all[i].name == "kernel32.AllocConsole" && console_at == all.size())
            console_at = i;
        if (all[i].name == "user32.CreateWindowExA" && window_at == all.size())
            window_at = i;
    }
    ASSERT_LT(console_at, all.size()) << trace();
    ASSERT_LT(window_at, all.size()) << trace();
    EXPECT_LT(console_at, window_at) << trace();
}

}  // namespace
