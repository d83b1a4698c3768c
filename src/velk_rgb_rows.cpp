#include "velk_rgb_rows.h"

// Pixels go a vector at a time: as many whole pixels as one vector of the input holds (5 or 4 in 16
// bytes, 21 or 16 in 64) are shuffled into red, green and blue and stored as a whole vector, whose
// bytes past those pixels the next step writes over. So a step starts only while a whole vector
// still fits in the row, in and out; the pixels left go to the narrower vector, then to a plain loop.
//
// x86 has a shuffle of 16 bytes from SSSE3 on and one of 64 bytes with AVX-512 VBMI. 64-bit x86
// promises neither, so each is compiled for its own function and used only once the processor says
// it has it. WebAssembly has the 16-byte one when built with -msimd128. Elsewhere every pixel takes
// the plain loop.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VELK_RGB_X86 1
#include <immintrin.h>
#elif defined(__wasm_simd128__)
#define VELK_RGB_WASM 1
#include <wasm_simd128.h>
#endif

namespace {

#if VELK_RGB_X86 || VELK_RGB_WASM
// A step of a `vector`-byte shuffle may start while this many pixels are left: then its load and its
// store both stay within the row (3-byte pixels need the most).
constexpr size_t room(size_t vector) { return (vector + 2) / 3; }
#endif

#if VELK_RGB_X86
// Asked once a process.
bool hasSsse3() {
    static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return yes;
}
bool hasVbmi() {
    static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("avx512vbmi"));
    return yes;
}

__attribute__((target("ssse3"))) size_t steps16(const RgbRows& rows, const unsigned char* in,
                                                unsigned char* out, size_t pixels) {
    const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.from16));
    const size_t step = 16 / size_t(rows.bytesPerPixel), inStep = step * size_t(rows.bytesPerPixel);
    size_t done = 0;
    for (; pixels - done >= room(16); done += step, in += inStep, out += 3 * step) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, from));
    }
    return done;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t steps64(const RgbRows& rows, const unsigned char* in,
                                                                      unsigned char* out, size_t pixels) {
    const __m512i from = _mm512_loadu_si512(rows.from64);
    const size_t step = 64 / size_t(rows.bytesPerPixel), inStep = step * size_t(rows.bytesPerPixel);
    size_t done = 0;
    // The unmasked form of this shuffle starts from an undefined vector, which GCC 12 warns about.
    const __mmask64 all = ~__mmask64(0);
    for (; pixels - done >= room(64); done += step, in += inStep, out += 3 * step)
        _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi8(all, from, _mm512_loadu_si512(in)));
    return done;
}
#elif VELK_RGB_WASM
size_t stepsWasm(const RgbRows& rows, const unsigned char* in, unsigned char* out, size_t pixels) {
    const v128_t from = wasm_v128_load(rows.from16);
    const size_t step = 16 / size_t(rows.bytesPerPixel), inStep = step * size_t(rows.bytesPerPixel);
    size_t done = 0;
    for (; pixels - done >= room(16); done += step, in += inStep, out += 3 * step)
        wasm_v128_store(out, wasm_i8x16_swizzle(wasm_v128_load(in), from));
    return done;
}
#endif

// The shuffles, in the order of RgbRows::Conversion: the steps (null where this build leaves them
// out), whether the processor has their instructions, and why not when it cannot run them.
using Steps = RgbRows::Steps;
struct Shuffle {
    const char* name;
    Steps steps;
    bool (*has)();
    const char* whyNot;
};
#if VELK_RGB_X86
const Shuffle kShuffles[] = {
    {"AVX-512 VBMI (64 bytes a step)", steps64, hasVbmi, "this processor lacks AVX-512 VBMI"},
    {"SSSE3 (16 bytes a step)", steps16, hasSsse3, "this processor lacks SSSE3"},
    {"WebAssembly SIMD (16 bytes a step)", nullptr, nullptr, "left out of this build: WebAssembly only"},
};
#else
#if VELK_RGB_WASM
bool always() { return true; }
constexpr Shuffle kWasm = {"WebAssembly SIMD (16 bytes a step)", stepsWasm, always, nullptr};
#else
constexpr Shuffle kWasm = {"WebAssembly SIMD (16 bytes a step)", nullptr, nullptr,
                           "left out of this build: WebAssembly with SIMD only"};
#endif
const Shuffle kShuffles[] = {
    {"AVX-512 VBMI (64 bytes a step)", nullptr, nullptr, "left out of this build: x86 only"},
    {"SSSE3 (16 bytes a step)", nullptr, nullptr, "left out of this build: x86 only"},
    kWasm,
};
#endif
static_assert(sizeof kShuffles / sizeof kShuffles[0] == RgbRows::kPlainLoop, "a shuffle for each conversion");

// The steps of each shuffle this process runs, null for the others: asked once, as every row asks.
struct Usable {
    Steps steps[RgbRows::kPlainLoop];
    Usable() {
        for (int c = 0; c < RgbRows::kPlainLoop; ++c)
            steps[c] = RgbRows::missing(RgbRows::Conversion(c)) ? nullptr : kShuffles[c].steps;
    }
};
const Usable& usable() {
    static const Usable once;
    return once;
}

template <int kBytes>
void plain(const int at[3], const unsigned char* in, unsigned char* out, size_t pixels) {
    const int r = at[0], g = at[1], b = at[2];
    for (size_t x = 0; x < pixels; ++x, in += kBytes, out += 3) {
        const unsigned char rv = in[r], gv = in[g], bv = in[b];
        out[0] = rv;
        out[1] = gv;
        out[2] = bv;
    }
}

// The plain loop on the pixels the shuffles left, from `done` on.
void plainFrom(const RgbRows& rows, const unsigned char* in, unsigned char* out, size_t pixels, size_t done) {
    in += done * size_t(rows.bytesPerPixel);
    out += done * 3;
    if (rows.bytesPerPixel == 3)
        plain<3>(rows.at, in, out, pixels - done);
    else
        plain<4>(rows.at, in, out, pixels - done);
}

// Output bytes past the vector's whole pixels take the input byte in their place: the next step
// writes over them anyway, and every index stays a valid one for every shuffle.
void fill(unsigned char* from, int vector, int bytes, const int at[3]) {
    const int pixels = vector / bytes;
    for (int i = 0; i < vector; ++i)
        from[i] = static_cast<unsigned char>(i < 3 * pixels ? i / 3 * bytes + at[i % 3] : i);
}

}  // namespace

RgbRows::RgbRows(int bytes, int red, int green, int blue) : bytesPerPixel(bytes), at{red, green, blue} {
    fill(from16, 16, bytes, at);
    fill(from64, 64, bytes, at);
}

const char* RgbRows::name(Conversion c) { return c < kPlainLoop ? kShuffles[c].name : "the plain loop"; }

const char* RgbRows::missing(Conversion c) {
    return c >= kPlainLoop || (kShuffles[c].steps && kShuffles[c].has()) ? nullptr : kShuffles[c].whyNot;
}

size_t RgbRows::convertChained(const Steps (&steps)[kPlainLoop], const unsigned char* in, unsigned char* out,
                               size_t pixels) const {
    const size_t bytes = size_t(bytesPerPixel);
    size_t done = 0;
    for (const Steps s : steps)
        if (s)
            done += s(*this, in + done * bytes, out + done * 3, pixels - done);
    plainFrom(*this, in, out, pixels, done);
    return done;
}

size_t RgbRows::convert(const unsigned char* in, unsigned char* out, size_t pixels) const {
    return convertChained(usable().steps, in, out, pixels);
}

size_t RgbRows::convertWith(Conversion only, const unsigned char* in, unsigned char* out, size_t pixels) const {
    const Steps steps = only < kPlainLoop ? usable().steps[only] : nullptr;
    const size_t done = steps ? steps(*this, in, out, pixels) : 0;
    plainFrom(*this, in, out, pixels, done);
    return done;
}
