// Placeholder until the bitmap decoder lands.
#include <cstdio>

#include "velk.h"

ImageRecord* DecodeBMP(const unsigned char*, size_t) { return nullptr; }

ImageRecord* LoadBMP(const char* path) {
    if (!path)
        return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    std::fclose(f);
    return nullptr;
}
