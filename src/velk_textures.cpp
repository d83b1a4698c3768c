// The three textures, read from the working directory. A file is read and uploaded again only when
// it may have changed since its last upload, so a frame with unchanged bitmaps costs three stat calls.
#include <GL/glut.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "velk.h"
#include "velk_platform.h"

namespace {

const char* const kTextureFiles[3] = {"grass.bmp", "Wall.bmp", "car.bmp"};
// Set while a slot's file cannot be read, so that the complaint comes once and not once a frame.
bool reported[3] = {false, false, false};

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

void reportUnreadable(const char* file) {
    std::fprintf(stderr, "velk: cannot read %s in %s; keeping its texture as it was\n", file,
                 workingDirectory().c_str());
}

}  // namespace

void LoadGLTextures() {
    for (int slot = 0; slot < 3; slot++) {
        if (texture[slot] == 0)
            glGenTextures(1, &texture[slot]);
        // The clock is read before the file's times, so a write after that gets a time no earlier
        // than now less one coarse tick.
        const long long nowNs = wallClockNs();
        FileIdentity id;
        const FileKind kind = fileIdentity(kTextureFiles[slot], &id);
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
