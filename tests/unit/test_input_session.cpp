// The state the program starts in, and a long random session through every callback: the camera
// and the car stay rigid, everything stays finite and memory stays flat.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

// The program's variables, by name, but for the objects of the scene.
std::vector<std::pair<const char*, double>> scalars() {
    return {{"xeye", xeye}, {"yeye", yeye}, {"zeye", zeye}, {"xref", xref}, {"yref", yref}, {"zref", zref},
            {"Vx", Vx}, {"Vy", Vy}, {"Vz", Vz}, {"vangle", vangle}, {"dnear", dnear}, {"dfar", dfar},
            {"density", density}, {"fog r", fogColor[0]}, {"fog g", fogColor[1]}, {"fog b", fogColor[2]},
            {"fog a", fogColor[3]}, {"winWidth", winWidth}, {"winHeight", winHeight},
            {"coordinate", coordinate}, {"type", type}, {"moving", moving}, {"xBegin", xBegin},
            {"lockon", lockon}, {"follow", follow}};
}
// Read before any test runs: the program's variables have constant initialisers, so they already
// hold the program's own start values, whatever order the tests run in.
const std::vector<std::pair<const char*, double>> kProgramStart = scalars();

// Every test here starts from the fixture's copy of the start state; it must be the program's.
TEST_F(Input, TheFixtureStartsFromTheProgramsOwnStartValues) {
    const std::vector<std::pair<const char*, double>> restored = scalars();
    for (size_t i = 0; i < restored.size(); i++)
        EXPECT_EQ(kProgramStart[i].second, restored[i].second) << restored[i].first;
}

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

// How far the rotation part of `m` is from orthonormal: the largest error of a column's length or
// of two columns' dot product.
double skew(const Matrix& m) {
    double worst = 0;
    for (int a = 0; a < 3; a++)
        for (int b = a; b < 3; b++) {
            const Vec3 u = column(m, a), v = column(m, b);
            worst = std::max(worst, std::fabs(u[0] * v[0] + u[1] * v[1] + u[2] * v[2] - (a == b)));
        }
    return worst;
}

// Arrow keys turn the car about its up axis and drive it along its heading, and drags turn or shift
// the camera rig, so whatever happens the car stays upright with a unit heading and the rig stays
// rigid; only single-precision roundings add up (to about 3e-7 in this session).
::testing::AssertionResult carAndRigRigid() {
    const Matrix &car = myWorld.car->MC, &rig = myWorld.rig->MC;
    const Vec3 up = column(car, 1);
    if (!near3(up, {0, 1, 0}, 1e-5))
        return ::testing::AssertionFailure() << "the car's up axis tilted: " << near3(up, {0, 1, 0}, 1e-5).message();
    if (skew(car) > 1e-5)
        return ::testing::AssertionFailure() << "the car's axes are off unit length or square by " << skew(car);
    if (skew(rig) > 1e-5)
        return ::testing::AssertionFailure() << "the rig's axes are off unit length or square by " << skew(rig);
    return ::testing::AssertionSuccess();
}

TEST_F(Input, ALongRandomSessionKeepsEveryValueFiniteAndTheCarAndRigRigid) {
    std::mt19937 rng(20240611);
    for (int i = 0; i < 50000; i++) {
        randomEvent(rng);
        ASSERT_TRUE(everythingFinite()) << "after event " << i;
        ASSERT_TRUE(carAndRigRigid()) << "after event " << i;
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
