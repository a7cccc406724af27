// Names that the setup and removal programs share: the files of the install
// folder, the registry keys of the file association and the uninstall entry,
// and their value names. One definition each, so the two programs cannot
// drift apart.
#pragma once

namespace zembra {

// Files in the install folder.
inline constexpr char kEngineFile[] = "Zembra.exe";
inline constexpr char kIconFile[] = "file.ico";
inline constexpr char kUninstallerFile[] = "uninstaller.exe";

// Keys, all under HKEY_LOCAL_MACHINE (64-bit view).
inline constexpr char kExtensionKey[] = "Software\\Classes\\.zb";
inline constexpr char kClassKey[] = "Software\\Classes\\ZembraFile";
inline constexpr char kIconKey[] = "Software\\Classes\\ZembraFile\\DefaultIcon";
inline constexpr char kShellKey[] = "Software\\Classes\\ZembraFile\\shell";
inline constexpr char kOpenKey[] = "Software\\Classes\\ZembraFile\\shell\\open";
inline constexpr char kCommandKey[] = "Software\\Classes\\ZembraFile\\shell\\open\\command";
inline constexpr char kUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zembra";

// Value names; the empty name is a key's default value.
inline constexpr char kDefaultValue[] = "";
inline constexpr char kDisplayNameValue[] = "DisplayName";
inline constexpr char kUninstallStringValue[] = "UninstallString";
inline constexpr char kDisplayIconValue[] = "DisplayIcon";
inline constexpr char kPublisherValue[] = "Publisher";

// Fixed data.
inline constexpr char kClassName[] = "ZembraFile";
inline constexpr char kClassDescription[] = "Zembra Source File";
inline constexpr char kProductName[] = "Zembra";
inline constexpr char kPublisher[] = "Zembra";

// Package resources of the setup program (RT_RCDATA).
inline constexpr int kEngineResource = 101;
inline constexpr int kIconResource = 102;
inline constexpr int kUninstallerResource = 103;

}  // namespace zembra
