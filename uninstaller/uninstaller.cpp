// uninstaller.exe: removes Zembra from the folder it runs in. After a
// confirmation it deletes the engine, the icon and the registry entries,
// reports what it achieved, and leaves the deletion of its own file and of
// the folder to a hidden command interpreter that acts after it has ended.

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>

#include "layout.h"

using namespace zembra;

// Already gone is as good as deleted.
static bool is_gone(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

static bool delete_file(const char* path)
{
    return DeleteFileA(path) || is_gone(GetLastError());
}

// The ANSI text read back through the code page; false when it is no text
// of that code page.
static bool widen(const char* ansi, wchar_t* out, int size)
{
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, out, size) > 0;
}

// True when the program's own path that the ANSI call gave is the path of
// this very file. The code page's "best fit" can turn it into the path of
// another installation's file (a fullwidth letter becomes its ASCII
// look-alike), whose folder would then be emptied.
static bool own_path_is_exact(const char* ansi_path)
{
    wchar_t wide[kPathSize];
    DWORD length = GetModuleFileNameW(nullptr, wide, kPathSize);
    wchar_t widened[kPathSize];
    return length > 0 && length < kPathSize && widen(ansi_path, widened, kPathSize) &&
           ansi_path_is_exact(widened, wide);
}

enum mark_state {
    MARK_HELD,
    MARK_OTHER,  // another default value, or none: another program's key now
    MARK_KEY_GONE,
    MARK_UNREADABLE,
};

// Whether the key's default value is still the text mark.
static mark_state read_mark(const char* key, const char* mark)
{
    HKEY handle = nullptr;
    LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle);
    if (opened != ERROR_SUCCESS)
        return is_gone(static_cast<DWORD>(opened)) ? MARK_KEY_GONE : MARK_UNREADABLE;
    char data[64];
    DWORD type = REG_NONE;
    DWORD size = sizeof data;
    LONG read = RegQueryValueExA(handle, "", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    if (read == ERROR_FILE_NOT_FOUND || read == ERROR_MORE_DATA)
        return MARK_OTHER;
    if (read != ERROR_SUCCESS)
        return MARK_UNREADABLE;
    return value_is_text(type == REG_SZ, data, size, mark) ? MARK_HELD : MARK_OTHER;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (MessageBoxA(nullptr, kConfirmText, kUninstallCaption, MB_YESNO | MB_ICONQUESTION) ==
        IDNO)
        return 0;

    // The install folder is where this program's file is; a path that came
    // back cut, or that leaves no room for the file names, names no folder
    // of an installation.
    char folder[kPathSize];
    DWORD length = GetModuleFileNameA(nullptr, folder, sizeof folder);
    InstallPaths paths;
    bool known = length > 0 && length < sizeof folder;
    if (known) {
        if (!own_path_is_exact(folder)) {
            MessageBoxA(nullptr, kNotExactFolderText, kUninstallCaption, MB_OK | MB_ICONERROR);
            return 1;
        }
        cut_to_folder(folder);
        known = compose_install_paths(folder, &paths);
    }
    if (!known) {
        MessageBoxA(nullptr, kUnknownFolderText, kUninstallCaption, MB_OK | MB_ICONERROR);
        return 1;
    }

    const char* stayed_files[2];
    int stayed_file_count = 0;
    if (!delete_file(paths.engine))
        stayed_files[stayed_file_count++] = paths.engine;
    if (!delete_file(paths.icon))
        stayed_files[stayed_file_count++] = paths.icon;

    const char* stayed_keys[kDeletedKeyCount];
    int stayed_key_count = 0;
    bool entry_kept = false;
    for (const char* key : kDeletedKeys) {
        if (stayed_file_count > 0 && kept_while_a_file_stays(key)) {
            entry_kept = true;
            continue;
        }
        // A key that another program has taken over is left to it and is
        // no leftover of Zembra's; one that cannot be read is not deleted
        // unseen.
        const char* mark = deletion_mark(key);
        if (mark != nullptr) {
            mark_state state = read_mark(key, mark);
            if (state == MARK_OTHER || state == MARK_KEY_GONE)
                continue;
            if (state == MARK_UNREADABLE) {
                stayed_keys[stayed_key_count++] = key;
                continue;
            }
        }
        LONG result = RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
        if (result != ERROR_SUCCESS && !is_gone(static_cast<DWORD>(result)))
            stayed_keys[stayed_key_count++] = key;
    }

    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);

    // Anything left: keep this program and the folder, so that the user can
    // run it again once the cause is mended, and the uninstall entry never
    // names a missing program.
    if (stayed_file_count > 0 || stayed_key_count > 0) {
        char report[kReportSize];
        format_removal_failure(report, sizeof report, stayed_files, stayed_file_count,
                               stayed_keys, stayed_key_count, paths.uninstaller, entry_kept);
        MessageBoxA(nullptr, report, kUninstallCaption, MB_OK | MB_ICONERROR);
        return 1;
    }

    // The command interpreter expands %NAME% even inside quotes, and a cut
    // command deletes something else: hand it only a whole, literal one.
    // It is started from the system folder by its full path: by bare name
    // it, and "timeout" in turn, would be looked for in the working
    // directory first, and that directory would hold on to an install
    // folder that is the working directory.
    char command[kSelfDeleteSize];
    char system_folder[kPathSize];
    char interpreter[kPathSize];
    UINT system_length = GetSystemDirectoryA(system_folder, sizeof system_folder);
    if (!prepare_self_delete(command, sizeof command, paths.uninstaller, folder) ||
        system_length == 0 || system_length >= sizeof system_folder ||
        !compose_interpreter_path(interpreter, sizeof interpreter, system_folder)) {
        char report[kReportSize];
        format_removed_keep_folder(report, sizeof report, folder);
        MessageBoxA(nullptr, report, kUninstallCaption, MB_OK | MB_ICONINFORMATION);
        return 0;
    }

    MessageBoxA(nullptr, kRemovedText, kUninstallCaption, MB_OK | MB_ICONINFORMATION);
    ShellExecuteA(nullptr, "open", interpreter, command, system_folder, SW_HIDE);
    return 0;
}
