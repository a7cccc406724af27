/*
 * Reads a script into memory and later swaps in new contents, with one way of replacing for
 * Windows and one for POSIX systems. The reader stamps the open file before and after reading, so
 * that a change during the read is reported. The replacer takes the bytes that were read as
 * expected, fills a temporary file in the same folder, reads the original again and only on a
 * match puts the new file in its place. Its failures after the temporary file is created remove
 * that file again.
 */
#include "fix_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __wasi__
#include "wasi.h"
#endif

namespace {

#ifdef _WIN32

// msvcrt's stat: its time is whole seconds, so a change within the second
// of the read is found by the comparison of the bytes before the rename.
struct stamp {
    unsigned long long size;
    long long seconds;
};

bool stamp_of(FILE* in, stamp* s)
{
    struct _stat64 st;
    if (_fstat64(_fileno(in), &st) != 0)
        return false;
    *s = {static_cast<unsigned long long>(st.st_size), static_cast<long long>(st.st_mtime)};
    return true;
}

#else

struct stamp {
    unsigned long long size, device, inode;
    long long seconds, nanoseconds;
};

bool stamp_of(FILE* in, stamp* s)
{
    struct stat st;
    if (fstat(fileno(in), &st) != 0)
        return false;
    *s = {static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(st.st_dev),
          static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_mtim.tv_sec),
          static_cast<long long>(st.st_mtim.tv_nsec)};
    return true;
}

#endif

bool same(const stamp& a, const stamp& b)
{
    // Bytes can be compared because both forms of stamp hold nothing but eight-byte integers, so
    // there is no padding with stray values. A smaller member would break this.
    return memcmp(&a, &b, sizeof a) == 0;
}

// Appends to out without clearing it, and on an error leaves there what was read so far.
int read_open(FILE* in, std::string* out)
{
    char buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        out->append(buffer, n);
    // A stream can fail with errno still 0; EIO then keeps the failure from passing as success.
    return ferror(in) ? (errno ? errno : EIO) : 0;
}

// Whether the file holds expected still.
bool holds(const input_file& f, const std::string& expected)
{
    FILE* in = open_input(f);
    if (in == nullptr)
        return false;
    std::string now;
    // A failed read counts as a mismatch, so the caller leaves the file alone.
    int error = read_open(in, &now);
    fclose(in);
    return error == 0 && now == expected;
}

}  // namespace

int read_whole(const input_file& f, std::string* out)
{
    FILE* in = open_input(f);
    if (in == nullptr)
        return errno;
    stamp before = {}, after = {};
    // Without a first stamp there is nothing to compare with, and the read stands on its own.
    bool stamped = stamp_of(in, &before);
    int error = read_open(in, out);
    if (error == 0 && stamped && (!stamp_of(in, &after) || !same(before, after)))
        error = k_changed_meanwhile;
    fclose(in);
    return error;
}

#ifdef _WIN32

std::wstring full_path(const std::wstring& name)
{
    // The first call counts the terminating null, the second does not: for C:\a.zb n is 8 and got
    // is 7. So got >= n means the path did not fit, and the name is returned as given.
    DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::wstring full(n, L'\0');
    DWORD got = n ? GetFullPathNameW(name.c_str(), n, full.data(), nullptr) : 0;
    if (got == 0 || got >= n)
        return name;
    full.resize(got);
    return full;
}

int replace_whole(const input_file& f, const std::string& expected, const std::string& contents)
{
    DWORD attributes = GetFileAttributesW(f.wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ENOENT;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return k_read_only;
    // Beside it, so that the replacement stays on its volume.
    HANDLE h = INVALID_HANDLE_VALUE;
    std::wstring temp;
    // CREATE_NEW refuses a name that exists, so no other file is overwritten; only that refusal
    // moves on to the next number.
    for (unsigned n = 0; n < 100 && h == INVALID_HANDLE_VALUE; ++n) {
        wchar_t suffix[40];
        (void)swprintf(suffix, 40, L".zbcheck-%lu-%u", GetCurrentProcessId(), n);
        temp = f.wide + suffix;
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return EACCES;
    }
    if (h == INVALID_HANDLE_VALUE)
        return EEXIST;
    DWORD written = 0;
    // A size beyond 32 bits is cut by the cast, but written is compared with the full size, so it
    // ends as EIO.
    bool ok = contents.empty() ||
              (WriteFile(h, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
               written == contents.size());
    // The call stands before ok so that it runs even after a failed write; likewise the close
    // below, without which the handle would leak.
    ok = FlushFileBuffers(h) && ok;
    ok = CloseHandle(h) && ok;
    if (!ok) {
        DeleteFileW(temp.c_str());
        return EIO;
    }
    if (!holds(f, expected)) {
        DeleteFileW(temp.c_str());
        return k_changed_meanwhile;
    }
    // ReplaceFile keeps the old file's attributes and access control; it
    // takes full paths (Wine's fails on a bare name).
    std::wstring target = full_path(f.wide), replacement = full_path(temp);
    if (!ReplaceFileW(target.c_str(), replacement.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                      nullptr)) {
        DeleteFileW(temp.c_str());
        return EACCES;
    }
    return 0;
}

#else

int replace_whole(const input_file& f, const std::string& expected, const std::string& contents)
{
    // Through a link, the file it names is replaced, not the link.
    char* real = realpath(f.name.c_str(), nullptr);
    if (real == nullptr)
        return errno;
    std::string target = real;
    free(real);
    struct stat st;
    if (stat(target.c_str(), &st) != 0)
        return errno;
    // Read-only to its owner: left alone, even where root could write it.
    if ((st.st_mode & S_IWUSR) == 0)
        return k_read_only;
    size_t slash = target.rfind('/');
    // For /a/b.zb this gives /a/.b.zb.zbcheck-XXXXXX, whose X's mkstemp fills in place. The same
    // folder means the same file system, which rename needs.
    std::string temp = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".zbcheck-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return errno;
    int error = 0;
    // Where allowed: root's fix keeps a user's file theirs.
    if (fchown(fd, st.st_uid, st.st_gid) != 0)
        errno = 0;
    // After fchown, since a change of owner can clear the set-user-ID and set-group-ID bits. The
    // mask drops the file type: 0100644 becomes 0644.
    if (fchmod(fd, st.st_mode & 07777) != 0)
        error = errno;
    // A write may take only part of the bytes, so at advances by what was taken; an interrupted
    // one is tried again.
    for (size_t at = 0; error == 0 && at < contents.size();) {
        ssize_t n = write(fd, contents.data() + at, contents.size() - at);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            at += static_cast<size_t>(n);
    }
    // Flushed before the rename, so that a crash does not leave the script's name on data that
    // never reached the disk.
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    // Closes whatever happened before, but keeps the first error.
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && !holds(f, expected))
        error = k_changed_meanwhile;
    if (error == 0 && rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0)
        (void)unlink(temp.c_str());
    return error;
}

#endif
