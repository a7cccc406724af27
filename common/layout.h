// What the setup and removal programs compose and write, kept free of Win32
// so that it can be tested on its own: the three file paths of the install
// folder, the command lines, the registry schema as data, the order in which
// the keys go again, the install folder's owner and access list, and the
// texts of both programs.
//
// Every composition is bounded formatting into a fixed buffer and returns
// whether the result fitted: a cut path names another file, and a cut
// command line does something else, so callers refuse what did not fit.
#pragma once

#include <cstddef>

#include "names.h"

namespace zembra {

// Buffer sizes. A path has room for 259 characters and its NUL.
inline constexpr int kPathSize = 260;
inline constexpr int kOpenCommandSize = 292;                // two quoted forms and "%1" "%*"
inline constexpr int kUninstallCommandSize = kPathSize + 2;  // the path in two quotes
inline constexpr int kMessageSize = 512;
inline constexpr int kSelfDeleteSize = 512;
inline constexpr int kReportSize = 2048;  // room for every file and key that can stay

// The longest folder path that leaves room for "\\uninstaller.exe", the
// longest of the three file names, within 259 characters.
inline constexpr int kMaxFolderLength =
    kPathSize - 1 - 1 - static_cast<int>(sizeof kUninstallerFile - 1);

struct InstallPaths {
    char engine[kPathSize];
    char icon[kPathSize];
    char uninstaller[kPathSize];
};

// The paths and command lines that the registry schema stores.
struct InstallLayout {
    InstallPaths paths;
    char open_command[kOpenCommandSize];
    char uninstall_command[kUninstallCommandSize];
};

// "<folder>\\Zembra.exe", "<folder>\\file.ico", "<folder>\\uninstaller.exe",
// used exactly as given (a drive root "C:\\" gives "C:\\\\Zembra.exe").
// True when none of the three was cut.
bool compose_install_paths(const char* folder, InstallPaths* paths);

// The command through which the shell opens a script:
// "\"<engine path>\" \"%1\" %*". True when it fitted.
bool compose_open_command(char* out, size_t size, const char* engine_path);

// The uninstall command: the removal program path in double quotes.
bool compose_uninstall_command(char* out, size_t size, const char* uninstaller_path);

// The paths and both commands for one folder; true when everything fitted.
bool compose_install_layout(const char* folder, InstallLayout* layout);

// Where the data of one registry write comes from.
enum class SchemaData {
    kFixed,             // SchemaWrite::fixed
    kIconPath,
    kOpenCommand,
    kUninstallCommand,
    kEnginePath,
};

struct SchemaWrite {
    const char* key;         // under HKEY_LOCAL_MACHINE
    const char* value_name;  // "" for the default value
    SchemaData source;
    const char* fixed;       // the data when source is kFixed, else nullptr
};

// The eight REG_SZ writes of the setup program, in the order it makes them.
inline constexpr int kSchemaWriteCount = 8;
extern const SchemaWrite kSchemaWrites[kSchemaWriteCount];

// The data of one write for this layout.
const char* schema_data(const SchemaWrite& write, const InstallLayout& layout);

// The seven keys that the removal program deletes, each after its subkeys.
inline constexpr int kDeletedKeyCount = 7;
extern const char* const kDeletedKeys[kDeletedKeyCount];

// The folder of the running removal program: its own file path cut at the
// last backslash (which becomes the NUL). Left whole without a backslash.
void cut_to_folder(char* module_path);

// True when the command interpreter takes the path literally inside double
// quotes: no '%' (expanded even there), no '"' and no control character.
// A '!' is literal too, because the command turns delayed expansion off.
bool is_safe_for_cmd(const char* path);

// True for a folder that is a drive letter and its colon alone ("D:"), as a
// drive root becomes once its removal program's path is cut: to the command
// interpreter it names the current directory on that drive, not the root.
bool is_bare_drive(const char* folder);

// "/d /v:off /c timeout /t 1 & del \"<removal program path>\" & rmdir
// \"<folder>\"": /d skips the interpreter's AutoRun commands and /v:off its
// delayed expansion of "!NAME!", which the registry may turn on for every
// start. For a bare drive the rmdir is left out: a drive root is never
// removed, and "D:" would name another folder. True when it fitted.
bool compose_self_delete_command(char* out, size_t size, const char* uninstaller_path,
                                 const char* folder);

// The self-deletion command, if it may be handed to the command interpreter:
// both paths safe and the command whole. False: keep the removal program and
// the folder.
bool prepare_self_delete(char* out, size_t size, const char* uninstaller_path,
                         const char* folder);

// The command interpreter by its full path, "<system folder>\\cmd.exe":
// started by bare name it would be looked for in the working directory
// first. True when it fitted.
bool compose_interpreter_path(char* out, size_t size, const char* system_folder);

// The security that setup gives an install folder which holds nothing but
// Zembra's own files, so that only administrators can change what every
// user runs. Its owner is Administrators: the owner of an object may always
// read and change its access list, so a user who made the folder first
// would otherwise keep that power. Its access list: full control to SYSTEM
// and to Administrators, read and execute to Users, and read and execute to
// OWNER RIGHTS, which replaces the owner's implicit right to change the
// list should a file ever be owned by someone else; each entry inherited by
// files and subfolders. The list is protected, so nothing is inherited from
// the parent folder.
struct FolderAccess {
    unsigned char authority;            // the SID's identifier authority: 5 NT, 3 creator
    unsigned char sub_authority_count;  // at most 2
    unsigned sub_authorities[2];
    unsigned mask;
};
inline constexpr unsigned kFullControl = 0x1F01FF;     // FILE_ALL_ACCESS
inline constexpr unsigned kReadAndExecute = 0x1200A9;  // FILE_GENERIC_READ | FILE_GENERIC_EXECUTE
inline constexpr unsigned char kInheritedByFilesAndFolders = 0x03;  // OI | CI
inline constexpr int kFolderAccessCount = 4;
extern const FolderAccess kFolderAccess[kFolderAccessCount];

// The binary ACL (revision 2) of kFolderAccess, one ACCESS_ALLOWED entry
// each, in that order, as the system takes it. out must be 4-byte aligned.
// True when it fitted; *used is then its size.
bool compose_folder_acl(unsigned char* out, size_t size, size_t* used);
inline constexpr size_t kFolderAclSize = 96;

// The folder's whole security descriptor in self-relative form: revision
// 1, control SE_SELF_RELATIVE | SE_DACL_PROTECTED | SE_DACL_PRESENT, owner
// Administrators (S-1-5-32-544), no group, no SACL, and the ACL of
// compose_folder_acl. out must be 4-byte aligned. True when it fitted;
// *used is then its size.
bool compose_folder_descriptor(unsigned char* out, size_t size, size_t* used);
inline constexpr size_t kFolderDescriptorSize = 20 + 16 + kFolderAclSize;

// What setup sets of it in one call: OWNER_SECURITY_INFORMATION |
// DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION.
inline constexpr unsigned kFolderSecurityInformation = 0x80000005;

// True for a name of the install folder's own files ("Zembra.exe",
// "file.ico", "uninstaller.exe"), in any letter case of ASCII: a folder
// that holds only these is Zembra's, and its permissions may be set. Any
// other name (non-ASCII letters included) is another program's.
bool is_install_file_name(const wchar_t* name);

// "<folder>\\*", the listing of every entry in the folder; a drive root
// "D:\\" already ends in its backslash. True when it fitted.
bool compose_folder_pattern(wchar_t* out, size_t size, const wchar_t* folder);

// True when a path that an ANSI call gave names what the wide call names:
// the ANSI form read back through the same code page (ansi_widened) equals
// the wide form, character for character. The code page turns characters it
// lacks into look-alikes ("best fit": U+FF34 becomes "T") or "?", and such a
// path names another file or folder, or none. An empty wide form names
// nothing.
bool ansi_path_is_exact(const wchar_t* ansi_widened, const wchar_t* wide);

// The default value that a key of kDeletedKeys must still hold for the
// removal program to delete it, or nullptr when the key is Zembra's
// whatever it holds. The ".zb" key names the file type's owner, and another
// program may have taken the type over since.
const char* deletion_mark(const char* key);

// True when a default value of type REG_SZ (is_sz) with size bytes of data
// is text, with or without its terminating NUL.
bool value_is_text(bool is_sz, const char* data, size_t size, const char* text);

// True for the key that stays while a file of the installation stays: the
// uninstall entry, so that the list of installed programs still offers the
// removal that finishes the job.
bool kept_while_a_file_stays(const char* key);

// Texts of the setup program.
inline constexpr char kSetupCaption[] = "Zembra Setup";
inline constexpr char kSetupErrorCaption[] = "Installer Error";
inline constexpr char kPickerTitle[] =
    "Select the folder where you want to install Zembra:\n(You can also create a new folder here)";
inline constexpr unsigned kPickerFlags = 0x41;  // BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE
inline constexpr char kCancelledText[] = "Installation cancelled.";
inline constexpr char kMissingEngineText[] =
    "Error: Could not find the embedded engine inside the installer package.";
inline constexpr char kNoFolderPathText[] =
    "Error: The selected item is not a folder on a drive.\n\n"
    "Run the setup program again and choose a folder on a drive of this computer.";
inline constexpr char kRegistryErrorText[] =
    "Error: The .zb file type and the uninstall entry could not be registered.\n\n"
    "The setup program needs administrator rights. Run it again as an administrator "
    "(right-click it and choose \"Run as administrator\").";

// "Error: Could not write <file> to:\n<folder>\n\nMake sure ...".
bool format_write_error(char* out, size_t size, const char* file_name, const char* folder);
// The success text with "Location: <folder>\\".
bool format_install_success(char* out, size_t size, const char* folder);
// The refusal of a folder whose path is longer than kMaxFolderLength.
bool format_folder_too_long(char* out, size_t size, const char* folder);
// The stop when the folder's permissions could not be set, before any file
// is written.
bool format_folder_not_protected(char* out, size_t size, const char* folder);
// The refusal of a folder whose path the ANSI code page changes, with the
// folder as the picker shows it: its ANSI form names another folder.
bool format_folder_not_exact(wchar_t* out, size_t size, const wchar_t* folder);

// Texts of the removal program.
inline constexpr char kUninstallCaption[] = "Zembra Uninstall";
inline constexpr char kConfirmText[] = "Are you sure you want to completely remove Zembra?";
inline constexpr char kRemovedText[] = "Zembra has been successfully removed from your computer.";
inline constexpr char kUnknownFolderText[] =
    "Error: Zembra was not removed: the path of the removal program is too long.\n\n"
    "Nothing was changed.";
inline constexpr char kNotExactFolderText[] =
    "Error: Zembra was not removed: the path of the removal program holds characters that it "
    "cannot pass on unchanged, so it could act on another folder.\n\n"
    "Nothing was changed.";

// The success report when the removal program and the folder cannot be
// handed to the command interpreter: the success text, then the folder to
// delete by hand.
bool format_removed_keep_folder(char* out, size_t size, const char* folder);

// The report of a removal that left files or keys behind: one line per
// file path, then one per key as "HKEY_LOCAL_MACHINE\\<key>", then how to
// finish the removal with the kept removal program, and (entry_kept) that
// the uninstall entry was kept for that too.
bool format_removal_failure(char* out, size_t size, const char* const* files, int file_count,
                            const char* const* keys, int key_count,
                            const char* uninstaller_path, bool entry_kept);

}  // namespace zembra
