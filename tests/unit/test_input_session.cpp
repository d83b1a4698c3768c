// A long random session through every callback: the state stays finite and memory stays flat.
#include <malloc.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELK_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELK_TEST_ASAN 1
#endif
#ifdef VELK_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

#include "test_input_fixture.h"

namespace {

using namespace input_test;

// Bytes the program holds on the heap right now (ASan keeps its own books).
size_t heapInUse() {
#ifdef VELK_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
    // The C runtime's heap, block by block: slow, but only called twice.
    _HEAPINFO block{};
    size_t used = 0;
    while (_heapwalk(&block) == _HEAPOK)
        if (block._useflag == _USEDENTRY)
            used += block._size;
    return used;
#else
    return mallinfo2().uordblks;
#endif
}

// Every key and menu value except the three that end the program.
const unsigned char kKeys[] = {'f', 'l', 'u', 'F', 'L', 'U', 'Q', 'a', 'z', ' ', '0', 8, 13, 127};
const int kSpecialKeys[] = {GLUT_KEY_LEFT, GLUT_KEY_UP,       GLUT_KEY_RIGHT, GLUT_KEY_DOWN, GLUT_KEY_F1,
                            GLUT_KEY_F12,  GLUT_KEY_PAGE_UP, GLUT_KEY_HOME,  GLUT_KEY_INSERT};
const int kMainMenuValues[] = {0, 1, 3};

void randomEvent(std::mt19937& rng) {
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    switch (pick(6)) {
    case 0:
        key(kKeys[pick(sizeof kKeys)], pick(800), pick(800));
        break;
    case 1:
        dkey(kSpecialKeys[pick(sizeof kSpecialKeys / sizeof kSpecialKeys[0])], pick(800), pick(800));
        break;
    case 2:
        VCTransMenu(pick(14));
        break;
    case 3:
        mainMenu(kMainMenuValues[pick(3)]);
        break;
    case 4:
        mouseAction(pick(3), pick(2), pick(800), pick(800));
        break;
    default:
        // Mostly small moves around the anchor, as a hand makes them, sometimes a jump.
        mouseMotion(pick(10) ? xBegin + pick(21) - 10 : pick(800), pick(800));
        break;
    }
}

::testing::AssertionResult everythingFinite() {
    const float view[] = {xeye, yeye, zeye, xref, yref, zref, Vx, Vy, Vz, vangle, dnear, dfar};
    for (float v : view)
        if (!std::isfinite(v))
            return ::testing::AssertionFailure() << "a view value is " << v;
    for (const Shape* s : {static_cast<const Shape*>(myWorld.car.get()), static_cast<const Shape*>(myWorld.rig.get())})
        for (const auto& row : s->MC.mat)
            for (double v : row)
                if (!std::isfinite(v))
                    return ::testing::AssertionFailure() << "a model matrix entry is " << v;
    return ::testing::AssertionSuccess();
}

TEST_F(Input, ALongRandomSessionKeepsEveryValueFinite) {
    std::mt19937 rng(20240611);
    for (int i = 0; i < 50000; i++) {
        randomEvent(rng);
        ASSERT_TRUE(everythingFinite()) << "after event " << i;
    }
    EXPECT_TRUE(lockon == 0 || lockon == 1);
    EXPECT_TRUE(follow == 0 || follow == 1);
    EXPECT_TRUE(coordinate == 1 || coordinate == 3);
    EXPECT_GE(type, 1);
    EXPECT_LE(type, 9);
}

TEST_F(Input, ResetsAndLongSessionsDoNotGrowTheHeap) {
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; i++)  // first allocations of the library code, outside the measurement
        randomEvent(rng);
    mainMenu(1);

    const size_t before = heapInUse();
    for (int i = 0; i < 20000; i++) {
        dkey(GLUT_KEY_UP, 0, 0);
        mainMenu(1);
    }
    for (int i = 0; i < 20000; i++)
        randomEvent(rng);
    const size_t after = heapInUse();

    // A car that Reset failed to free would add about 700 bytes per Reset, megabytes in all.
    EXPECT_LT(after, before + 64 * 1024) << "heap grew from " << before << " to " << after << " bytes";
}

}  // namespace
