// The test driver (see drive.h): registry keys, values and access lists.
#include "drive.h"
#include "drive_internal.h"

#include <sddl.h>

namespace drive {

namespace {

// The key opens and the create in this file all pass through here, so a 32-bit and a 64-bit build
// of the driver look at the same 64-bit view instead of redirected keys.
REGSAM view(REGSAM access)
{
    return access | KEY_WOW64_64KEY;
}

}  // namespace

// ------------------------------------------------------------------ registry

std::string RegValue::text() const
{
    // String data in the registry normally includes its terminating null, so "abc" is stored as
    // four bytes. All trailing nulls are dropped, nulls inside the text are kept.
    std::string s = data;
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

DWORD RegValue::dword() const
{
    DWORD value = 0;
    // Copies at most four bytes, and shorter data leaves the upper bytes zero: the two bytes 05 00
    // give 5, and empty data gives 0.
    memcpy(&value, data.data(), data.size() < 4 ? data.size() : 4);
    return value;
}

bool reg_key_exists(HKEY root, const std::string& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, view(KEY_READ), &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

bool reg_read(HKEY root, const std::string& key, const std::string& name, RegValue* out)
{
    *out = RegValue();
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(root, key.c_str(), 0, view(KEY_READ), &handle);
    if (status != ERROR_SUCCESS)
        return fail("cannot open key %s, error %ld", key.c_str(), status);
    DWORD size = 0;
    // The first call, without a buffer, only asks for the type and size. The second fetches the
    // bytes into a string of that size.
    status = RegQueryValueExA(handle, name.c_str(), nullptr, &out->type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        out->data.resize(size);
        status = RegQueryValueExA(handle, name.c_str(), nullptr, &out->type,
                                  reinterpret_cast<BYTE*>(out->data.data()), &size);
        // The second call sets size to what it really delivered, and the string is cut to that.
        out->data.resize(size);
    }
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        return fail("no value \"%s\" in key %s, error %ld", name.c_str(), key.c_str(), status);
    return true;
}

namespace {

// The names of a key's values, or of its subkeys.
bool reg_names(HKEY root, const std::string& key, bool subkeys, std::vector<std::string>* names)
{
    names->clear();
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(root, key.c_str(), 0, view(KEY_READ), &handle);
    if (status != ERROR_SUCCESS)
        return fail("cannot open key %s, error %ld", key.c_str(), status);
    for (DWORD i = 0;; ++i) {
        char name[16384];
        // The size is both input and output: the call replaces the capacity with the length of the
        // name. It has to be set again in each round, or a short name would leave too little room
        // for the next one.
        DWORD size = sizeof name;
        LONG found = subkeys
            ? RegEnumKeyExA(handle, i, name, &size, nullptr, nullptr, nullptr, nullptr)
            : RegEnumValueA(handle, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        // Running past the last index ends the loop, and so does every other error; the names
        // gathered up to then are returned with true.
        if (found != ERROR_SUCCESS)
            break;
        names->push_back(name);
    }
    RegCloseKey(handle);
    return true;
}

}  // namespace

bool reg_value_names(HKEY root, const std::string& key, std::vector<std::string>* names)
{
    return reg_names(root, key, false, names);
}

bool reg_subkeys(HKEY root, const std::string& key, std::vector<std::string>* names)
{
    return reg_names(root, key, true, names);
}

// Creates the key if it is missing and opens it otherwise. The size given to RegSetValueExA
// includes the terminating null, as REG_SZ data should: "abc" is written as four bytes.
bool reg_write_sz(HKEY root, const std::string& key, const std::string& name, const std::string& value)
{
    HKEY handle = nullptr;
    LONG status = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, view(KEY_WRITE), nullptr,
                                  &handle, nullptr);
    if (status != ERROR_SUCCESS)
        return fail("cannot create key %s, error %ld", key.c_str(), status);
    status = RegSetValueExA(handle, name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? true
                                   : fail("cannot write %s in %s, error %ld", name.c_str(),
                                          key.c_str(), status);
}

bool reg_delete_tree(HKEY root, const std::string& key)
{
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(root, key.c_str(), 0, view(KEY_ALL_ACCESS), &handle);
    // A key that does not exist is already in the state the caller wants, so this is a success,
    // and clean-up can run without asking first.
    if (status == ERROR_FILE_NOT_FOUND)
        return true;
    if (status != ERROR_SUCCESS)
        return fail("cannot open key %s for deletion, error %ld", key.c_str(), status);
    // With no subkey name this removes the values and subkeys but leaves the key itself, which
    // takes the separate call below. That call goes by path rather than handle and so needs the
    // 64-bit flag again.
    status = RegDeleteTreeA(handle, nullptr);
    RegCloseKey(handle);
    if (status == ERROR_SUCCESS)
        status = RegDeleteKeyExA(root, key.c_str(), KEY_WOW64_64KEY, 0);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return fail("cannot delete key %s, error %ld", key.c_str(), status);
    return true;
}

namespace {

// Asks for WRITE_DAC and nothing more, since the list being replaced may be one that refuses
// reading or writing the key. Only the access list changes; owner and group stay.
bool set_key_sddl(HKEY root, const std::string& key, const std::string& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return fail("bad security descriptor %s, error %lu", sddl.c_str(), GetLastError());
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(root, key.c_str(), 0, view(WRITE_DAC), &handle);
    if (status == ERROR_SUCCESS) {
        status = RegSetKeySecurity(handle, DACL_SECURITY_INFORMATION, descriptor);
        RegCloseKey(handle);
    }
    // The conversion allocated the descriptor, so it is freed here whether the open, the change or
    // neither failed.
    LocalFree(descriptor);
    return status == ERROR_SUCCESS
               ? true
               : fail("cannot set the access list of %s, error %ld", key.c_str(), status);
}

// Saves the key's access list (SDDL) in saved and gives it the one in sddl.
bool replace_security(HKEY root, const std::string& key, const char* sddl, std::string* saved)
{
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(root, key.c_str(), 0, view(READ_CONTROL), &handle);
    if (status != ERROR_SUCCESS)
        return fail("cannot open key %s, error %ld", key.c_str(), status);
    DWORD size = 0;
    // This call is expected to fail: with size 0 it only reports the size needed. The buffer has
    // at least one byte, so its pointer is valid even if no size came back.
    RegGetKeySecurity(handle, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<char> buffer(size ? size : 1);
    status = RegGetKeySecurity(handle, DACL_SECURITY_INFORMATION, buffer.data(), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        return fail("cannot read the access list of %s, error %ld", key.c_str(), status);
    char* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(buffer.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr))
        return fail("cannot convert the access list of %s", key.c_str());
    *saved = text;
    // The old list is in saved before the new one is set, so the caller can restore it even when
    // the change below fails.
    LocalFree(text);
    return set_key_sddl(root, key, sddl);
}

}  // namespace

bool reg_deny_writes(HKEY root, const std::string& key, std::string* saved)
{
    return replace_security(root, key, "D:(D;;KA;;;WD)(A;;KR;;;WD)", saved);
}

bool reg_deny_reads(HKEY root, const std::string& key, std::string* saved)
{
    return replace_security(root, key, "D:(D;;KR;;;WD)(A;;KA;;;WD)", saved);
}

// The text must be the one that reg_deny_writes or reg_deny_reads put in saved for the same key.
bool reg_restore_security(HKEY root, const std::string& key, const std::string& saved)
{
    return set_key_sddl(root, key, saved);
}

}  // namespace drive
