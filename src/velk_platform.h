#pragma once
// What differs between the systems velk runs on, each behind one small function. One source file per
// system implements them all: velk_platform_posix.cpp and velk_platform_win32.cpp, with
// velk_platform_desktop.cpp beside either; in the browser velk_platform_web.cpp takes that one's place.

#include <cstdio>
#include <string>

// Enough of what the file system says about a file to tell whether its bytes may have changed: the
// file itself (device and inode, or volume serial number and file index), its size, and its times in
// nanoseconds since 1970, on the same scale as wallClockNs(). `changed` is the time the file's
// metadata last changed, which nobody can set back.
struct FileIdentity {
    unsigned long long volume = 0, file = 0;
    long long size = 0;
    long long modifiedNs = 0, changedNs = 0;
};

bool operator==(const FileIdentity& a, const FileIdentity& b);

enum class FileKind { Missing, Regular, Other };

// What is at `path`: nothing (or nothing we may look at), a regular file, whose identity goes to
// `id`, or something else (a directory, a FIFO, a device), which is never read as a bitmap.
FileKind fileIdentity(const char* path, FileIdentity* id);

// Opens `path` for binary reading if it is a regular file; null for anything else, at once: opening
// a FIFO or a device must not block the frame.
std::FILE* openRegularFile(const char* path);

// The working directory, for messages; "(unknown)" if it cannot be had.
std::string workingDirectory();

// The wall clock, in nanoseconds since 1970.
long long wallClockNs();

// The directory that holds the running program's executable, without a trailing separator; "" if
// it cannot be had.
std::string programDirectory();

// A Windows program built for the desktop (no console window of its own when double-clicked) has
// nowhere to write stderr when it is started from a console: this connects stderr to the console
// of the process that started it, if there is one and stderr was not already redirected. Nothing
// to do elsewhere.
void attachParentConsole();

// Ends the program for q, Esc and Quit. On the desktop the process exits with status 0; in a web
// page, which has no process to end, the page is told and the program stops taking input.
[[noreturn]] void endProgram();
