// The three textures, read from the working directory at the start of every frame.
#include <GL/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "velk.h"

namespace {

const char* const kTextureFiles[3] = {"grass.bmp", "Wall.bmp", "car.bmp"};
// Set while a slot's file cannot be read, so that the complaint comes once and not once a frame.
bool reported[3] = {false, false, false};

void reportUnreadable(const char* file) {
    char cwd[4096];
    const char* dir = getcwd(cwd, sizeof cwd) ? cwd : "(unknown)";
    std::fprintf(stderr, "velk: cannot read %s in %s; keeping its texture as it was\n", file, dir);
}

}  // namespace

void LoadGLTextures() {
    for (int slot = 0; slot < 3; slot++) {
        ImageRecord* image = LoadBMP(kTextureFiles[slot]);
        if (texture[slot] == 0)
            glGenTextures(1, &texture[slot]);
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
}
