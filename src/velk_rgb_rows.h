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

    // The ways a row can go, the widest shuffle first. convert() runs every shuffle that this build
    // and this processor have, each on the pixels the one before left, and the plain loop on the
    // rest; convertWith() runs one alone, so that the tests can hold each to the plain loop.
    enum Conversion { kVbmi, kSsse3, kWasmSimd, kPlainLoop, kConversions };
    static const char* name(Conversion);
    // Why this process cannot run it (the build leaves it out, or the processor lacks its
    // instructions), or null when it can.
    static const char* missing(Conversion);

    // A shuffle's steps: they convert the row's first pixels, whole steps for as long as a step's
    // load and store both stay within the row, and return how many pixels they did.
    using Steps = size_t (*)(const RgbRows&, const unsigned char* in, unsigned char* out, size_t pixels);

    RgbRows(int bytesPerPixel, int red, int green, int blue);

    // `in` and `out` do not overlap. Nothing is read or written outside their `pixels` pixels. Each
    // returns how many of them the shuffles did, the plain loop having done the rest: the tests'
    // proof that a shuffle ran, as its output is the plain loop's.
    size_t convert(const unsigned char* in, unsigned char* out, size_t pixels) const;
    // `only`'s steps (none if this process cannot run it), then the plain loop on the pixels left.
    size_t convertWith(Conversion only, const unsigned char* in, unsigned char* out, size_t pixels) const;
    // convert()'s chain with the steps given for each shuffle (null: left out), so that the tests
    // can chain them in every way convert() can, on any processor; convert() gives the steps this
    // process has.
    size_t convertChained(const Steps (&steps)[kPlainLoop], const unsigned char* in, unsigned char* out,
                          size_t pixels) const;
};
