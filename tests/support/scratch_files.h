#pragma once
// The file-system calls tests need that the standard library lacks, on Linux and on Windows.

#include <string>

// A new, empty directory in the system's directory for temporary files, its name starting with
// `prefix`; "" if none could be made.
std::string makeScratchDir(const std::string& prefix);

// Sets the file's last-modification time, in nanoseconds since 1970, to the finest step the system
// keeps (1 ns on Linux, 100 ns on Windows), as a copy that preserves times does. The access time
// is left as it is.
bool setModifiedTime(const std::string& path, long long ns);
