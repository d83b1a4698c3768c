#pragma once
// The file-system calls tests need that the standard library lacks, on Linux and on Windows.

#include <cstddef>
#include <string>

// A new, empty directory in the system's directory for temporary files, its name starting with
// `prefix`; "" if none could be made.
std::string makeScratchDir(const std::string& prefix);

// Sets the file's last-modification time, in nanoseconds since 1970, to the finest step the system
// keeps (1 ns on Linux, 100 ns on Windows), as a copy that preserves times does. The access time
// is left as it is.
bool setModifiedTime(const std::string& path, long long ns);

// The whole of a file mapped for reading and writing, shared with the file, as an editor that maps
// its file works. The system stamps the file's times when a page of it is first written after being
// written out, not at every store: stores after the first change the bytes and keep every time, as
// a rewrite within one tick of a coarse clock does.
class FileMapping {
public:
    explicit FileMapping(const std::string& path);
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    unsigned char* bytes = nullptr;  // null if the file could not be mapped (an empty one cannot)
    size_t size = 0;
};
