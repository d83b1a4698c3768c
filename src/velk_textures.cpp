// The three textures, read from the working directory. A file is read and uploaded again only when
// it may have changed since its last upload, so a frame with unchanged bitmaps costs three stat calls.
#include <GL/gl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "velk.h"

namespace {

const char* const kTextureFiles[3] = {"grass.bmp", "Wall.bmp", "car.bmp"};
// Set while a slot's file cannot be read, so that the complaint comes once and not once a frame.
bool reported[3] = {false, false, false};

// What stat said about a file just before it was last read. Any write, rename, chmod or utimensat
// moves ctime, and a replaced file has another inode, so an equal identity means the same bytes,
// but only once the file's times lie further in the past than the timestamps' granularity: a file
// rewritten with the same size within one tick of the kernel's coarse clock (a whole second or two
// on some filesystems) keeps its mtime and ctime. Until then the file is read every frame.
struct FileIdentity {
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime, ctime;
    bool trusted;
};
FileIdentity lastRead[3] = {};
// Two-second stamps plus the coarse clock's lag behind the fine one.
const long long kTrustAfterNs = 3'000'000'000LL;

long long nanoseconds(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool unchangedSinceRead(const FileIdentity& id, const struct stat& st) {
    return id.trusted && id.dev == st.st_dev && id.ino == st.st_ino && id.size == st.st_size &&
           sameTime(id.mtime, st.st_mtim) && sameTime(id.ctime, st.st_ctim);
}

FileIdentity identityOf(const struct stat& st, const timespec& now) {
    const long long newest = std::max(nanoseconds(st.st_mtim), nanoseconds(st.st_ctim));
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim,
            newest < nanoseconds(now) - kTrustAfterNs};
}

void reportUnreadable(const char* file) {
    char cwd[4096];
    const char* dir = getcwd(cwd, sizeof cwd) ? cwd : "(unknown)";
    std::fprintf(stderr, "velk: cannot read %s in %s; keeping its texture as it was\n", file, dir);
}

}  // namespace

void LoadGLTextures() {
    for (int slot = 0; slot < 3; slot++) {
        if (texture[slot] == 0)
            glGenTextures(1, &texture[slot]);
        // The clock is read before stat, so a write after the stat gets a time no earlier than now
        // less one coarse tick.
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        struct stat st;
        const bool found = stat(kTextureFiles[slot], &st) == 0;
        if (found && unchangedSinceRead(lastRead[slot], st))
            continue;
        // A file that vanished is read again every frame until it is back; one that fails to decode
        // is not, until it changes.
        lastRead[slot] = found ? identityOf(st, now) : FileIdentity{};

        ImageRecord* image = LoadBMP(kTextureFiles[slot]);
        glBindTexture(GL_TEXTURE_2D, texture[slot]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        if (!image) {
            if (!reported[slot])
                reportUnreadable(kTextureFiles[slot]);
            reported[slot] = true;
            continue;
        }
        reported[slot] = false;
        glTexImage2D(GL_TEXTURE_2D, 0, 3, image->width, image->height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     image->pixels);
        std::free(image->pixels);
        std::free(image);
    }
    glBindTexture(GL_TEXTURE_2D, texture[2]);
}
