// The decoder's rows of whole-byte pixels: every conversion that this build and this processor can
// run, each alone and all in turn as the decoder runs them, against a plain loop of the test's own;
// and the chain of shuffles the decoder runs, in every way it can chain them, with stand-ins for the
// shuffles that run anywhere. Each row goes twice, first with its input ending right before a guard,
// then with its output, so that a conversion reading or writing past its row stops the program
// there, in any build. A shuffle's output is the plain loop's, so each conversion's count of the
// pixels its shuffles did is held to what their steps must do: a shuffle said to run that does none
// would go unseen otherwise. The machines the tests run on differ in what they have: the output says
// which conversions ran, and why the others could not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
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

// The bytes of each shuffle's vector, by RgbRows::Conversion.
constexpr size_t kVector[RgbRows::kPlainLoop] = {64, 16, 16};

// How many of `left` pixels a shuffle's steps do: a vector's whole pixels a step, for as long as a
// step's load and store stay in the row (3-byte pixels need the most of it).
size_t stepsDo(size_t vector, int bytes, size_t left) {
    const size_t step = vector / size_t(bytes), room = (vector + 2) / 3;
    size_t done = 0;
    while (left - done >= room)
        done += step;
    return done;
}

// A shuffle's steps in plain code, for the chain's tests on a processor without the shuffle: the
// same steps, each loading and storing a whole vector, through the same table of the input bytes
// each output byte comes from.
template <size_t kBytes>
size_t standIn(const RgbRows& rows, const unsigned char* in, unsigned char* out, size_t pixels) {
    const unsigned char* from = kBytes == 64 ? rows.from64 : rows.from16;
    const size_t step = kBytes / size_t(rows.bytesPerPixel);
    size_t done = 0;
    for (; pixels - done >= (kBytes + 2) / 3; done += step) {
        unsigned char v[kBytes];
        std::memcpy(v, in + done * size_t(rows.bytesPerPixel), kBytes);
        for (size_t i = 0; i < kBytes; ++i)
            out[3 * done + i] = v[from[i]];
    }
    return done;
}
constexpr RgbRows::Steps kStandIns[RgbRows::kPlainLoop] = {standIn<64>, standIn<16>, standIn<16>};

std::string describe(const std::string& conversion, const Layout& l) {
    return conversion + ", " + std::to_string(l.bytes) + "-byte pixels (red at byte " + std::to_string(l.at[0]) +
           ", green " + std::to_string(l.at[1]) + ", blue " + std::to_string(l.at[2]) + ")";
}

// A way to convert a row, returning how many pixels its shuffles did; and how many they must do.
using Convert = std::function<size_t(const RgbRows&, const unsigned char*, unsigned char*, size_t)>;
using Count = std::function<size_t(int bytes, size_t width)>;

// Every layout and width through `convert`, against the plain loop and the count: a failure for
// each layout where any width differs, naming the first.
void expectRows(const std::string& name, const Convert& convert, const Count& shuffled) {
    GuardedBytes guarded("row", 4 * kWidest);
    std::vector<unsigned char> spareIn(4 * kWidest), spareOut(3 * kWidest), want(3 * kWidest);
    for (const Layout& l : kLayouts) {
        const RgbRows rows(l.bytes, l.at[0], l.at[1], l.at[2]);
        const std::string what = describe(name, l);
        size_t wrongWidths = 0, wrongCounts = 0;
        std::string first, firstCount;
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
                const size_t did = convert(rows, in, out, width), should = shuffled(l.bytes, width);
                GuardedBytes::doing(nullptr);
                if (did != should && !outputAtGuard && wrongCounts++ == 0)
                    firstCount = std::to_string(width) + " wide: " + std::to_string(did) + " pixels, should be " +
                                 std::to_string(should);
                size_t i = 0;
                while (i < outBytes && out[i] == want[i])
                    ++i;
                if (i == outBytes)
                    continue;
                if (wrongWidths++ == 0) {
                    char got[32], line[200];
                    std::snprintf(got, sizeof got, out[i] == 255 ? "was left unwritten" : "is %d", out[i]);
                    std::snprintf(line, sizeof line, "%zu wide: byte %zu (pixel %zu's %s) %s, should be %d", width, i,
                                  i / 3, i % 3 == 0 ? "red" : i % 3 == 1 ? "green" : "blue", got, want[i]);
                    first = line;
                }
                break;
            }
        }
        if (wrongWidths)
            ADD_FAILURE() << what << ": " << wrongWidths << " of " << kWidest + 1
                          << " widths differ from the plain loop, the first at " << first;
        if (wrongCounts)
            ADD_FAILURE() << what << ": its shuffles did the wrong number of pixels in " << wrongCounts << " of "
                          << kWidest + 1 << " widths, the first at " << firstCount;
    }
}

// How many pixels a chain of shuffles does: each what its steps do of the pixels the ones before
// left. `in[c]`: whether shuffle c is in the chain.
size_t chainDoes(const bool (&in)[RgbRows::kPlainLoop], int bytes, size_t width) {
    size_t done = 0;
    for (int c = 0; c < RgbRows::kPlainLoop; ++c)
        if (in[c])
            done += stepsDo(kVector[c], bytes, width - done);
    return done;
}

TEST(BmpRgbRows, EveryConversionThisMachineRunsMatchesThePlainLoopAndStaysInItsRow) {
    std::string ran, notRun;
    bool runs[RgbRows::kPlainLoop];
    for (int c = 0; c < RgbRows::kPlainLoop; ++c)
        runs[c] = !RgbRows::missing(RgbRows::Conversion(c));
    for (int c = 0; c <= RgbRows::kConversions; ++c) {
        const bool inTurn = c == RgbRows::kConversions;
        const auto conversion = RgbRows::Conversion(c);
        const std::string name = inTurn ? "all in turn, as the decoder runs them" : RgbRows::name(conversion);
        if (const char* why = inTurn ? nullptr : RgbRows::missing(conversion)) {
            notRun += "\n  " + name + ": " + why;
            continue;
        }
        ran += "\n  " + name;
        if (inTurn)
            expectRows(
                name, [](const RgbRows& rows, const unsigned char* in, unsigned char* out,
                         size_t pixels) { return rows.convert(in, out, pixels); },
                [&runs](int bytes, size_t width) { return chainDoes(runs, bytes, width); });
        else
            expectRows(
                name,
                [conversion](const RgbRows& rows, const unsigned char* in, unsigned char* out, size_t pixels) {
                    return rows.convertWith(conversion, in, out, pixels);
                },
                [c](int bytes, size_t width) { return c < RgbRows::kPlainLoop ? stepsDo(kVector[c], bytes, width) : 0; });
    }
    std::printf("velk-test: row conversions this machine ran:%s\nvelk-test: row conversions it could not run:%s\n",
                ran.c_str(), notRun.empty() ? " none" : notRun.c_str());
    std::fflush(stdout);
}

// Which shuffles run depends on the build and the processor; the chain must hold for every set of
// them, each on the pixels the wider ones left, whatever this machine has.
TEST(BmpRgbRows, TheChainOfShufflesMatchesThePlainLoopInEveryWayTheDecoderCanChainThem) {
    for (int set = 0; set < 1 << RgbRows::kPlainLoop; ++set) {
        bool in[RgbRows::kPlainLoop];
        RgbRows::Steps steps[RgbRows::kPlainLoop];
        std::string name;
        for (int c = 0; c < RgbRows::kPlainLoop; ++c) {
            in[c] = (set >> c) & 1;
            steps[c] = in[c] ? kStandIns[c] : nullptr;
            if (in[c])
                name += std::string(name.empty() ? "" : ", then ") + RgbRows::name(RgbRows::Conversion(c));
        }
        name = "the chain of " + (name.empty() ? std::string("no shuffle") : name) + ", each as a stand-in";
        expectRows(
            name,
            [&steps](const RgbRows& rows, const unsigned char* from, unsigned char* out, size_t pixels) {
                return rows.convertChained(steps, from, out, pixels);
            },
            [&in](int bytes, size_t width) { return chainDoes(in, bytes, width); });
    }
}

}  // namespace
