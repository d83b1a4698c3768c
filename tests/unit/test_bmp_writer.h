#pragma once
// A small bitmap writer for tests and the fuzzer's seeds: writes a known picture in any header
// version, depth and encoding, so that decoding it can be compared pixel for pixel.
#include <cstdint>
#include <cstring>
#include <vector>

namespace bmpw {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Rows are stored top row first, as a person reads the picture. Indexed pictures also keep the
// palette index of every pixel; `rgb` is then palette[index].
struct Picture {
    int w = 0, h = 0;
    std::vector<Rgb> palette;
    std::vector<uint8_t> index;
    std::vector<Rgb> rgb;
    Rgb at(int x, int y) const { return rgb[size_t(y) * size_t(w) + size_t(x)]; }
};

// Deterministic pseudo-random pictures, so failures reproduce.
inline uint32_t nextRandom(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

inline Picture truecolor(int w, int h, uint32_t seed) {
    Picture p;
    p.w = w, p.h = h;
    for (int i = 0; i < w * h; ++i) {
        const uint32_t v = nextRandom(seed);
        p.rgb.push_back({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    return p;
}

// `colours` palette entries; pixels use indices below `used` (runs of equal pixels included, so
// run-length encoders have something to compress).
inline Picture indexed(int w, int h, int colours, int used, uint32_t seed) {
    Picture p;
    p.w = w, p.h = h;
    for (int i = 0; i < colours; ++i) {
        const uint32_t v = nextRandom(seed);
        p.palette.push_back({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    uint8_t current = 0;
    for (int i = 0; i < w * h; ++i) {
        const uint32_t v = nextRandom(seed);
        if (v % 3 != 0)
            current = uint8_t(v / 3 % uint32_t(used));
        p.index.push_back(current);
        p.rgb.push_back(p.palette[current]);
    }
    return p;
}

enum : uint32_t { RGB = 0, RLE8 = 1, RLE4 = 2, BITFIELDS = 3, RLE24 = 4, JPEG = 4, PNG = 5, ALPHABITFIELDS = 6 };

struct Format {
    uint32_t headerSize = 40;  // 12, 16, 40, 52, 56, 64, 108, 124
    int bpp = 24;
    uint32_t compression = RGB;
    bool topDown = false;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha; written for (ALPHA)BITFIELDS
    bool declareColours = true;        // else the colour count is written as 0 ("all of them")
    uint32_t gap = 0;                  // bytes between the tables and the pixels
};

inline void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
inline void set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

inline uint32_t maskShift(uint32_t m) {
    uint32_t s = 0;
    while (m && !((m >> s) & 1u))
        ++s;
    return s;
}

// The value a channel of `bits` ones stores for an 8-bit colour (truncating: the reader has to
// widen it back).
inline uint32_t narrow(uint8_t c, uint32_t mask) {
    if (!mask)
        return 0;
    const uint64_t max = uint64_t(mask) >> maskShift(mask);
    return uint32_t(uint64_t(c) * max / 255) << maskShift(mask);
}

inline uint32_t pack(const Rgb& c, const uint32_t* masks) {
    return narrow(c.r, masks[0]) | narrow(c.g, masks[1]) | narrow(c.b, masks[2]) | masks[3];
}

inline void effectiveMasks(const Format& f, uint32_t* m) {
    if (f.compression == BITFIELDS || f.compression == ALPHABITFIELDS) {
        std::memcpy(m, f.masks, sizeof f.masks);
    } else if (f.bpp == 16) {
        const uint32_t d[4] = {0x7C00, 0x03E0, 0x001F, 0};
        std::memcpy(m, d, sizeof d);
    } else {
        const uint32_t d[4] = {0xFF0000, 0xFF00, 0xFF, 0};
        std::memcpy(m, d, sizeof d);
    }
}

// Run-length encodes one row of indices (or of 24-bit colours): runs of three or more equal
// pixels as encoded runs, everything else as absolute runs (or short encoded runs where an
// absolute run would be too short to be legal).
inline void rleRow(std::vector<uint8_t>& out, const Picture& p, int y, uint32_t compression) {
    const int w = p.w;
    const size_t base = size_t(y) * size_t(w);
    auto same = [&](int a, int b) {
        return compression == RLE24 ? p.rgb[base + size_t(a)] == p.rgb[base + size_t(b)]
                                    : p.index[base + size_t(a)] == p.index[base + size_t(b)];
    };
    auto emitRun = [&](int x, int n) {
        out.push_back(uint8_t(n));
        if (compression == RLE24) {
            const Rgb c = p.rgb[base + size_t(x)];
            out.insert(out.end(), {c.b, c.g, c.r});
        } else if (compression == RLE4) {
            const uint8_t i = p.index[base + size_t(x)];
            out.push_back(uint8_t(i << 4 | i));
        } else {
            out.push_back(p.index[base + size_t(x)]);
        }
    };
    auto emitLiteral = [&](int x, int n) {
        if (n < 3) {  // absolute runs need at least 3 pixels
            for (int i = 0; i < n; ++i)
                emitRun(x + i, 1);
            return;
        }
        out.push_back(0);
        out.push_back(uint8_t(n));
        const size_t start = out.size();
        for (int i = 0; i < n; ++i) {
            const size_t k = base + size_t(x + i);
            if (compression == RLE24) {
                out.insert(out.end(), {p.rgb[k].b, p.rgb[k].g, p.rgb[k].r});
            } else if (compression == RLE4) {
                if (i % 2 == 0)
                    out.push_back(uint8_t(p.index[k] << 4));
                else
                    out.back() |= p.index[k];
            } else {
                out.push_back(p.index[k]);
            }
        }
        if ((out.size() - start) % 2)
            out.push_back(0);
    };
    int x = 0;
    int literal = 0;  // start of the pending literal stretch
    while (x < w) {
        int n = 1;
        while (x + n < w && n < 255 && same(x, x + n))
            ++n;
        if (n >= 3) {
            if (x > literal)
                emitLiteral(literal, x - literal);
            emitRun(x, n);
            x += n;
            literal = x;
        } else {
            x += n;
            if (x - literal >= 254) {
                emitLiteral(literal, x - literal);
                literal = x;
            }
        }
    }
    if (x > literal)
        emitLiteral(literal, x - literal);
}

inline std::vector<uint8_t> write(const Format& f, const Picture& p) {
    std::vector<uint8_t> v;
    v.insert(v.end(), {'B', 'M'});
    put32(v, 0);  // file size, patched below
    put32(v, 0);
    put32(v, 0);  // pixel offset, patched below
    const bool rle = f.compression == RLE8 || f.compression == RLE4 ||
                     (f.compression == RLE24 && f.bpp == 24);
    const uint32_t colours = f.bpp <= 8 ? uint32_t(p.palette.size()) : 0;

    put32(v, f.headerSize);
    if (f.headerSize == 12) {
        put16(v, uint32_t(p.w));
        put16(v, uint32_t(p.h));
        put16(v, 1);
        put16(v, uint32_t(f.bpp));
    } else {
        put32(v, uint32_t(p.w));
        put32(v, f.topDown ? uint32_t(-p.h) : uint32_t(p.h));
        put16(v, 1);
        put16(v, uint32_t(f.bpp));
        if (f.headerSize >= 40) {
            put32(v, f.compression);
            put32(v, 0);  // image size, patched below
            put32(v, 2835);
            put32(v, 2835);
            put32(v, f.declareColours ? colours : 0);
            put32(v, 0);
        }
        const bool fields = f.compression == BITFIELDS || f.compression == ALPHABITFIELDS;
        if (f.headerSize >= 52)
            for (int i = 0; i < 3; ++i)
                put32(v, fields ? f.masks[i] : 0);
        if (f.headerSize >= 56)
            put32(v, fields ? f.masks[3] : 0);
        while (v.size() < 14 + f.headerSize)
            v.push_back(0);
        if (f.headerSize == 40 && fields)
            for (int i = 0; i < (f.compression == ALPHABITFIELDS ? 4 : 3); ++i)
                put32(v, f.masks[i]);
    }
    for (const Rgb& c : (f.bpp <= 8 ? p.palette : std::vector<Rgb>())) {
        v.insert(v.end(), {c.b, c.g, c.r});
        if (f.headerSize != 12)
            v.push_back(0);
    }
    v.insert(v.end(), f.gap, uint8_t(0xEE));
    const size_t offset = v.size();

    uint32_t masks[4];
    effectiveMasks(f, masks);
    if (rle) {
        for (int r = 0; r < p.h; ++r) {
            rleRow(v, p, p.h - 1 - r, f.compression);
            v.insert(v.end(), {0, 0});
        }
        v.back() = 1;  // the last end of line becomes the end of the bitmap
    } else {
        const size_t stride = (size_t(p.w) * size_t(f.bpp) + 31) / 32 * 4;
        for (int r = 0; r < p.h; ++r) {
            const int y = f.topDown ? r : p.h - 1 - r;
            std::vector<uint8_t> row(stride, 0);
            for (int x = 0; x < p.w; ++x) {
                const size_t k = size_t(y) * size_t(p.w) + size_t(x);
                const Rgb c = p.rgb[k];
                switch (f.bpp) {
                case 1: row[size_t(x) / 8] |= uint8_t(p.index[k] << (7 - x % 8)); break;
                case 4: row[size_t(x) / 2] |= uint8_t(p.index[k] << (x % 2 ? 0 : 4)); break;
                case 8: row[size_t(x)] = p.index[k]; break;
                case 24:
                    row[3 * size_t(x)] = c.b;
                    row[3 * size_t(x) + 1] = c.g;
                    row[3 * size_t(x) + 2] = c.r;
                    break;
                case 16:
                case 32: {
                    const uint32_t px = pack(c, masks);
                    for (int i = 0; i < f.bpp / 8; ++i)
                        row[size_t(x) * size_t(f.bpp / 8) + size_t(i)] = uint8_t(px >> (8 * i));
                    break;
                }
                }
            }
            v.insert(v.end(), row.begin(), row.end());
        }
    }
    set32(v, 2, uint32_t(v.size()));
    set32(v, 10, uint32_t(offset));
    if (f.headerSize >= 40)
        set32(v, 34, uint32_t(v.size() - offset));
    return v;
}

// What a reader should make of colour `c` written in format `f`: channels with other than 8 bits
// are widened back by value * 255 / max, rounded.
inline Rgb expected(const Format& f, const Rgb& c) {
    if (f.bpp != 16 && f.bpp != 32)
        return c;
    uint32_t m[4];
    effectiveMasks(f, m);
    auto widen = [](uint8_t ch, uint32_t mask) {
        const uint64_t max = uint64_t(mask) >> maskShift(mask);
        const uint64_t stored = uint64_t(ch) * max / 255;
        return uint8_t(double(stored) * 255.0 / double(max) + 0.5);
    };
    return {widen(c.r, m[0]), widen(c.g, m[1]), widen(c.b, m[2])};
}

}  // namespace bmpw
