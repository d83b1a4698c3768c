// The platform seam on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "velk_platform.h"

namespace {

// FILETIME counts 100 ns from 1601; the identity counts ns from 1970, like wallClockNs().
const long long kTicksFrom1601To1970 = 116444736000000000LL;

long long nanoseconds(long long ticks) { return (ticks - kTicksFrom1601To1970) * 100; }
long long ticks(const FILETIME& t) {
    return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// Names come in as UTF-8 when they are valid UTF-8 (what std::filesystem and our own messages use),
// otherwise in the ANSI code page (what argv and the -A functions give).
std::wstring wide(const char* path) {
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int n = MultiByteToWideChar(codePage, flags, path, -1, nullptr, 0);
        if (n <= 0)
            continue;
        std::wstring out(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(codePage, flags, path, -1, &out[0], n);
        out.resize(static_cast<size_t>(n - 1));
        return out;
    }
    return L"";
}

std::string utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    if (n <= 0)
        return "";
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// Sharing everything: looking at or reading a bitmap must never stop another program from
// rewriting, renaming or deleting it.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Only files on a disk that are not directories are regular; pipes, consoles and devices such as
// NUL or COM1 are something else.
bool regular(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, info) &&
           !(info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.file == b.file && a.size == b.size && a.modifiedNs == b.modifiedNs &&
           a.changedNs == b.changedNs;
}

FileKind fileIdentity(const char* path, FileIdentity* id) {
    // Attributes only, which need no read access; backup semantics, so that a directory opens too
    // and shows as what it is.
    const HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FileKind::Missing;
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    FileKind kind = FileKind::Regular;
    if (GetFileType(h) != FILE_TYPE_DISK)
        kind = FileKind::Other;
    else if (!GetFileInformationByHandle(h, &info) || !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        kind = FileKind::Missing;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        kind = FileKind::Other;
    else
        // The last-write time can be set back by anyone; the change time (which the basic
        // information has and the older call lacks) moves with every write, rename and change of
        // times.
        *id = {info.dwVolumeSerialNumber,
               (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
               static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
               nanoseconds(ticks(info.ftLastWriteTime)), nanoseconds(basic.ChangeTime.QuadPart)};
    CloseHandle(h);
    return kind;
}

std::FILE* openRegularFile(const char* path) {
    // Opening a pipe or a device by name never waits on Windows; what was opened is checked, not
    // the name, which may have been replaced in between.
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!regular(h, &info)) {
        CloseHandle(h);
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "rb");
    if (!f)
        _close(fd);
    return f;
}

std::string workingDirectory() {
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0)
        return "(unknown)";
    std::wstring dir(n, L'\0');
    const DWORD got = GetCurrentDirectoryW(n, &dir[0]);
    if (got == 0 || got >= n)
        return "(unknown)";
    dir.resize(got);
    return utf8(dir);
}

long long wallClockNs() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return nanoseconds(ticks(now));
}

std::string programDirectory() {
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &exe[0], static_cast<DWORD>(exe.size()));
        if (n == 0)
            return "";
        if (n < exe.size()) {
            exe.resize(n);
            break;
        }
        exe.resize(exe.size() * 2);
    }
    const size_t slash = exe.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return "";
    // A program at the top of a drive lies in "C:\", not in "C:", which names the drive's current
    // directory.
    return utf8(exe.substr(0, slash == 2 && exe[1] == L':' ? 3 : slash));
}

void attachParentConsole() {
    // stderr redirected to a file or a pipe by whoever started us comes with the process, even to a
    // program without a console: keep it.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE && GetFileType(err) != FILE_TYPE_UNKNOWN)
        return;
    // Double-clicked, there is no parent console, and nothing to write to: messages are dropped.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
}
