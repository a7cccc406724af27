// installer.exe: installs Zembra for the whole machine in one pass. Asks for
// a folder, writes the engine, the script-file icon and the removal program
// from its own resources into it, registers the ".zb" file type and the
// uninstall entry, and reports the outcome.

#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstring>

#include "layout.h"

using namespace zembra;

// Opens or creates the key (and every missing key above it) and writes one
// REG_SZ value, its NUL included. True only when the value was written.
bool set_reg_key(HKEY root, const char* subkey, const char* value_name, const char* text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG result = RegSetValueExA(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(strlen(text) + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

enum file_outcome {
    FILE_WRITTEN,
    FILE_NOT_OPENED,
    FILE_CUT,  // opened but not written whole; the cut file is deleted again
};

// One file's content in the package; data is null when the package lacks it.
struct PackageFile {
    const void* data;
    DWORD size;
};

static PackageFile find_package_file(int id)
{
    PackageFile file = {nullptr, 0};
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), RT_RCDATA);
    if (resource == nullptr)
        return file;
    file.data = LockResource(LoadResource(nullptr, resource));
    file.size = SizeofResource(nullptr, resource);
    return file;
}

// True for a folder at path.
static bool is_folder(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Deletes the files at these paths (a null path is passed over), so that the new ones are made afresh: a
// file that was there, planted perhaps by another user before the install,
// would keep its owner and its own access list if it were only rewritten.
// All are marked for deletion first and go when their handles close; when
// one cannot be deleted (read-only, or a program of it running), every mark
// is taken back and nothing changes. Returns the index of that one, or -1.
// A missing file needs nothing, and a folder of that name is no file: it
// stays, and creating the file meets it as before.
static int delete_old_files(const char* const (&paths)[3])
{
    HANDLE handles[3];
    int opened = 0;
    int refused = -1;
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    for (int i = 0; i < 3 && refused < 0; ++i) {
        if (paths[i] == nullptr)
            continue;
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        HANDLE file = CreateFileA(paths[i], DELETE, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND && !is_folder(paths[i]))
                refused = i;
            continue;
        }
        handles[opened++] = file;
        if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition))
            refused = i;
    }
    disposition.DeleteFile = FALSE;
    for (int i = 0; i < opened; ++i) {
        if (refused >= 0)
            SetFileInformationByHandle(handles[i], FileDispositionInfo, &disposition,
                                       sizeof disposition);
        CloseHandle(handles[i]);
    }
    return refused;
}

// Copies the package file unchanged into a new file at path. The file is
// created only if none exists, so it takes the folder's inheritable entries
// and the caller as owner, never what a file of that name had.
static file_outcome write_package_file(PackageFile content, const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FILE_NOT_OPENED;
    // A full disk shows in a failed or short write. A cut program must not
    // stay behind under its real name.
    DWORD written = 0;
    BOOL wrote = WriteFile(file, content.data, content.size, &written, nullptr);
    BOOL closed = CloseHandle(file);
    if (!wrote || written != content.size || !closed) {
        DeleteFileA(path);
        return FILE_CUT;
    }
    return FILE_WRITTEN;
}

static int show_error(const char* text)
{
    MessageBoxA(nullptr, text, kSetupErrorCaption, MB_OK | MB_ICONERROR);
    return 1;
}

// The ANSI text read back through the code page; false when it is no text
// of that code page.
static bool widen(const char* ansi, wchar_t* out, int size)
{
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, out, size) > 0;
}

// Shown in wide text: the folder's ANSI form names another folder.
static int show_folder_not_exact(const wchar_t* folder)
{
    wchar_t message[kMessageSize];
    wchar_t caption[sizeof kSetupErrorCaption];
    format_folder_not_exact(message, kMessageSize, folder);
    widen(kSetupErrorCaption, caption, sizeof kSetupErrorCaption);
    MessageBoxW(nullptr, message, caption, MB_OK | MB_ICONERROR);
    return 1;
}

enum folder_contents {
    FOLDER_OURS_ONLY,  // empty, or Zembra's own files and nothing else
    FOLDER_SHARED,     // another file or a subfolder
    FOLDER_UNLISTED,   // could not be listed: whether it is ours is unknown
};

static folder_contents list_folder(const wchar_t* folder)
{
    wchar_t pattern[kPathSize + 2];
    if (!compose_folder_pattern(pattern, kPathSize + 2, folder))
        return FOLDER_UNLISTED;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? FOLDER_OURS_ONLY : FOLDER_UNLISTED;
    folder_contents contents = FOLDER_OURS_ONLY;
    do {
        if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0)
            continue;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            !is_install_file_name(entry.cFileName))
            contents = FOLDER_SHARED;
    } while (contents == FOLDER_OURS_ONLY && FindNextFileW(find, &entry));
    if (contents == FOLDER_OURS_ONLY && GetLastError() != ERROR_NO_MORE_FILES)
        contents = FOLDER_UNLISTED;
    FindClose(find);
    return contents;
}

// Makes Administrators the folder's owner and gives it Zembra's protected
// access list, in one call; the system hands the entries on to the files
// already there. The owner matters as much as the list: an owner may always
// change the list, so a user who made the folder first could open it again.
static bool protect_folder(char* folder)
{
    alignas(4) unsigned char descriptor[kFolderDescriptorSize];
    size_t used = 0;
    PSID owner = nullptr;
    PACL acl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (!compose_folder_descriptor(descriptor, sizeof descriptor, &used) ||
        !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present)
        return false;
    DWORD result = SetNamedSecurityInfoA(folder, SE_FILE_OBJECT, kFolderSecurityInformation, owner,
                                         nullptr, acl, nullptr);
    if (result != ERROR_ACCESS_DENIED)
        return result == ERROR_SUCCESS;

    // The folder's list may deny administrators the right to change the
    // owner. The take-ownership privilege that they hold grants it; it is
    // enabled for this one call and then put back as it was.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    TOKEN_PRIVILEGES before = {};
    DWORD before_size = 0;
    bool enabled =
        LookupPrivilegeValueA(nullptr, "SeTakeOwnershipPrivilege", &wanted.Privileges[0].Luid);
    if (enabled) {
        // It succeeds with ERROR_NOT_ALL_ASSIGNED where the token does not
        // hold the privilege.
        SetLastError(ERROR_SUCCESS);
        enabled = AdjustTokenPrivileges(token, FALSE, &wanted, sizeof before, &before,
                                        &before_size) &&
                  GetLastError() == ERROR_SUCCESS;
    }
    if (enabled) {
        result = SetNamedSecurityInfoA(folder, SE_FILE_OBJECT, kFolderSecurityInformation, owner,
                                       nullptr, acl, nullptr);
        AdjustTokenPrivileges(token, FALSE, &before, 0, nullptr, nullptr);
    }
    CloseHandle(token);
    return enabled && result == ERROR_SUCCESS;
}

static int show_write_error(const char* file_name, const char* folder)
{
    char message[kMessageSize];
    format_write_error(message, sizeof message, file_name, folder);
    return show_error(message);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The picker's new dialog style needs COM in a single-threaded apartment.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    char folder[kPathSize];
    memset(folder, 0, sizeof folder);
    BROWSEINFOA browse = {};
    browse.lpszTitle = kPickerTitle;
    browse.ulFlags = kPickerFlags;
    LPITEMIDLIST item = SHBrowseForFolderA(&browse);
    if (item == nullptr) {
        if (SUCCEEDED(com))
            CoUninitialize();
        MessageBoxA(nullptr, kCancelledText, kSetupCaption, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    BOOL converted = SHGetPathFromIDListA(item, folder);
    wchar_t wide_folder[kPathSize];
    BOOL wide_converted = SHGetPathFromIDListW(item, wide_folder);
    CoTaskMemFree(item);
    if (SUCCEEDED(com))
        CoUninitialize();
    if (!converted || !wide_converted || folder[0] == '\0')
        return show_error(kNoFolderPathText);

    // The code page's "best fit" turns characters that it lacks into
    // look-alikes or "?": a folder named with a fullwidth T (U+FF34) comes
    // back as the path of another folder, whose files would be overwritten.
    // Refuse it before anything exists, by the name the user picked.
    wchar_t widened[kPathSize];
    if (!widen(folder, widened, kPathSize) || !ansi_path_is_exact(widened, wide_folder))
        return show_folder_not_exact(wide_folder);

    // A cut path would be written and registered under another name: refuse
    // the folder before anything exists.
    InstallLayout layout;
    if (strlen(folder) > static_cast<size_t>(kMaxFolderLength) ||
        !compose_install_layout(folder, &layout)) {
        char message[kMessageSize];
        format_folder_too_long(message, sizeof message, folder);
        return show_error(message);
    }

    // Fails in the usual case, where the picked folder exists.
    CreateDirectoryA(folder, nullptr);

    // Every user runs what is in this folder, administrators included, so
    // only administrators may change it or own it. A folder made in a drive
    // root would let any user replace its files, and whoever made it stays
    // its owner. Another program's files keep their owner and permissions;
    // a folder that cannot be protected gets no file at all.
    switch (list_folder(wide_folder)) {
    case FOLDER_SHARED:
        break;
    case FOLDER_OURS_ONLY:
        if (protect_folder(folder))
            break;
        [[fallthrough]];
    case FOLDER_UNLISTED: {
        char message[kMessageSize];
        format_folder_not_protected(message, sizeof message, folder);
        return show_error(message);
    }
    }

    // The package is read before any file changes: without the engine the
    // run stops with the old installation whole, and a missing icon or
    // removal program leaves the old file of that name as it was.
    const PackageFile engine = find_package_file(kEngineResource);
    const PackageFile icon = find_package_file(kIconResource);
    const PackageFile uninstaller = find_package_file(kUninstallerResource);
    if (engine.data == nullptr)
        return show_error(kMissingEngineText);

    // Every file that the package holds is made anew, the old one deleted
    // first; one that cannot be deleted (a program of it still running)
    // stops the run before any file changes.
    const char* const names[] = {kEngineFile, kIconFile, kUninstallerFile};
    const char* const paths[] = {layout.paths.engine,
                                 icon.data != nullptr ? layout.paths.icon : nullptr,
                                 uninstaller.data != nullptr ? layout.paths.uninstaller : nullptr};
    int refused = delete_old_files(paths);
    if (refused >= 0)
        return show_write_error(names[refused], folder);

    switch (write_package_file(engine, layout.paths.engine)) {
    case FILE_WRITTEN:
        break;
    case FILE_NOT_OPENED:
    case FILE_CUT:
        return show_write_error(kEngineFile, folder);
    }
    // The icon and the removal program are optional: missing or unopenable
    // is passed over, but a cut file is a failure like a cut engine.
    if (icon.data != nullptr && write_package_file(icon, layout.paths.icon) == FILE_CUT)
        return show_write_error(kIconFile, folder);
    if (uninstaller.data != nullptr &&
        write_package_file(uninstaller, layout.paths.uninstaller) == FILE_CUT)
        return show_write_error(kUninstallerFile, folder);

    // Every write is made whatever became of the ones before it.
    bool registered = true;
    for (const SchemaWrite& write : kSchemaWrites) {
        if (!set_reg_key(HKEY_LOCAL_MACHINE, write.key, write.value_name,
                         schema_data(write, layout)))
            registered = false;
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);

    if (!registered)
        return show_error(kRegistryErrorText);

    char message[kMessageSize];
    format_install_success(message, sizeof message, folder);
    MessageBoxA(nullptr, message, kSetupCaption, MB_OK | MB_ICONINFORMATION);
    return 0;
}
