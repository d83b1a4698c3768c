#pragma once
// Rows of 3- or 4-byte pixels whose colour channels are whole bytes (24-bit bitmaps, and 32-bit ones
// whose 8-bit masks lie on byte boundaries), turned into the record's red, green and blue bytes. For
// large bitmaps this is where the decoder spends its time, so where the processor can shuffle the
// bytes of a vector, a vector's worth of pixels goes at a time; what differs between processors stays
// inside velk_rgb_rows.cpp.
#include <cstddef>

struct RgbRows {
    int bytesPerPixel;
    int at[3];  // the byte of red, green and blue within a pixel
    // For a shuffle of 16 and one of 64 bytes: the input byte that each output byte comes from.
    unsigned char from16[16], from64[64];

    RgbRows(int bytesPerPixel, int red, int green, int blue);

    // `in` and `out` do not overlap.
    void convert(const unsigned char* in, unsigned char* out, size_t pixels) const;
};
