// The test driver (see drive.h): windows, their pixels, message boxes and
// the folder picker.
#include "drive.h"
#include "drive_internal.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>

namespace drive {

namespace {

// A null class, a null caption or a pid of 0 matches any window. The found field must start as
// null, because the callback writes it only on a match.
struct FindFilter {
    const char* window_class;
    const char* caption;
    DWORD pid;
    HWND found;
};

// Returning TRUE goes on to the next window, FALSE ends the enumeration, so the first visible
// match is the result. The class is compared before the caption because reading a caption sends
// the window a message and can take up to two seconds if it hangs.
BOOL CALLBACK find_callback(HWND window, LPARAM param)
{
    FindFilter* filter = reinterpret_cast<FindFilter*>(param);
    if (!IsWindowVisible(window))
        return TRUE;
    if (filter->window_class && window_class(window) != filter->window_class)
        return TRUE;
    if (filter->caption && window_caption(window) != filter->caption)
        return TRUE;
    if (filter->pid && window_pid(window) != filter->pid)
        return TRUE;
    filter->found = window;
    return FALSE;
}

struct ChildSearch {
    const char* window_class;
    HWND found;
};

// Unlike find_callback this does not look at visibility, so hidden children are found too.
// EnumChildWindows also visits children of children.
BOOL CALLBACK child_callback(HWND window, LPARAM param)
{
    ChildSearch* search = reinterpret_cast<ChildSearch*>(param);
    if (window_class(window) == search->window_class) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A memory device context drawing into a top-down 32-bit bitmap, whose
// pixels read as 0x00RRGGBB.
struct Canvas {
    HDC screen;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    const DWORD* bits;
    size_t count;
};

// The caller must pass the result to close_canvas, and must copy the pixels before that, since
// bits points into the bitmap.
Canvas open_canvas(int width, int height)
{
    Canvas canvas = {};
    canvas.screen = GetDC(nullptr);
    canvas.dc = CreateCompatibleDC(canvas.screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory. Rows of 32-bit pixels need no padding,
    // so pixel (x, y) is bits[y * width + x] and the whole picture is count values in a row.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    canvas.bitmap = CreateDIBSection(canvas.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    canvas.previous = SelectObject(canvas.dc, canvas.bitmap);
    canvas.bits = static_cast<const DWORD*>(bits);
    canvas.count = static_cast<size_t>(width) * height;
    return canvas;
}

void close_canvas(const Canvas& canvas)
{
    // The order matters: a bitmap should not be deleted while it is selected into a device
    // context, so the previous one goes back in first.
    SelectObject(canvas.dc, canvas.previous);
    DeleteObject(canvas.bitmap);
    DeleteDC(canvas.dc);
    ReleaseDC(nullptr, canvas.screen);
}

// Copies a screen rectangle into 0x00RRGGBB pixels.
bool grab(int x, int y, int width, int height, std::vector<DWORD>* out)
{
    Canvas canvas = open_canvas(width, height);
    BOOL ok = BitBlt(canvas.dc, 0, 0, width, height, canvas.screen, x, y, SRCCOPY);
    // GDI may hold drawing calls back in a batch. The flush makes sure they are done before the
    // bits are read directly.
    GdiFlush();
    if (ok)
        out->assign(canvas.bits, canvas.bits + canvas.count);
    close_canvas(canvas);
    return ok != FALSE;
}

// Draws a system icon on a solid background into 0x00RRGGBB pixels.
std::vector<DWORD> draw_icon(HICON icon, int width, int height, COLORREF background)
{
    Canvas canvas = open_canvas(width, height);
    RECT all = {0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(canvas.dc, &all, brush);
    DeleteObject(brush);
    // Width and height of 0 without DI_DEFAULTSIZE draw the icon in its own size, with no scaling
    // that would change its pixels.
    DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    GdiFlush();
    std::vector<DWORD> out(canvas.bits, canvas.bits + canvas.count);
    close_canvas(canvas);
    return out;
}

// Which system icon a message box shows: its icon control's pixels against
// each system icon drawn here (icon handles of another process cannot be
// compared under Wine). Only the icon's opaque pixels count: those that
// come out the same on a black and on a white background.
unsigned box_icon(HWND box)
{
    // Returns the MB_ICON flag of the icon recognised, or 0 when the box has no icon control, the
    // control's size is out of range, the screen copy fails or no icon matches well enough.
    HWND control = nullptr;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (window_class(child) == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            control = child;
    if (!control)
        return 0;
    // The pixels come from the screen, so anything lying over the box would be copied instead. The
    // pause gives the box time to come forward and repaint.
    SetForegroundWindow(box);
    Sleep(100);
    RECT rect = {};
    GetWindowRect(control, &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0 || width > 256 || height > 256)
        return 0;
    std::vector<DWORD> shown;
    if (!grab(rect.left, rect.top, width, height, &shown))
        return 0;
    struct {
        LPCSTR id;
        unsigned flag;
    } icons[] = {{IDI_HAND, MB_ICONERROR},
                 {IDI_QUESTION, MB_ICONQUESTION},
                 {IDI_EXCLAMATION, MB_ICONWARNING},
                 {IDI_ASTERISK, MB_ICONINFORMATION}};
    unsigned best = 0;
    double best_score = 0.9;  // below this, no icon is told
    for (auto& candidate : icons) {
        // System icons loaded this way are shared, so they are not destroyed after use.
        HICON icon = LoadIconA(nullptr, candidate.id);
        std::vector<DWORD> on_black = draw_icon(icon, width, height, RGB(0, 0, 0));
        std::vector<DWORD> on_white = draw_icon(icon, width, height, RGB(255, 255, 255));
        int opaque = 0, same = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            // A transparent pixel is black in the one drawing and white in the other, and is
            // skipped because the box's own background shows through there. The mask leaves out
            // the top byte, which is no part of the colour.
            if ((on_black[i] & 0xFFFFFF) != (on_white[i] & 0xFFFFFF))
                continue;
            ++opaque;
            if ((on_black[i] & 0xFFFFFF) == (shown[i] & 0xFFFFFF))
                ++same;
        }
        // With 1000 opaque pixels, 950 equal ones score 0.95 and beat the limit, while 900 score
        // 0.9 and do not. An icon with 50 or fewer opaque pixels scores 0, as so few could agree
        // by chance.
        double score = opaque > 50 ? static_cast<double>(same) / opaque : 0;
        if (score > best_score) {
            best_score = score;
            best = candidate.flag;
        }
    }
    return best;
}

}  // namespace

HWND find_child(HWND parent, const char* window_class_name)
{
    ChildSearch search = {window_class_name, nullptr};
    EnumChildWindows(parent, child_callback, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// ------------------------------------------------------------------- windows

HWND find_window(const char* window_class_name, const char* caption, DWORD pid)
{
    FindFilter filter = {window_class_name, caption, pid, nullptr};
    EnumWindows(find_callback, reinterpret_cast<LPARAM>(&filter));
    return filter.found;
}

namespace {
BOOL CALLBACK describe_callback(HWND window, LPARAM param)
{
    if (IsWindowVisible(window))
        *reinterpret_cast<std::string*>(param) +=
            "pid " + std::to_string(window_pid(window)) + " class \"" + window_class(window) +
            "\" caption \"" + window_caption(window) + "\"\n";
    return TRUE;
}
}  // namespace

std::string describe_windows()
{
    std::string text;
    EnumWindows(describe_callback, reinterpret_cast<LPARAM>(&text));
    return text.empty() ? "(no visible window)\n" : text;
}

// The condition stores the handle it finds, so the window returned is the very one that ended the
// wait. On a timeout the failure is reported and null returned.
HWND wait_window(const char* window_class_name, const char* caption, DWORD pid, DWORD timeout_ms)
{
    HWND found = nullptr;
    wait_until([&] { return (found = find_window(window_class_name, caption, pid)) != nullptr; },
               timeout_ms);
    if (!found)
        fail("no window of class %s, caption %s%s%s, pid %lu within %lu ms",
             window_class_name ? window_class_name : "(any)", caption ? "\"" : "",
             caption ? caption : "(any)", caption ? "\"" : "", pid, timeout_ms);
    return found;
}

bool wait_window_gone(HWND window, DWORD timeout_ms)
{
    if (wait_until([&] { return !IsWindow(window); }, timeout_ms))
        return true;
    return fail("window \"%s\" still there after %lu ms", window_caption(window).c_str(), timeout_ms);
}

std::string window_caption(HWND window)
{
    // Stays empty if the window does not answer within two seconds, so an empty caption can also
    // mean a hung window. Longer captions are cut to fit the buffer.
    char text[1024] = "";
    // WM_GETTEXT through SendMessageTimeout: a hung target must not hang
    // the test.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 2000, &result);
    return text;
}

std::string window_class(HWND window)
{
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

DWORD window_pid(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

RECT window_rect(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

bool capture_client(HWND window, Pixels* out)
{
    if (!IsWindow(window))
        return fail("capture_client: no such window");
    // The picture is taken from the screen, not from the window, so the window is put above all
    // others first. The last SetWindowPos takes the topmost state away again.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(window);
    // The target has painted once no update region is left (its BeginPaint
    // has run) and it has answered a message sent after that (its EndPaint
    // has returned). Wine copies the picture to the screen a little later,
    // so a caller that needs a painted picture captures until it shows.
    if (!wait_until([&] { return !GetUpdateRect(window, nullptr, FALSE); }, 10000))
        return fail("capture_client: the window has not painted within 10000 ms");
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored))
        return fail("capture_client: the window does not answer, error %lu", GetLastError());
    RECT client = {};
    GetClientRect(window, &client);
    // The client rectangle always starts at (0, 0) in the window's own coordinates, while BitBlt
    // from the screen needs screen coordinates.
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
        return fail("capture_client: empty client area %dx%d", width, height);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BOOL ok = BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    if (ok) {
        out->width = width;
        out->height = height;
        out->data.resize(static_cast<size_t>(width) * height);
        const DWORD* pixel = static_cast<const DWORD*>(bits);
        for (size_t i = 0; i < out->data.size(); ++i) {
            DWORD p = pixel[i];  // 0x00RRGGBB in a DIB
            // A COLORREF has red in the lowest byte, a DIB pixel has blue there, so the channels
            // are turned round: the pixel 0x00112233 becomes the COLORREF 0x00332211.
            out->data[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        }
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return ok ? true : fail("capture_client: BitBlt failed, error %lu", GetLastError());
}

bool save_bmp(const Pixels& pixels, const std::string& path)
{
    // Rows in a BMP file are padded to a multiple of four bytes. A width of 5 needs 15 bytes, and
    // (15 + 3) & ~3 gives 16; a width of 4 needs 12 and stays at 12.
    int row = (pixels.width * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = pixels.width;
    // Negative marks the rows as stored from the top down, which is the order in which the loop
    // below writes them.
    header.biHeight = -pixels.height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + row * pixels.height;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    for (int y = 0; y < pixels.height; ++y) {
        std::string line(row, '\0');
        for (int x = 0; x < pixels.width; ++x) {
            COLORREF c = pixels.at(x, y);
            // The file stores blue, green, red. The padding at the end of the row keeps the zeros
            // the line was made with.
            line[x * 3] = static_cast<char>(GetBValue(c));
            line[x * 3 + 1] = static_cast<char>(GetGValue(c));
            line[x * 3 + 2] = static_cast<char>(GetRValue(c));
        }
        bytes += line;
    }
    return write_file(path, bytes);
}

// The message is posted, so this returns before the window has reacted; wait_window_gone tells
// when it has closed. Sending it would block the test for as long as the program shows a question
// in reply.
bool close_window(HWND window)
{
    if (!PostMessageA(window, WM_CLOSE, 0, 0))
        return fail("cannot post WM_CLOSE, error %lu", GetLastError());
    return true;
}

// Takes the way of the close command in the title bar: the window sees WM_SYSCOMMAND first, and
// the default handling of that then sends WM_CLOSE. It is posted for the same reason as in
// close_window.
bool sys_close_window(HWND window)
{
    if (!PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0))
        return fail("cannot post SC_CLOSE, error %lu", GetLastError());
    return true;
}

// ------------------------------------------------------------ message boxes

bool wait_message_box(const char* caption, DWORD pid, DWORD timeout_ms, MessageBoxInfo* out)
{
    *out = MessageBoxInfo();
    HWND box = nullptr;
    // The box is there once its text is: a box still being built has none.
    bool found = wait_until(
        [&] {
            // The search is repeated in each round, so a box that vanishes while it is waited for
            // is not held on to. Class #32770 is that of every standard dialog, which is why the
            // text control has to be there as well.
            box = find_window("#32770", caption, pid);
            return box && GetDlgItem(box, 0xFFFF) != nullptr;
        },
        timeout_ms);
    if (!found)
        return fail("no message box with caption %s%s%s within %lu ms", caption ? "\"" : "",
                    caption ? caption : "(any)", caption ? "\"" : "", timeout_ms);
    out->box = box;
    out->pid = window_pid(box);
    out->caption = window_caption(box);
    char text[4096] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    out->text = text;
    // A button that exists but is hidden counts as absent, since the user could not press it.
    auto present = [&](int id) {
        HWND button = GetDlgItem(box, id);
        return button != nullptr && IsWindowVisible(button);
    };
    out->ok = present(IDOK);
    out->cancel = present(IDCANCEL);
    out->yes = present(IDYES);
    out->no = present(IDNO);
    out->icon = box_icon(box);
    return true;
}

// Posts what a click on the button would send: the button's id in the low word and BN_CLICKED in
// the high word. It returns before the box closes and does not check that the box has such a
// button.
bool answer(HWND box, int button)
{
    if (!IsWindow(box))
        return fail("answer: the box is gone");
    if (!PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0))
        return fail("answer: cannot post WM_COMMAND, error %lu", GetLastError());
    return true;
}

// ------------------------------------------------------------ folder picker

HWND wait_folder_picker(DWORD pid, DWORD timeout_ms)
{
    // The caption must match exactly, so this finds a picker with the English title only.
    return wait_window("#32770", "Browse for Folder", pid, timeout_ms);
}

bool wait_picker_filled(HWND picker, DWORD timeout_ms)
{
    // Starting at -1 keeps the first count from matching. The tree counts as filled after three
    // repeats in a row: the counts 5, 9, 9, 9, 9 give stable 0, 0, 1, 2, 3. A count of 0, which is
    // also what a missing answer leaves, starts over.
    LRESULT last = -1;
    int stable = 0;
    bool filled = wait_until(
        [&] {
            HWND tree = find_child(picker, "SysTreeView32");
            if (!tree)
                return false;
            DWORD_PTR count = 0;
            SendMessageTimeoutA(tree, TVM_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count);
            if (count > 0 && static_cast<LRESULT>(count) == last)
                ++stable;
            else
                stable = 0;
            last = static_cast<LRESULT>(count);
            Sleep(100);
            return stable >= 3;
        },
        timeout_ms);
    return filled ? true : fail("the folder picker's tree is not filled within %lu ms", timeout_ms);
}

namespace {

// The text of the tree view's selected item, read through the picker's
// process (tree view messages take pointers into it).
std::string picker_selected_text(HWND picker, HANDLE process)
{
    HWND tree = find_child(picker, "SysTreeView32");
    if (!tree)
        return "";
    DWORD_PTR item = 0;
    // The value returned is the selected item's handle, which has a meaning only for this tree; 0
    // means that nothing is selected or no answer came.
    SendMessageTimeoutA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, SMTO_ABORTIFHUNG, 2000, &item);
    if (!item)
        return "";
    const size_t text_chars = 520;
    // One block in the picker's process holds the TVITEMW and, right after it, room for 520
    // characters. The tree follows pszText in its own address space, so the pointer is built from
    // the remote address and not from a local buffer.
    char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr,
                                                     sizeof(TVITEMW) + text_chars * sizeof(wchar_t),
                                                     MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!remote)
        return "";
    TVITEMW query = {};
    query.mask = TVIF_TEXT | TVIF_HANDLE;
    query.hItem = reinterpret_cast<HTREEITEM>(item);
    query.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
    query.cchTextMax = static_cast<int>(text_chars);
    SIZE_T done = 0;
    std::string text;
    if (WriteProcessMemory(process, remote, &query, sizeof query, &done)) {
        DWORD_PTR ok = 0;
        SendMessageTimeoutW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG,
                            2000, &ok);
        wchar_t buffer[520] = L"";
        // Reads one character less than the buffer holds. The last one keeps its initial zero, so
        // the text is terminated even if the tree filled all its room.
        if (ok && ReadProcessMemory(process, remote + sizeof(TVITEMW), buffer,
                                    sizeof buffer - sizeof(wchar_t), &done))
            text = utf8(buffer);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return text;
}

}  // namespace

bool picker_select(HWND picker, const std::string& path)
{
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ, FALSE,
                                 window_pid(picker));
    if (!process)
        return fail("picker_select: cannot open the picker's process, error %lu", GetLastError());
    std::wstring wide = utf16(path);
    // Bytes, with the terminating null: a path of 4 characters takes 10.
    size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SIZE_T done = 0;
    if (!remote || !WriteProcessMemory(process, remote, wide.c_str(), bytes, &done)) {
        if (remote)
            VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        CloseHandle(process);
        return fail("picker_select: cannot write the path into the picker's process");
    }
    std::string leaf = path;
    while (!leaf.empty() && leaf.back() == '\\')
        leaf.pop_back();
    size_t slash = leaf.find_last_of('\\');
    if (slash != std::string::npos)
        leaf = leaf.substr(slash + 1);
    // The tree expands to the folder a moment after the message; an OK
    // pressed before that takes the old selection. A message that comes
    // while the picker still fills its tree is lost, so it is sent again
    // until the selected item is the path's last folder.
    std::string shown;
    bool selected = false;
    for (int attempt = 0; attempt < 4 && !selected; ++attempt) {
        DWORD_PTR ignored = 0;
        // TRUE says that the last parameter is a path string and not an item id list. The picker
        // reads the string in its own process, so the remote copy must stay until the last attempt
        // is over.
        SendMessageTimeoutW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(remote),
                            SMTO_ABORTIFHUNG, 5000, &ignored);
        // Each of the up to four attempts watches the selection for 1.5 seconds before the message
        // is sent again.
        selected = wait_until(
            [&] {
                shown = picker_selected_text(picker, process);
                return lower(shown) == lower(leaf) ||
                       lower(shown).find("(" + lower(leaf) + ")") != std::string::npos;
            },
            1500);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    if (!selected)
        return fail("picker_select: the picker shows \"%s\" selected, not \"%s\"", shown.c_str(),
                    leaf.c_str());
    return true;
}

std::string picker_title(HWND picker)
{
    std::string title;
    // Of the picker's direct children, the first text control that is not empty supplies the
    // title; later ones are passed over.
    for (HWND child = GetWindow(picker, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (window_class(child) == "Static") {
            std::string text = window_caption(child);
            if (!text.empty() && title.empty())
                title = text;
        }
    }
    return title;
}

// The picker takes whatever is selected at that moment, so picker_select should have returned true
// before this is called.
bool picker_ok(HWND picker)
{
    return answer(picker, IDOK);
}

bool picker_cancel(HWND picker)
{
    return answer(picker, IDCANCEL);
}

}  // namespace drive
