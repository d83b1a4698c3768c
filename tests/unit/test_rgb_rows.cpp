// The decoder's rows of whole-byte pixels: every conversion that this build and this processor can
// run, each alone and all in turn as the decoder runs them, against a plain loop of the test's own.
// Each row goes twice, first with its input ending right before a guard, then with its output, so
// that a conversion reading or writing past its row stops the program there, in any build. The
// machines the tests run on differ in what they have: the output says which conversions ran, and
// why the others could not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "guarded_bytes.h"
#include "velk_rgb_rows.h"

namespace {

// Where the channels lie in a pixel: 24-bit files, and 32-bit ones whose masks put them anywhere.
struct Layout {
    int bytes;
    int at[3];  // red's byte, green's, blue's
};
const Layout kLayouts[] = {{3, {2, 1, 0}}, {4, {2, 1, 0}}, {4, {3, 2, 1}}, {4, {0, 1, 2}}, {4, {1, 3, 0}}};

// Every width from 0 to this: as 3 and 64 share no factor, rows of 3-byte pixels end at every byte
// of a 64-byte vector, leaving 0 to 63 bytes past the last whole one, and each shuffle ends its
// steps at every pixel of a step, after none, one and several.
constexpr size_t kWidest = 150;

std::string describe(const char* conversion, const Layout& l) {
    return std::string(conversion) + ", " + std::to_string(l.bytes) + "-byte pixels (red at byte " +
           std::to_string(l.at[0]) + ", green " + std::to_string(l.at[1]) + ", blue " + std::to_string(l.at[2]) + ")";
}

TEST(BmpRgbRows, EveryConversionThisMachineRunsMatchesThePlainLoopAndStaysInItsRow) {
    GuardedBytes guarded("row", 4 * kWidest);
    std::vector<unsigned char> spareIn(4 * kWidest), spareOut(3 * kWidest), want(3 * kWidest);
    std::string ran, notRun;
    for (int c = 0; c <= RgbRows::kConversions; ++c) {
        const bool inTurn = c == RgbRows::kConversions;
        const auto conversion = RgbRows::Conversion(c);
        const char* name = inTurn ? "all in turn, as the decoder runs them" : RgbRows::name(conversion);
        if (const char* why = inTurn ? nullptr : RgbRows::missing(conversion)) {
            notRun += std::string("\n  ") + name + ": " + why;
            continue;
        }
        ran += std::string("\n  ") + name;
        for (const Layout& l : kLayouts) {
            const RgbRows rows(l.bytes, l.at[0], l.at[1], l.at[2]);
            const std::string what = describe(name, l);
            size_t wrongWidths = 0;
            std::string first;
            for (size_t width = 0; width <= kWidest; ++width) {
                const size_t inBytes = width * size_t(l.bytes), outBytes = 3 * width;
                for (const bool outputAtGuard : {false, true}) {
                    const std::string doing = what + ", " + std::to_string(width) + " wide, its " +
                                              (outputAtGuard ? "output" : "input") + " ending at the guard";
                    GuardedBytes::doing(doing.c_str());
                    unsigned char* in = outputAtGuard ? spareIn.data() : guarded.last(inBytes);
                    unsigned char* out = outputAtGuard ? guarded.last(outBytes) : spareOut.data();
                    for (size_t i = 0; i < inBytes; ++i)
                        in[i] = static_cast<unsigned char>((i * 7 + width) % 251);
                    // Never a byte of the input, so that one left unwritten shows.
                    std::fill(out, out + outBytes, static_cast<unsigned char>(255));
                    for (size_t x = 0; x < width; ++x)
                        for (size_t k = 0; k < 3; ++k)
                            want[3 * x + k] = in[x * size_t(l.bytes) + size_t(l.at[k])];
                    if (inTurn)
                        rows.convert(in, out, width);
                    else
                        rows.convertWith(conversion, in, out, width);
                    GuardedBytes::doing(nullptr);
                    size_t i = 0;
                    while (i < outBytes && out[i] == want[i])
                        ++i;
                    if (i == outBytes)
                        continue;
                    if (wrongWidths++ == 0) {
                        char got[32], line[200];
                        std::snprintf(got, sizeof got, out[i] == 255 ? "was left unwritten" : "is %d", out[i]);
                        std::snprintf(line, sizeof line, "%zu wide: byte %zu (pixel %zu's %s) %s, should be %d", width,
                                      i, i / 3, i % 3 == 0 ? "red" : i % 3 == 1 ? "green" : "blue", got, want[i]);
                        first = line;
                    }
                    break;
                }
            }
            if (wrongWidths)
                ADD_FAILURE() << what << ": " << wrongWidths << " of " << kWidest + 1
                              << " widths differ from the plain loop, the first at " << first;
        }
    }
    std::printf("velk-test: row conversions this machine ran:%s\nvelk-test: row conversions it could not run:%s\n",
                ran.c_str(), notRun.empty() ? " none" : notRun.c_str());
    std::fflush(stdout);
}

}  // namespace
