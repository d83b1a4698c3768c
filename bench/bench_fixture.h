#pragma once
// What the benchmarks share: the bitmaps they read, in directories of their own, and a GL window.
#include <string>

// Directories with grass.bmp, Wall.bmp and car.bmp: copies of the committed assets, or 2048 x 2048
// 24-bit pictures. Each benchmark that touches its files every frame gets a directory of its own, so
// the files that others keep unchanged stay settled (old enough for the loader to trust them).
struct BenchDirs {
    std::string small, smallTouched, large, largeTouched;
};
const BenchDirs& benchDirs();

// The 2048 x 2048 file the decoders are compared on, with 24- or 32-bit pixels (the same picture).
std::string largeBitmap(int bitsPerPixel);

// Sets the times of the three bitmaps in the working directory to now, as a rewrite would.
void touchBitmaps();

// Resident set size of this process, in KiB.
long residentKiB();
