// The script window: class, caption, size, paint, the calls that make it,
// and the end of the engine when it closes.

#include "e2e.h"

namespace {

struct WindowCase {
    const char* name;
    std::string script;
    std::string caption;
    std::string text;  // empty: nothing painted
    bool close_box;    // close as the close box does (SC_CLOSE), else WM_CLOSE
    const char* delay = "";  // ZBTRACE_DELAY: a slow paint the capture must wait for
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

bool dark(COLORREF c)
{
    return GetRValue(c) < 110 && GetGValue(c) < 110 && GetBValue(c) < 110;
}

std::vector<POINT> background_points(const drive::Pixels& pixels)
{
    return {{2, 2},
            {pixels.width - 3, 2},
            {10, 100},
            {pixels.width / 2, pixels.height - 3},
            {pixels.width - 3, pixels.height - 3}};
}

// Dark pixels of the text: in its line from (30,40), and anywhere else.
struct Picture {
    bool background_right = false;
    int in_line = 0;
    int elsewhere = 0;
};

Picture look_at(const drive::Pixels& pixels)
{
    Picture picture;
    if (pixels.width <= 250 || pixels.height <= 200)
        return picture;
    picture.background_right = true;
    for (POINT p : background_points(pixels))
        picture.background_right = picture.background_right && pixels.at(p.x, p.y) == RGB(245, 245, 245);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (dark(pixels.at(x, y))) {
                if (x >= 30 && y >= 40 && y < 40 + 20)
                    ++picture.in_line;
                else
                    ++picture.elsewhere;
            }
    return picture;
}

class ScriptWindow : public EngineTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ScriptWindow, LooksAndEndsAsScripted)
{
    const WindowCase& c = GetParam();
    std::string path = script("window.zb", c.script);
    if (*c.delay)
        environment.push_back(std::string("ZBTRACE_DELAY=") + c.delay);
    ASSERT_TRUE(run(drive::quote(path))) << drive::last_error();
    DWORD pid = engine_pid();
    ASSERT_NE(pid, 0u) << "no engine start in the trace\n" << trace();
    HWND window = drive::wait_window("ZembraWindowClass", nullptr, pid, kAppear);
    ASSERT_NE(window, nullptr) << drive::last_error() << "\ntrace:\n" << trace();

    RECT rect = drive::window_rect(window);
    EXPECT_EQ(rect.right - rect.left, 500);
    EXPECT_EQ(rect.bottom - rect.top, 400);

    // The engine paints once; the screen shows it when Wine has copied the
    // paint there, so capture until the picture is whole (the background at
    // its corners, and the text when there is one), within the usual bound.
    drive::Pixels pixels;
    Picture picture;
    bool whole = drive::wait_until(
        [&] {
            if (!drive::capture_client(window, &pixels))
                return false;
            picture = look_at(pixels);
            return picture.background_right && (c.text.empty() || picture.in_line > 30);
        },
        kAppear);
    ASSERT_GT(pixels.width, 250) << drive::last_error();
    ASSERT_GT(pixels.height, 200);
    EXPECT_TRUE(whole) << "the picture stays incomplete for " << kAppear << " ms";
    for (POINT p : background_points(pixels))
        EXPECT_EQ(pixels.at(p.x, p.y), RGB(245, 245, 245)) << "at " << p.x << "," << p.y;
    if (c.text.empty()) {
        EXPECT_EQ(picture.in_line + picture.elsewhere, 0)
            << "no text is set, yet dark pixels are painted";
    } else {
        EXPECT_GT(picture.in_line, 30) << "the text is not painted at (30,40)";
        EXPECT_EQ(picture.elsewhere, 0) << "dark pixels outside the text line";
    }
    EXPECT_EQ(drive::window_caption(window), c.caption);
    if (HasFailure())
        drive::save_bmp(pixels, folder + "\\..\\zembra-window-" + c.name + ".bmp");

    if (c.close_box)
        EXPECT_TRUE(drive::sys_close_window(window)) << drive::last_error();
    else
        EXPECT_TRUE(drive::close_window(window)) << drive::last_error();
    EXPECT_EQ(finish(), 0);

    std::vector<drive::Record> classes = engine_calls("user32.RegisterClassExA");
    ASSERT_EQ(classes.size(), 1u) << trace();
    const drive::Record& k = classes[0];
    EXPECT_EQ(k.num("cbSize"), 80u);
    EXPECT_EQ(k.num("style"), 0u);
    EXPECT_EQ(k.num("cbClsExtra"), 0u);
    EXPECT_EQ(k.num("cbWndExtra"), 0u);
    EXPECT_NE(k.num("hInstance"), 0u);
    EXPECT_EQ(k.num("hIcon"), 0u);
    EXPECT_EQ(k.num("hIconSm"), 0u);
    EXPECT_NE(k.num("hCursor"), 0u);
    EXPECT_EQ(k.num("hbrBackground"), 0u);
    EXPECT_TRUE(k.is_null("lpszMenuName"));
    EXPECT_EQ(k.str("lpszClassName"), "ZembraWindowClass");

    std::vector<drive::Record> windows = engine_calls("user32.CreateWindowExA");
    ASSERT_EQ(windows.size(), 1u) << trace();
    const drive::Record& w = windows[0];
    EXPECT_EQ(w.num("exstyle"), 0u);
    EXPECT_EQ(w.str("class"), "ZembraWindowClass");
    EXPECT_EQ(w.str("caption"), c.caption);
    EXPECT_EQ(w.num("style"), 0x10CF0000u);
    EXPECT_EQ(w.num("x"), 0x80000000u);
    EXPECT_EQ(w.num("y"), 0x80000000u);
    EXPECT_EQ(w.num("width"), 500u);
    EXPECT_EQ(w.num("height"), 400u);
    EXPECT_EQ(w.num("parent"), 0u);
    EXPECT_EQ(w.num("menu"), 0u);
    EXPECT_EQ(w.num("instance"), k.num("hInstance"));
    EXPECT_EQ(w.num("param"), 0u);

    std::vector<drive::Record> fonts = engine_calls("gdi32.CreateFontA");
    std::vector<drive::Record> texts = engine_calls("gdi32.TextOutA");
    if (c.text.empty()) {
        EXPECT_TRUE(fonts.empty()) << "a font for an empty text\n" << trace();
        EXPECT_TRUE(texts.empty()) << trace();
    } else {
        ASSERT_FALSE(fonts.empty()) << trace();
        ASSERT_EQ(fonts.size(), texts.size()) << "one font per painted text\n" << trace();
        for (const drive::Record& f : fonts) {
            EXPECT_EQ(f.str("height"), "20");
            EXPECT_EQ(f.str("width"), "0");
            EXPECT_EQ(f.str("escapement"), "0");
            EXPECT_EQ(f.str("orientation"), "0");
            EXPECT_EQ(f.str("weight"), "700");
            EXPECT_EQ(f.str("italic") + f.str("underline") + f.str("strikeout"), "000");
            EXPECT_EQ(f.str("charset"), "0");
            EXPECT_EQ(f.str("outprecision") + f.str("clipprecision") + f.str("quality") +
                          f.str("pitchandfamily"),
                      "0000");
            EXPECT_EQ(f.str("face"), "Segoe UI");
        }
        for (const drive::Record& t : texts) {
            EXPECT_EQ(t.str("x"), "30");
            EXPECT_EQ(t.str("y"), "40");
            EXPECT_EQ(t.str("text"), c.text);
            EXPECT_EQ(t.str("count"), std::to_string(c.text.size()));
        }
    }
}

const WindowCase kWindowCases[] = {
    {"DefaultCaption", "func window.new\nwindow.text = \"Hello from Zembra\"\n", "Zembra App",
     "Hello from Zembra", false},
    {"NamedCaption", "func window.new Title = \"My Window\"\r\nwindow.text = \"Bold line\"\r\n",
     "My Window", "Bold line", true},
    {"EmptyCaptionNoText", "func window.new Title = \n", "", "", false},
    // A directive "commented out" is obeyed all the same (zbcheck's ZB025),
    // and the line that zbcheck's edit of it gives is not.
    {"CommentedOutText",
     "func window.new Title = \"Shop\"\n# window.text = \"Closed for the holidays\"\n", "Shop",
     "Closed for the holidays", false},
    {"CommentedOutTextEdited",
     "func window.new Title = \"Shop\"\n# Window.text = \"Closed for the holidays\"\n", "Shop", "",
     false},
    // As on a loaded machine: the engine reads its messages late, so the
    // test's come before its first paint, and the text comes 3 s after the
    // background.
    {"SlowPaint", "func window.new\nwindow.text = \"Hello from Zembra\"\n", "Zembra App",
     "Hello from Zembra", false, "user32.GetMessageA=3000*1;gdi32.TextOutA=3000*1"},
};

INSTANTIATE_TEST_SUITE_P(Engine, ScriptWindow, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                             return std::string(info.param.name);
                         });

using ScriptFile = EngineTest;

// The engine is done with the script before it shows anything: with the
// window open, the script can be deleted.
TEST_F(ScriptFile, DeletableWhileWindowOpen)
{
    std::string path = script("gone.zb", "func window.new Title = \"Still here\"\n");
    ASSERT_TRUE(run(drive::quote(path))) << drive::last_error();
    DWORD pid = engine_pid();
    ASSERT_NE(pid, 0u) << "no engine start in the trace\n" << trace();
    HWND window = drive::wait_window("ZembraWindowClass", "Still here", pid, kAppear);
    ASSERT_NE(window, nullptr) << drive::last_error() << "\ntrace:\n" << trace();
    EXPECT_TRUE(DeleteFileW(drive::utf16(path).c_str()))
        << "the script is still open: error " << GetLastError();
    EXPECT_FALSE(drive::file_exists(path));
    EXPECT_TRUE(drive::is_running(pid));
    EXPECT_TRUE(drive::close_window(window)) << drive::last_error();
    EXPECT_EQ(finish(), 0);
}

}  // namespace
