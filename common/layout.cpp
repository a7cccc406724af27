// The setup and removal programs' pure part: C library only.

#include "layout.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>

namespace zembra {

namespace {

// snprintf's result fits when it is neither an error nor the buffer size or
// more (then the text was cut).
bool fitted(int length, size_t size)
{
    // For a buffer of 10, a length of 9 fits with its NUL, while 10 means that one character was
    // lost.
    return length >= 0 && static_cast<size_t>(length) < size;
}

// Appends text; false (and the buffer left terminated) when it did not fit.
bool append(char* out, size_t size, const char* text)
{
    // The buffer must already hold a terminated string. After a cut it is full, so size - used is
    // 1 and a further append writes just the NUL and reports false for any text that is not empty.
    size_t used = strlen(out);
    return fitted(snprintf(out + used, size - used, "%s", text), size - used);
}

// The wide form of append: what fits is copied and the buffer terminated.
bool append_wide(wchar_t* out, size_t size, const wchar_t* text)
{
    size_t used = wcslen(out);
    size_t length = wcslen(text);
    bool whole = used + length < size;
    // One place is kept for the NUL. With size 8, five characters present and three to add, 5 + 3
    // is not below 8, so two are copied and the result is false. The string present must be
    // shorter than size, or this subtraction wraps around.
    size_t copied = whole ? length : size - 1 - used;
    wmemcpy(out + used, text, copied);
    out[used + copied] = L'\0';
    return whole;
}

}  // namespace

// The folder comes without a trailing backslash. The three results are kept apart and joined at
// the end, so that one path that is too long does not keep the others from being composed.
bool compose_install_paths(const char* folder, InstallPaths* paths)
{
    bool engine = fitted(snprintf(paths->engine, sizeof paths->engine, "%s\\%s", folder,
                                  kEngineFile),
                         sizeof paths->engine);
    bool icon = fitted(snprintf(paths->icon, sizeof paths->icon, "%s\\%s", folder, kIconFile),
                       sizeof paths->icon);
    bool uninstaller = fitted(snprintf(paths->uninstaller, sizeof paths->uninstaller, "%s\\%s",
                                       folder, kUninstallerFile),
                              sizeof paths->uninstaller);
    return engine && icon && uninstaller;
}

// The doubled percent signs leave "%1" and %* in the text, which the Windows shell replaces with
// the opened file and the further arguments. The quotes keep a path with spaces in one piece.
bool compose_open_command(char* out, size_t size, const char* engine_path)
{
    return fitted(snprintf(out, size, "\"%s\" \"%%1\" %%*", engine_path), size);
}

bool compose_uninstall_command(char* out, size_t size, const char* uninstaller_path)
{
    return fitted(snprintf(out, size, "\"%s\"", uninstaller_path), size);
}

// The paths come first, because both commands are built from them. If a path was cut, the commands
// are still composed, from the cut text, so the layout is usable only when the result is true.
bool compose_install_layout(const char* folder, InstallLayout* layout)
{
    bool paths = compose_install_paths(folder, &layout->paths);
    bool open = compose_open_command(layout->open_command, sizeof layout->open_command,
                                     layout->paths.engine);
    bool uninstall = compose_uninstall_command(
        layout->uninstall_command, sizeof layout->uninstall_command, layout->paths.uninstaller);
    return paths && open && uninstall;
}

// A kFixed row carries its own text; the other rows hold nullptr there, and schema_data takes
// their text from the layout. A new kind of source needs a case in that function too.
const SchemaWrite kSchemaWrites[kSchemaWriteCount] = {
    {kExtensionKey, kDefaultValue, SchemaData::kFixed, kClassName},
    {kClassKey, kDefaultValue, SchemaData::kFixed, kClassDescription},
    {kIconKey, kDefaultValue, SchemaData::kIconPath, nullptr},
    // Creating the command key creates "shell" and "shell\\open" above it.
    {kCommandKey, kDefaultValue, SchemaData::kOpenCommand, nullptr},
    {kUninstallKey, kDisplayNameValue, SchemaData::kFixed, kProductName},
    {kUninstallKey, kUninstallStringValue, SchemaData::kUninstallCommand, nullptr},
    {kUninstallKey, kDisplayIconValue, SchemaData::kEnginePath, nullptr},
    {kUninstallKey, kPublisherValue, SchemaData::kFixed, kPublisher},
};

// The result points into the row or the layout and is not a copy, so the layout must outlive its
// use.
const char* schema_data(const SchemaWrite& write, const InstallLayout& layout)
{
    switch (write.source) {
    case SchemaData::kFixed:
        return write.fixed;
    case SchemaData::kIconPath:
        return layout.paths.icon;
    case SchemaData::kOpenCommand:
        return layout.open_command;
    case SchemaData::kUninstallCommand:
        return layout.uninstall_command;
    case SchemaData::kEnginePath:
        return layout.paths.engine;
    }
    return "";
}

// A key can only be deleted once it has no subkeys: the open command's
// branch from the leaf up, then the icon key, the class, the extension, and
// the uninstall entry last, so that it stays while anything else does.
const char* const kDeletedKeys[kDeletedKeyCount] = {
    kCommandKey, kOpenKey, kShellKey, kIconKey, kClassKey, kExtensionKey, kUninstallKey,
};

// Cuts in place and drops the backslash too: "C:\Z\a.exe" becomes "C:\Z", but "C:\a.exe" becomes
// "C:", the form that is_bare_drive looks for. A path without a backslash is left as it is.
void cut_to_folder(char* module_path)
{
    char* last = strrchr(module_path, '\\');
    if (last != nullptr)
        *last = '\0';
}

bool is_safe_for_cmd(const char* path)
{
    // cmd.exe expands %NAME% even between double quotes, and a double quote in the path would end
    // the quoting early. An exclamation mark may pass, because the composed command turns delayed
    // expansion off with /v:off.
    for (const char* p = path; *p != '\0'; ++p) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and each
        // path with such a letter would be refused as holding control characters.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '%' || c == '"' || c < 0x20)
            return false;
    }
    return true;
}

bool is_bare_drive(const char* folder)
{
    unsigned char letter = static_cast<unsigned char>(folder[0]);
    bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    // The tests run from left to right and stop at the first failure, so a shorter string is not
    // read past its NUL. "C:" passes, "C:\" does not.
    return is_letter && folder[1] == ':' && folder[2] == '\0';
}

bool compose_self_delete_command(char* out, size_t size, const char* uninstaller_path,
                                 const char* folder)
{
    // For a bare drive there is no folder to remove: to cmd.exe "C:" means the current folder of
    // that drive, so rmdir is left out.
    if (is_bare_drive(folder))
        return fitted(snprintf(out, size, "/d /v:off /c timeout /t 1 & del \"%s\"",
                               uninstaller_path),
                      size);
    // The wait gives the removal program time to end, since Windows does not delete the file of a
    // running program. The single & goes on even if the step before failed. rmdir without /s
    // removes only an empty folder, so files that somebody else put there stay.
    return fitted(snprintf(out, size, "/d /v:off /c timeout /t 1 & del \"%s\" & rmdir \"%s\"",
                           uninstaller_path, folder),
                  size);
}

// The command is written to out even when a path is refused, so out may be run only after a result
// of true.
bool prepare_self_delete(char* out, size_t size, const char* uninstaller_path,
                         const char* folder)
{
    bool whole = compose_self_delete_command(out, size, uninstaller_path, folder);
    return whole && is_safe_for_cmd(uninstaller_path) && is_safe_for_cmd(folder);
}

bool compose_interpreter_path(char* out, size_t size, const char* system_folder)
{
    return fitted(snprintf(out, size, "%s\\cmd.exe", system_folder), size);
}

// SYSTEM (S-1-5-18), Administrators (S-1-5-32-544), Users (S-1-5-32-545),
// OWNER RIGHTS (S-1-3-4).
const FolderAccess kFolderAccess[kFolderAccessCount] = {
    {5, 1, {18, 0}, kFullControl},
    {5, 2, {32, 544}, kFullControl},
    {5, 2, {32, 545}, kReadAndExecute},
    {3, 1, {4, 0}, kReadAndExecute},
};

// The folder's owner: Administrators.
const FolderAccess kFolderOwner = {5, 2, {32, 544}, 0};

namespace {

// Writes the low byte first, as Windows lays out its structures, and returns the place after it,
// so that calls can be chained: 0x1234 becomes 34 12.
unsigned char* put16(unsigned char* at, unsigned value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    return at + 2;
}

// The low half goes first: 544, which is 0x220, becomes 20 02 00 00.
unsigned char* put32(unsigned char* at, unsigned value)
{
    at = put16(at, value & 0xFFFF);
    return put16(at, value >> 16);
}

// The sub-authorities that a table entry uses, never more than it holds.
size_t sub_authority_count(const FolderAccess& access)
{
    const size_t most = sizeof access.sub_authorities / sizeof access.sub_authorities[0];
    return access.sub_authority_count < most ? access.sub_authority_count : most;
}

// Must agree with what put_sid writes, because sizes and offsets are computed from it: 12 bytes
// for SYSTEM with one sub-authority, 16 for Administrators with two.
size_t sid_size(const FolderAccess& access)
{
    return 8 + 4 * sub_authority_count(access);
}

// The SID's revision, count and six bytes of authority, then its
// sub-authorities.
unsigned char* put_sid(unsigned char* at, const FolderAccess& access)
{
    size_t count = sub_authority_count(access);
    *at++ = 1;  // SID_REVISION
    *at++ = static_cast<unsigned char>(count);
    // Unlike the sub-authorities, the authority is stored with its high byte first, so a small
    // value such as 5 stands in the last of the six bytes.
    const unsigned char authority[6] = {0, 0, 0, 0, 0, access.authority};
    memcpy(at, authority, sizeof authority);
    at += sizeof authority;
    for (size_t i = 0; i < count; ++i)
        at = put32(at, access.sub_authorities[i]);
    return at;
}

// An ACCESS_ALLOWED entry: type, flags, size and mask, then the SID.
size_t entry_size(const FolderAccess& access)
{
    return 8 + sid_size(access);
}

}  // namespace

// The table above gives 8 + 20 + 24 + 24 + 20 = 96 bytes.
bool compose_folder_acl(unsigned char* out, size_t size, size_t* used)
{
    size_t total = 8;  // revision, 0, size, entry count, 0
    for (const FolderAccess& access : kFolderAccess)
        total += entry_size(access);
    // Tested before the first write, so on failure neither out nor *used is touched, and the
    // writes below need no checks of their own.
    if (total > size)
        return false;

    unsigned char* at = out;
    *at++ = 2;  // ACL_REVISION
    *at++ = 0;
    at = put16(at, static_cast<unsigned>(total));
    at = put16(at, kFolderAccessCount);
    at = put16(at, 0);
    for (const FolderAccess& access : kFolderAccess) {
        *at++ = 0;  // ACCESS_ALLOWED_ACE_TYPE
        *at++ = kInheritedByFilesAndFolders;
        // The size counts the entry's own 8 bytes as well as its SID, since a reader adds it to
        // the entry's start to find the next one.
        at = put16(at, static_cast<unsigned>(entry_size(access)));
        at = put32(at, access.mask);
        at = put_sid(at, access);
    }
    *used = total;
    return true;
}

// Lays out one block: the header, the owner's SID, then the access list. With the tables above
// that is 20 + 16 + 96 = 132 bytes, with the owner at offset 20 and the list at offset 36.
bool compose_folder_descriptor(unsigned char* out, size_t size, size_t* used)
{
    const size_t header = 20;  // revision, 0, control, four offsets
    const size_t owner_size = sid_size(kFolderOwner);
    size_t acl_used = 0;
    // The size is tested first, since the subtraction in the call would wrap around for a smaller
    // buffer. The list is written at its final place before the header in front of it.
    if (size < header + owner_size ||
        !compose_folder_acl(out + header + owner_size, size - header - owner_size, &acl_used))
        return false;
    unsigned char* at = out;
    *at++ = 1;  // SECURITY_DESCRIPTOR_REVISION
    *at++ = 0;
    // Self-relative means that the four fields below are offsets from the start of the block, not
    // pointers; 0 marks a part that is absent. Protected keeps the parent folder's entries from
    // being inherited into this list.
    at = put16(at, 0x8000 | 0x1000 | 0x0004);  // self-relative, DACL protected, DACL present
    at = put32(at, static_cast<unsigned>(header));               // owner
    at = put32(at, 0);                                           // group
    at = put32(at, 0);                                           // SACL
    at = put32(at, static_cast<unsigned>(header + owner_size));  // DACL
    // The header fields written so far fill 20 bytes, so at now stands at the owner offset stored
    // above.
    put_sid(at, kFolderOwner);
    *used = header + owner_size + acl_used;
    return true;
}

bool is_install_file_name(const wchar_t* name)
{
    for (const char* file : {kEngineFile, kIconFile, kUninstallerFile}) {
        size_t i = 0;
        for (; file[i] != '\0'; ++i) {
            // A name shorter than file is not read past its end: its NUL differs from the
            // character in file and ends the loop.
            wchar_t c = name[i];
            // Only A to Z are folded, on both sides, so the result does not depend on the locale.
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
            wchar_t f = static_cast<wchar_t>(static_cast<unsigned char>(file[i]));
            if (f >= L'A' && f <= L'Z')
                f = static_cast<wchar_t>(f - L'A' + L'a');
            if (c != f)
                break;
        }
        // Both must end at the same place; otherwise a longer name that merely begins with an
        // installed file's name would match.
        if (file[i] == '\0' && name[i] == L'\0')
            return true;
    }
    return false;
}

bool compose_folder_pattern(wchar_t* out, size_t size, const wchar_t* folder)
{
    if (size == 0)
        return false;
    out[0] = L'\0';
    size_t length = wcslen(folder);
    bool whole = append_wide(out, size, folder);
    // "C:\Z" gives "C:\Z\*", while "C:\" already ends in a backslash and gives "C:\*". The test
    // for an empty folder comes first, as there is no last character to look at.
    if (length == 0 || folder[length - 1] != L'\\')
        whole = append_wide(out, size, L"\\") && whole;
    return append_wide(out, size, L"*") && whole;
}

// A character that the ANSI code page lacks comes back from the conversion as another one, so the
// two strings then differ. An empty wide path is refused, or two empty strings would count as
// equal.
bool ansi_path_is_exact(const wchar_t* ansi_widened, const wchar_t* wide)
{
    return wide[0] != L'\0' && wcscmp(ansi_widened, wide) == 0;
}

// The mark of the extension key is the text that kSchemaWrites stores as its default value.
// nullptr means that the key has no mark.
const char* deletion_mark(const char* key)
{
    return strcmp(key, kExtensionKey) == 0 ? kClassName : nullptr;
}

bool value_is_text(bool is_sz, const char* data, size_t size, const char* text)
{
    size_t length = strlen(text);
    // Registry text may be stored with or without its NUL, so for a text of two characters both a
    // size of 2 and a size of 3 can match. The size is tested before memcmp so that data is not
    // read past its end.
    if (!is_sz || size < length || size > length + 1 || memcmp(data, text, length) != 0)
        return false;
    // data[length] exists only when size is length + 1, so the equal case has to be tested first.
    return size == length || data[length] == '\0';
}

bool kept_while_a_file_stays(const char* key)
{
    return strcmp(key, kUninstallKey) == 0;
}

// As in the other messages here, a false result means that the text was cut; what fitted is in the
// buffer, terminated.
bool format_write_error(char* out, size_t size, const char* file_name, const char* folder)
{
    return fitted(snprintf(out, size,
                           "Error: Could not write %s to:\n%s\n\n"
                           "Make sure the directory is writable and not in use.",
                           file_name, folder),
                  size);
}

bool format_install_success(char* out, size_t size, const char* folder)
{
    return fitted(snprintf(out, size,
                           "Zembra has been successfully installed!\n\nLocation: %s\\\n\n"
                           "You can now double-click any .zb file on your computer to run it "
                           "instantly!",
                           folder),
                  size);
}

// kMaxFolderLength is printed with %d, so it has to stay an int.
bool format_folder_too_long(char* out, size_t size, const char* folder)
{
    return fitted(snprintf(out, size,
                           "Error: The path of this folder is too long:\n%s\n\n"
                           "Choose a folder whose path has at most %d characters. "
                           "Nothing was installed.",
                           folder, kMaxFolderLength),
                  size);
}

bool format_folder_not_protected(char* out, size_t size, const char* folder)
{
    return fitted(snprintf(out, size,
                           "Error: Could not set the permissions of this folder:\n%s\n\n"
                           "Without them any user could change the programs that every user "
                           "runs. Nothing was installed. Choose a new or empty folder on a "
                           "drive that keeps permissions, or one under Program Files.",
                           folder),
                  size);
}

// Wide, because the folder's path holds characters that the ANSI code page cannot carry, and the
// message has to show them.
bool format_folder_not_exact(wchar_t* out, size_t size, const wchar_t* folder)
{
    if (size == 0)
        return false;
    out[0] = L'\0';
    bool whole = append_wide(out, size,
                             L"Error: The path of this folder holds characters that the setup "
                             L"program cannot pass on unchanged:\n");
    // The append stands before && whole, so it runs even after an earlier cut, and one false
    // result stays false to the end.
    whole = append_wide(out, size, folder) && whole;
    whole = append_wide(out, size,
                        L"\n\nIt would install into another folder. Choose a folder whose path "
                        L"has only characters of the language for non-Unicode programs. "
                        L"Nothing was installed.") &&
            whole;
    return whole;
}

bool format_removed_keep_folder(char* out, size_t size, const char* folder)
{
    return fitted(snprintf(out, size,
                           "%s\n\nThe removal program %s and its folder could not be deleted "
                           "automatically, because the folder's path cannot be handed safely "
                           "to the command interpreter. Please delete them by hand:\n%s",
                           kRemovedText, kUninstallerFile, folder),
                  size);
}

bool format_removal_failure(char* out, size_t size, const char* const* files, int file_count,
                            const char* const* keys, int key_count,
                            const char* uninstaller_path, bool entry_kept)
{
    if (size == 0)
        return false;
    // append looks for the end of the text with strlen, so the buffer must be terminated before
    // the first call.
    out[0] = '\0';
    bool whole = append(out, size,
                        "Zembra could not be removed completely. These items are still on "
                        "this computer:\n\n");
    for (int i = 0; i < file_count; ++i) {
        whole = append(out, size, files[i]) && whole;
        whole = append(out, size, "\n") && whole;
    }
    for (int i = 0; i < key_count; ++i) {
        // The keys are given relative to this root, so it is put in front of each to show the full
        // name.
        whole = append(out, size, "HKEY_LOCAL_MACHINE\\") && whole;
        whole = append(out, size, keys[i]) && whole;
        whole = append(out, size, "\n") && whole;
    }
    // At most size - 1 even after a cut, so at least one byte is left for snprintf to terminate
    // the text.
    size_t used = strlen(out);
    whole = fitted(snprintf(out + used, size - used,
                            "\nTo finish the removal, close every running Zembra script and run "
                            "the removal program again as an administrator (right-click it and "
                            "choose \"Run as administrator\"):\n%s\n\n"
                            "The removal program and its folder were kept for that%s. A key "
                            "that another program has added entries to must be deleted by hand.",
                            uninstaller_path,
                            entry_kept ? ", and so was Zembra's entry in the list of installed "
                                         "programs, from which the removal can be started too"
                                       : ""),
                   size - used) &&
            whole;
    return whole;
}

}  // namespace zembra
