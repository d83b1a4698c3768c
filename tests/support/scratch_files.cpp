#include "scratch_files.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <random>

std::string makeScratchDir(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error)
        return "";
    std::random_device seed;
    std::mt19937 rng(seed() ^ GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::filesystem::path dir = temp / (prefix + "-" + std::to_string(rng() % 1000000000u));
        if (std::filesystem::create_directory(dir, error))
            return dir.string();
    }
    return "";
}

bool setModifiedTime(const std::string& path, long long ns) {
    const HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // 100 ns steps since 1601.
    const unsigned long long ticks = static_cast<unsigned long long>(ns / 100 + 116444736000000000LL);
    FILETIME modified;
    modified.dwLowDateTime = static_cast<DWORD>(ticks);
    modified.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    const bool ok = SetFileTime(h, nullptr, nullptr, &modified);
    CloseHandle(h);
    return ok;
}

FileMapping::FileMapping(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER length;
    const HANDLE mapping = GetFileSizeEx(file, &length) && length.QuadPart > 0
                               ? CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr)
                               : nullptr;
    // The view keeps the mapping and the file open.
    if (mapping) {
        bytes = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
        if (bytes)
            size = static_cast<size_t>(length.QuadPart);
        CloseHandle(mapping);
    }
    CloseHandle(file);
}

FileMapping::~FileMapping() {
    if (bytes)
        UnmapViewOfFile(bytes);
}

#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

std::string makeScratchDir(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : "";
}

bool setModifiedTime(const std::string& path, long long ns) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

FileMapping::FileMapping(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            bytes = static_cast<unsigned char*>(p);
            size = static_cast<size_t>(st.st_size);
        }
    }
    close(fd);  // the mapping keeps the file
}

FileMapping::~FileMapping() {
    if (bytes)
        munmap(bytes, size);
}
#endif
