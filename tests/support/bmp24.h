#pragma once
// The bitmaps tests and benchmarks write for the program to read: uncompressed 24-bit with the
// 40-byte header, bottom-up, rows padded to four bytes. texel(col, row) gives the picture, row 0 being
// its bottom row, which a texture shows at t = 0.

#include <array>
#include <cstdint>
#include <vector>

using BmpTexel = std::array<unsigned char, 3>;  // red, green, blue

template <typename TexelOf>
std::vector<unsigned char> bmp24(int width, int height, TexelOf texel) {
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    const size_t pixelBytes = stride * size_t(height), fileBytes = 54 + pixelBytes;
    std::vector<unsigned char> out(fileBytes, 0);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            out[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, uint32_t(fileBytes), 4);
    put(10, 54, 4);  // pixels follow the two headers
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);  // positive: bottom row first
    put(26, 1, 2);                 // planes
    put(28, 24, 2);                // bits per pixel; compression 0 and the rest stay zero
    put(34, uint32_t(pixelBytes), 4);
    for (int row = 0; row < height; row++) {
        unsigned char* p = &out[54 + size_t(row) * stride];
        for (int col = 0; col < width; col++, p += 3) {
            const BmpTexel t = texel(col, row);
            p[0] = t[2];
            p[1] = t[1];
            p[2] = t[0];
        }
    }
    return out;
}
