// The three textures, read from the working directory. A file is read and uploaded again only when
// it may have changed since its last upload, so a frame with unchanged bitmaps costs three stat calls.
#include <GL/glut.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "velk.h"
#include "velk_platform.h"

namespace {

const char* const kTextureFiles[3] = {"grass.bmp", "Wall.bmp", "car.bmp"};
// What each slot covers, for the message about a file that has never been read.
const char* const kSurfaces[3] = {"the ground is", "the walls are", "the car is"};
// Set once a slot's texture holds an image: a file that breaks after that leaves the image in place.
bool uploaded[3] = {false, false, false};
// Set while a slot's file cannot be read, so that the complaint comes once and not once a frame.
bool reported[3] = {false, false, false};
// Set while none of the three files is there, so that the hint where to find them comes once each
// time they all go.
bool noneThere = false;

// What the file system said about a file just before it was last read. Any write, rename, chmod or
// change of times moves the change time, and a replaced file is another file, so an equal identity
// means the same bytes, but only once the file's times lie further in the past than the timestamps'
// granularity: a file rewritten with the same size within one tick of the kernel's coarse clock (a
// whole second or two on some filesystems) keeps its times. Until then the file is read every frame.
struct LastRead {
    FileIdentity id;
    bool trusted = false;
};
LastRead lastRead[3];
// Two-second stamps plus the coarse clock's lag behind the fine one.
const long long kTrustAfterNs = 3'000'000'000LL;

bool unchangedSinceRead(const LastRead& last, const FileIdentity& now) { return last.trusted && last.id == now; }

LastRead readAt(const FileIdentity& id, long long nowNs) {
    return {id, std::max(id.modifiedNs, id.changedNs) < nowNs - kTrustAfterNs};
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A name in the working directory that differs from `file` only in case ("wall.bmp" for
// "Wall.bmp"), or "": file names are case-sensitive here, and a copy from a system where they are
// not often comes with the case changed.
std::string otherCase(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name != file && sameIgnoringCase(name, file))
            return name;
    }
    return "";
}

void reportUnreadable(int slot, FileKind kind) {
    const char* file = kTextureFiles[slot];
    const std::string other = kind == FileKind::Missing ? otherCase(file) : "";
    const std::string note = other.empty() ? "" : " (there is " + other + ", but the name must be " + file + ")";
    const std::string outcome = uploaded[slot] ? std::string("keeping its texture as it was")
                                               : std::string(kSurfaces[slot]) + " drawn untextured until it can be read";
    std::fprintf(stderr, "velk: cannot read %s in %s%s; %s\n", file, workingDirectory().c_str(), note.c_str(),
                 outcome.c_str());
}

// The bitmaps of an installed velk lie in share/velk beside the bin directory it runs from. Someone
// who starts it from a terminal somewhere else is told where they are, if they really are there.
void hintInstalledBitmaps() {
    namespace fs = std::filesystem;
    const std::string bin = programDirectory();
    if (bin.empty())
        return;
    std::error_code ec;
    const fs::path dir = fs::canonical(fs::path(bin) / ".." / "share" / "velk", ec);
    if (ec)
        return;
    for (const char* file : kTextureFiles)
        if (!fs::is_regular_file(dir / file, ec))
            return;
    // The program by its full path: its directory need not be on the PATH (root's lacks /usr/games).
    const std::string where = dir.string(), program = (fs::path(bin) / "velk").string();
    std::fprintf(stderr,
                 "velk: grass.bmp, Wall.bmp and car.bmp are installed in %s; velk reads them from the directory "
                 "it is started in, so start it there: cd %s && %s\n",
                 where.c_str(), where.c_str(), program.c_str());
}

}  // namespace

void LoadGLTextures() {
    int missing = 0;
    for (int slot = 0; slot < 3; slot++) {
        if (texture[slot] == 0)
            glGenTextures(1, &texture[slot]);
        // The clock is read before the file's times, so a write after that gets a time no earlier
        // than now less one coarse tick.
        const long long nowNs = wallClockNs();
        FileIdentity id;
        const FileKind kind = fileIdentity(kTextureFiles[slot], &id);
        missing += kind == FileKind::Missing;
        if (kind == FileKind::Regular && unchangedSinceRead(lastRead[slot], id))
            continue;
        // A file that vanished is read again every frame until it is back; one that fails to decode
        // is not, until it changes.
        lastRead[slot] = kind == FileKind::Regular ? readAt(id, nowNs) : LastRead{};

        // A directory, FIFO or device under a bitmap's name is unreadable, not something to wait on.
        ImageRecord* image = kind == FileKind::Other ? nullptr : LoadBMP(kTextureFiles[slot]);
        glBindTexture(GL_TEXTURE_2D, texture[slot]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        if (!image) {
            if (!reported[slot])
                reportUnreadable(slot, kind);
            reported[slot] = true;
            continue;
        }
        reported[slot] = false;
        uploaded[slot] = true;
        glTexImage2D(GL_TEXTURE_2D, 0, 3, image->width, image->height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     image->pixels);
        std::free(image->pixels);
        std::free(image);
    }
    glBindTexture(GL_TEXTURE_2D, texture[2]);
    if (missing == 3 && !noneThere)
        hintInstalledBitmaps();
    noneThere = missing == 3;
}
