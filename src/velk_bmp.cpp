// Windows bitmap decoder. Files come from whatever editor a person used, and are read again every
// frame, so every header version and encoding that editors write is read, and every size the file
// states is checked against the bytes actually there before anything is allocated or indexed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velk.h"
#include "velk_platform.h"
#include "velk_rgb_rows.h"

namespace {

// Beyond these a file is refused, whatever it claims: no texture needs more, and a hostile header
// must not make us allocate more than this.
constexpr int kMaxSide = 16384;
constexpr size_t kMaxPixelBytes = size_t(256) << 20;
// Run-length data can legitimately describe far more pixels than it has bytes (skips, end of
// bitmap); a solid colour reaches about 380:1. Past this ratio the header is treated as a lie.
constexpr size_t kMaxRleRatio = 1024;
// No file we could decode is bigger: 256 MiB of RGB is at most 342 MiB of 32-bit pixels.
constexpr size_t kMaxFileBytes = size_t(512) << 20;

constexpr size_t kFileHeader = 14;

enum Compression : uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitfields = 3,
    kJpegOrRle24 = 4,
    kAlphaBitfields = 6,
};

enum class Encoding { Raw, Rle8, Rle4, Rle24 };

inline uint32_t u16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t u32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One colour channel of a 16- or 32-bit pixel, widened (or narrowed) to 8 bits with rounding.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;  // the mask shifted down: the channel's largest value
    unsigned char lut[256] = {};  // used when max < 256

    bool set(uint32_t m) {
        if (m == 0)
            return false;
        mask = m;
        shift = 0;
        while (!((m >> shift) & 1u))
            ++shift;
        max = m >> shift;
        if ((uint64_t(max) & (uint64_t(max) + 1)) != 0)  // holes in the mask
            return false;
        if (max < 256)
            for (uint32_t v = 0; v <= max; ++v)
                lut[v] = static_cast<unsigned char>((v * 255 + max / 2) / max);
        return true;
    }
    unsigned char get(uint32_t px) const {
        const uint32_t v = (px & mask) >> shift;
        if (max < 256)
            return lut[v];
        return static_cast<unsigned char>((uint64_t(v) * 255 + max / 2) / max);
    }
};

struct Layout {
    int width = 0;
    int height = 0;  // always positive here
    bool topDown = false;
    int bpp = 0;
    Encoding encoding = Encoding::Raw;
    size_t dataOffset = 0;
    size_t outStride = 0;
    unsigned char palette[256][3] = {};  // RGB; entries the file does not have stay black
    Channel channel[3];                  // red, green, blue for 16 and 32 bits
};

bool parse(const unsigned char* d, size_t n, Layout& L) {
    if (n < kFileHeader + 4 || d[0] != 'B' || d[1] != 'M')
        return false;
    const size_t offset = u32(d + 10);
    const uint32_t hs = u32(d + 14);
    // 12: the oldest header, 16-bit sizes and 3-byte palette entries. 16 and 64: an old extended
    // header (16 when cut short after the depth), whose compression codes 3 and 4 mean Huffman and
    // 24-bit RLE. The rest: the successive versions of the info header, masks from 52 bytes on.
    const bool core = hs == 12;
    const bool extended = hs == 16 || hs == 64;
    if (!(core || extended || hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124))
        return false;
    if (n < kFileHeader + hs)
        return false;

    int64_t width, height;
    uint32_t planes, compression = kRgb, colorsUsed = 0;
    if (core) {
        width = u16(d + 18);
        height = u16(d + 20);
        planes = u16(d + 22);
        L.bpp = static_cast<int>(u16(d + 24));
    } else {
        width = int32_t(u32(d + 18));
        height = int32_t(u32(d + 22));
        planes = u16(d + 26);
        L.bpp = static_cast<int>(u16(d + 28));
        if (hs >= 40) {
            compression = u32(d + 30);
            colorsUsed = u32(d + 46);
        }
    }
    if (planes != 1)
        return false;
    // Negative height means rows stored top row first; int64 keeps INT_MIN harmless.
    if (height < 0) {
        L.topDown = true;
        height = -height;
    }
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    L.width = static_cast<int>(width);
    L.height = static_cast<int>(height);

    size_t tableStart = kFileHeader + hs;
    uint32_t masks[3] = {0, 0, 0};
    switch (compression) {
    case kRgb:
        if (L.bpp != 1 && L.bpp != 4 && L.bpp != 8 && L.bpp != 16 && L.bpp != 24 && L.bpp != 32)
            return false;
        if (L.bpp == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else if (L.bpp == 32) {
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        }
        break;
    case kRle8:
    case kRle4:
        if (L.bpp != (compression == kRle8 ? 8 : 4) || L.topDown)
            return false;
        L.encoding = compression == kRle8 ? Encoding::Rle8 : Encoding::Rle4;
        break;
    case kBitfields:
    case kAlphaBitfields:
        if (extended || (L.bpp != 16 && L.bpp != 32))
            return false;
        if (hs == 40)  // the masks follow the header instead of being part of it
            tableStart += compression == kBitfields ? 12 : 16;
        if (n < tableStart)
            return false;
        for (int c = 0; c < 3; ++c)
            masks[c] = u32(d + 54 + 4 * c);
        break;
    case kJpegOrRle24:
        if (!extended || L.bpp != 24 || L.topDown)
            return false;
        L.encoding = Encoding::Rle24;
        break;
    default:  // JPEG and PNG payloads, CMYK, anything unknown
        return false;
    }

    if (offset < tableStart || offset > n)
        return false;
    L.dataOffset = offset;

    if (L.bpp == 16 || L.bpp == 32) {
        uint32_t seen = 0;
        for (int c = 0; c < 3; ++c) {
            if (!L.channel[c].set(masks[c]) || (masks[c] & seen) != 0)
                return false;
            if (L.bpp == 16 && masks[c] > 0xFFFF)
                return false;
            seen |= masks[c];
        }
    }

    if (L.bpp <= 8) {
        const size_t full = size_t(1) << L.bpp;
        size_t count = (colorsUsed == 0 || colorsUsed > full) ? full : colorsUsed;
        const size_t entry = core ? 3 : 4;
        // A palette shorter than declared ends where the pixels begin.
        const size_t room = (offset - tableStart) / entry;
        if (count > room)
            count = room;
        if (count == 0)
            return false;
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* e = d + tableStart + i * entry;
            L.palette[i][0] = e[2];
            L.palette[i][1] = e[1];
            L.palette[i][2] = e[0];
        }
    }

    L.outStride = (size_t(L.width) * 3 + 3) & ~size_t(3);
    const size_t outBytes = L.outStride * size_t(L.height);
    if (outBytes > kMaxPixelBytes)
        return false;
    if (L.encoding == Encoding::Raw) {
        const size_t rowBits = size_t(L.width) * size_t(L.bpp);
        const size_t srcStride = (rowBits + 31) / 32 * 4;
        // The last row may lack its padding; anything shorter is a truncated file.
        const size_t need = srcStride * size_t(L.height - 1) + (rowBits + 7) / 8;
        if (n - offset < need)
            return false;
    } else if (outBytes / kMaxRleRatio > n) {
        return false;
    }
    return true;
}

void decodeRawRow(const Layout& L, const unsigned char* s, unsigned char* o) {
    const int w = L.width;
    switch (L.bpp) {
    case 8:
        for (int x = 0; x < w; ++x, o += 3)
            std::memcpy(o, L.palette[s[x]], 3);
        break;
    case 4:
        for (int x = 0; x < w; ++x, o += 3)
            std::memcpy(o, L.palette[(s[x >> 1] >> ((~x & 1) * 4)) & 0xF], 3);
        break;
    case 1:
        for (int x = 0; x < w; ++x, o += 3)
            std::memcpy(o, L.palette[(s[x >> 3] >> (7 - (x & 7))) & 1], 3);
        break;
    case 16:
        for (int x = 0; x < w; ++x, s += 2, o += 3) {
            const uint32_t px = u16(s);
            o[0] = L.channel[0].get(px);
            o[1] = L.channel[1].get(px);
            o[2] = L.channel[2].get(px);
        }
        break;
    case 32: {
        const Channel* c = L.channel;
        for (int x = 0; x < w; ++x, s += 4, o += 3) {
            const uint32_t px = u32(s);
            o[0] = c[0].get(px);
            o[1] = c[1].get(px);
            o[2] = c[2].get(px);
        }
        break;
    }
    }
}

// 24-bit pixels, and 32-bit ones whose masks are 8 bits each on byte boundaries (any order, alpha
// or not), are only bytes to move: the common case for large pictures, done by RgbRows.
bool wholeByteChannels(const Layout& L) {
    if (L.bpp == 24)
        return true;
    if (L.bpp != 32)
        return false;
    for (const Channel& c : L.channel)
        if (c.max != 255 || c.shift % 8 != 0)
            return false;
    return true;
}

// Where red, green and blue lie in such a pixel.
RgbRows rgbRows(const Layout& L) {
    if (L.bpp == 24)
        return RgbRows(3, 2, 1, 0);
    return RgbRows(4, L.channel[0].shift / 8, L.channel[1].shift / 8, L.channel[2].shift / 8);
}

// The file's uncompressed rows `from` to `to` (not included), the first of them at `s`.
void decodeRows(const Layout& L, const unsigned char* s, unsigned char* out, int from, int to) {
    const size_t srcStride = (size_t(L.width) * size_t(L.bpp) + 31) / 32 * 4;
    const size_t pad = L.outStride - size_t(L.width) * 3;
    const bool wholeBytes = wholeByteChannels(L);
    const RgbRows rows = rgbRows(L);
    for (int y = from; y < to; ++y) {
        const int row = L.topDown ? L.height - 1 - y : y;
        const unsigned char* in = s + size_t(y - from) * srcStride;
        unsigned char* o = out + size_t(row) * L.outStride;
        if (wholeBytes)
            rows.convert(in, o, size_t(L.width));
        else
            decodeRawRow(L, in, o);
        std::memset(o + size_t(L.width) * 3, 0, pad);
    }
}

// Run-length data, bottom row first. Pixels the stream skips keep palette entry 0 (black for
// 24-bit runs). Runs past the end of a row are clipped and a move past the last row ends the
// picture; only a stream that runs out before the picture is finished is refused.
bool decodeRle(const Layout& L, const unsigned char* d, size_t n, unsigned char* out) {
    const size_t w = size_t(L.width);
    const int h = L.height;
    for (int y = 0; y < h; ++y) {
        unsigned char* o = out + size_t(y) * L.outStride;
        for (size_t x = 0; x < w; ++x)
            std::memcpy(o + 3 * x, L.palette[0], 3);
        std::memset(o + 3 * w, 0, L.outStride - 3 * w);
    }

    const unsigned char* p = d + L.dataOffset;
    const unsigned char* const end = d + n;
    const size_t pixelBytes = L.encoding == Encoding::Rle24 ? 3 : 1;
    size_t x = 0;
    int y = 0;
    auto put = [&](const unsigned char* rgb) {
        if (x < w)
            std::memcpy(out + size_t(y) * L.outStride + 3 * x, rgb, 3);
        ++x;
    };
    auto colour = [&](const unsigned char* s, size_t i) -> const unsigned char* {
        switch (L.encoding) {
        case Encoding::Rle8:
            return L.palette[s[i]];
        case Encoding::Rle4:
            return L.palette[(s[i >> 1] >> ((~i & 1) * 4)) & 0xF];
        default:
            return nullptr;
        }
    };

    while (y < h) {
        if (end - p < 2)
            return false;
        const unsigned count = p[0];
        if (count > 0) {
            if (size_t(end - p - 1) < pixelBytes)
                return false;
            const unsigned char* value = p + 1;
            p += 1 + pixelBytes;
            if (L.encoding == Encoding::Rle24) {
                const unsigned char rgb[3] = {value[2], value[1], value[0]};
                for (unsigned i = 0; i < count && x < w; ++i)
                    put(rgb);
            } else {
                // RLE4 alternates the two nibbles of the value byte; RLE8 repeats the one index.
                // Either loop stops at the row's end: the rest of a long run is dropped.
                for (unsigned i = 0; i < count && x < w; ++i)
                    put(colour(value, L.encoding == Encoding::Rle4 ? i & 1 : 0));
            }
            continue;
        }
        const unsigned code = p[1];
        p += 2;
        if (code == 0) {  // end of line
            x = 0;
            ++y;
        } else if (code == 1) {  // end of bitmap
            return true;
        } else if (code == 2) {  // move right and up
            if (end - p < 2)
                return false;
            x += p[0];
            y += p[1];
            p += 2;
            if (x > w)
                x = w;
        } else {  // absolute: `code` literal pixels, padded to a 16-bit boundary
            size_t bytes = L.encoding == Encoding::Rle4 ? (code + 1) / 2 : code * pixelBytes;
            bytes += bytes & 1;
            if (size_t(end - p) < bytes)
                return false;
            for (unsigned i = 0; i < code && x < w; ++i) {
                if (L.encoding == Encoding::Rle24) {
                    const unsigned char* s = p + 3 * i;
                    const unsigned char rgb[3] = {s[2], s[1], s[0]};
                    put(rgb);
                } else {
                    put(colour(p, i));
                }
            }
            p += bytes;
        }
    }
    return true;
}

ImageRecord* makeRecord(const Layout& L, unsigned char* pixels) {
    ImageRecord* rec = static_cast<ImageRecord*>(std::malloc(sizeof(ImageRecord)));
    if (!rec) {
        std::free(pixels);
        return nullptr;
    }
    rec->width = L.width;
    rec->height = L.height;
    rec->pixels = pixels;
    return rec;
}

ImageRecord* decode(const Layout& L, const unsigned char* data, size_t size) {
    unsigned char* pixels = static_cast<unsigned char*>(std::malloc(L.outStride * size_t(L.height)));
    if (!pixels)
        return nullptr;
    if (L.encoding == Encoding::Raw) {
        decodeRows(L, data + L.dataOffset, pixels, 0, L.height);
    } else if (!decodeRle(L, data, size, pixels)) {
        std::free(pixels);
        return nullptr;
    }
    return makeRecord(L, pixels);
}

// LoadBMP reads a file in pieces of this size and turns the uncompressed rows of each piece into the
// record as soon as they are in: no buffer as large as the file, and the file's bytes are fetched
// from memory once, not again for the conversion. Where a read call is dear (a virtual machine),
// smaller pieces cost more than they save.
constexpr size_t kPiece = size_t(1) << 20;
// parse() reads no byte past the largest headers but what lies before the pixels.
constexpr size_t kLargestHeaders = kFileHeader + 124;
static_assert(kPiece >= kLargestHeaders, "the first piece holds the headers");

// Uncompressed rows from `f`, whose first `have` bytes are in `buf`, which has room for no more. A
// row is converted once its bytes are in; the start of the next row moves to the front of `buf`,
// and the next piece is read after it.
ImageRecord* decodeInPieces(const Layout& L, std::FILE* f, size_t size, unsigned char* buf, size_t have) {
    unsigned char* pixels = static_cast<unsigned char*>(std::malloc(L.outStride * size_t(L.height)));
    if (!pixels)
        return nullptr;
    const size_t room = have;
    const size_t stride = (size_t(L.width) * size_t(L.bpp) + 31) / 32 * 4;
    const size_t rowBytes = (size_t(L.width) * size_t(L.bpp) + 7) / 8;
    size_t read = have, at = L.dataOffset;
    int y = 0;
    for (;;) {
        size_t rows = std::min((have - at) / stride, size_t(L.height - y));
        // The last row may lack its padding.
        if (y + int(rows) == L.height - 1 && have - at - rows * stride >= rowBytes)
            ++rows;
        decodeRows(L, buf + at, pixels, y, y + int(rows));
        y += int(rows);
        if (y == L.height)
            return makeRecord(L, pixels);
        at += rows * stride;
        have -= at;
        std::memmove(buf, buf + at, have);
        at = 0;
        const size_t more = std::min(room - have, size - read);
        if (more == 0 || std::fread(buf + have, 1, more, f) != more) {
            std::free(pixels);
            return nullptr;
        }
        have += more;
        read += more;
    }
}

// Reads the regular file `f` and decodes it: uncompressed pixels a piece at a time, anything else
// (run-length data, or tables before the pixels longer than a piece) once the whole file is in.
ImageRecord* loadFile(std::FILE* f) {
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        end = std::ftell(f);
    if (end <= 0 || size_t(end) > kMaxFileBytes || std::fseek(f, 0, SEEK_SET) != 0)
        return nullptr;
    const size_t size = size_t(end);
    size_t have = std::min(size, kPiece);
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(have));
    if (!buf || std::fread(buf, 1, have, f) != have) {
        std::free(buf);
        return nullptr;
    }
    Layout L;
    const bool headersIn = have == size || u32(buf + 10) <= have;
    if (headersIn && !parse(buf, size, L)) {
        std::free(buf);
        return nullptr;
    }
    ImageRecord* rec = nullptr;
    if (headersIn && L.encoding == Encoding::Raw) {
        rec = decodeInPieces(L, f, size, buf, have);
    } else if (unsigned char* whole = static_cast<unsigned char*>(std::realloc(buf, size))) {
        buf = whole;
        if (std::fread(buf + have, 1, size - have, f) == size - have)
            rec = DecodeBMP(buf, size);
    }
    std::free(buf);
    return rec;
}

}  // namespace

ImageRecord* DecodeBMP(const unsigned char* data, size_t size) {
    Layout L;
    if (!data || !parse(data, size, L))
        return nullptr;
    return decode(L, data, size);
}

ImageRecord* LoadBMP(const char* path) {
    if (!path)
        return nullptr;
    std::FILE* f = openRegularFile(path);
    if (!f)
        return nullptr;
    ImageRecord* rec = loadFile(f);
    std::fclose(f);
    return rec;
}
