// The letter keys, the arrow keys, lock-on and the following camera.
#include <cmath>
#include <string>

#include "test_input_fixture.h"

namespace {

using namespace input_test;

const double kPi = 3.14159265358979323846;
double cosDeg(double a) { return std::cos(a * kPi / 180); }
double sinDeg(double a) { return std::sin(a * kPi / 180); }

// Heading of a car turned `yaw` degrees to its left (from +x towards -z).
Vec3 headingAt(double yaw) { return {cosDeg(yaw), 0, -sinDeg(yaw)}; }

class Keys : public Input {};

struct FlagCase {
    unsigned char key;
    int lockonBefore, followBefore;
    int lockonAfter, followAfter;
};

// "f" sets both, "l" only lock-on, "u" clears both; capitals and other keys change nothing.
const FlagCase kFlagCases[] = {
    {'f', 0, 0, 1, 1}, {'f', 1, 0, 1, 1}, {'f', 0, 1, 1, 1},
    {'l', 0, 0, 1, 0}, {'l', 1, 1, 1, 1}, {'l', 0, 1, 1, 1},
    {'u', 1, 1, 0, 0}, {'u', 1, 0, 0, 0}, {'u', 0, 1, 0, 0},
    {'F', 0, 0, 0, 0}, {'L', 0, 0, 0, 0}, {'U', 1, 1, 1, 1}, {'Q', 1, 0, 1, 0},
    {'x', 1, 1, 1, 1}, {' ', 0, 1, 0, 1}, {'\r', 0, 0, 0, 0},
};

TEST_F(Keys, LetterKeysSetOnlyTheCameraFlagsAndAskForAFrame) {
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(std::string("key '") + static_cast<char>(c.key) + "' from (" + std::to_string(c.lockonBefore) +
                     ", " + std::to_string(c.followBefore) + ")");
        restoreStartState();
        myWorld.car->translate(2, 0, -1);
        lockon = c.lockonBefore;
        follow = c.followBefore;
        Snapshot before = Snapshot::take();

        key(c.key, 400, 400);

        EXPECT_EQ(lockon, c.lockonAfter);
        EXPECT_EQ(follow, c.followAfter);
        // The flags move nothing by themselves: the camera waits for the next special key or drag.
        before.modes[4] = c.lockonAfter;
        before.modes[5] = c.followAfter;
        EXPECT_TRUE(before.same(Snapshot::take()));
        EXPECT_TRUE(askedForAFrame());
    }
}

TEST_F(Keys, EscapeAndLowerCaseQEndTheProgramWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(key(27, 0, 0), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(key('q', 0, 0), ::testing::ExitedWithCode(0), "");
}

struct DriveCase {
    const char* name;
    double yaw;          // degrees turned left before the key
    Vec3 start;          // position before the key
    int key;
    double yawAfter;
    Vec3 moveAfterTurn;  // expected position minus start
};

const double kT = 0.7;
const DriveCase kDriveCases[] = {
    {"up", 0, {0, 0, 0}, GLUT_KEY_UP, 0, {0.1, 0, 0}},
    {"down", 0, {0, 0, 0}, GLUT_KEY_DOWN, 0, {-0.1, 0, 0}},
    {"left", 0, {0, 0, 0}, GLUT_KEY_LEFT, kT, {0.1 * cosDeg(kT), 0, -0.1 * sinDeg(kT)}},
    {"right", 0, {0, 0, 0}, GLUT_KEY_RIGHT, -kT, {0.1 * cosDeg(kT), 0, 0.1 * sinDeg(kT)}},
    // Away from the origin the car still turns about its own position, not about the origin.
    {"left away from the origin", 0, {5, 0, -3}, GLUT_KEY_LEFT, kT, {0.1 * cosDeg(kT), 0, -0.1 * sinDeg(kT)}},
    {"right away from the origin", 30, {-20, 0, 4}, GLUT_KEY_RIGHT, 30 - kT,
     {0.1 * cosDeg(30 - kT), 0, -0.1 * sinDeg(30 - kT)}},
    // Driving follows the car's heading, not the world x axis.
    {"up heading along -z", 90, {1, 0, 1}, GLUT_KEY_UP, 90, {0, 0, -0.1}},
    {"down heading along -z", 90, {1, 0, 1}, GLUT_KEY_DOWN, 90, {0, 0, 0.1}},
    {"F1 is not an arrow", 0, {0, 0, 0}, GLUT_KEY_F1, 0, {0, 0, 0}},
    {"Home is not an arrow", 45, {3, 0, 3}, GLUT_KEY_HOME, 45, {0, 0, 0}},
};

TEST_F(Keys, ArrowsTurnTheCarInPlaceAndDriveItAlongItsHeading) {
    for (const DriveCase& c : kDriveCases) {
        SCOPED_TRACE(c.name);
        restoreStartState();
        Car& car = *myWorld.car;
        car.rotate(0, 1, 0, c.yaw);
        car.translate(c.start[0], c.start[1], c.start[2]);
        const Snapshot before = Snapshot::take();

        dkey(c.key, 0, 0);

        const Vec3 want = {c.start[0] + c.moveAfterTurn[0], c.start[1] + c.moveAfterTurn[1],
                           c.start[2] + c.moveAfterTurn[2]};
        // Positions carry the float rounding of the saved translation (up to 1e-6 at 20 units).
        EXPECT_TRUE(near3(position(car), want, 2e-6));
        EXPECT_TRUE(near3(heading(car), headingAt(c.yawAfter), 1e-6));
        EXPECT_TRUE(near3(column(car.MC, 1), {0, 1, 0}, 1e-6)) << "the car must stay upright";
        // Camera flags are off: nothing but the car moves.
        const Snapshot after = Snapshot::take();
        EXPECT_TRUE(after.sameView(before));
        EXPECT_TRUE(after.sameModes(before));
        EXPECT_TRUE(sameMatrix(after.rig, before.rig));
        EXPECT_TRUE(askedForAFrame());
    }
}

TEST_F(Keys, OneLeftArrowFromTheStart) {
    dkey(GLUT_KEY_LEFT, 0, 0);
    const Car& car = *myWorld.car;
    // cos and sin of the single-precision 0.7 degrees, rounded to float: the car moves by 0.1 of them.
    EXPECT_EQ(car.MC.mat[0][0], 0.9999253749847412);
    EXPECT_EQ(car.MC.mat[2][0], -0.012217001058161259);
    EXPECT_EQ(car.MC.mat[0][3], 0.09999253749847413);
    EXPECT_EQ(car.MC.mat[1][3], 0.0);
    EXPECT_EQ(car.MC.mat[2][3], -0.0012217001058161259);
    EXPECT_EQ(eye(), (Vec3{3, 1, 7}));
    EXPECT_EQ(lookAt(), (Vec3{0, 0, 0}));
}

TEST_F(Keys, ATurnPutsTheCarBackAtItsPositionRoundedToFloat) {
    // 0.1 is not a float: the turn writes back 0.10000000149011612 before the move along the new
    // heading (0.9999253749847412 times 0.1).
    dkey(GLUT_KEY_UP, 0, 0);
    ASSERT_EQ(myWorld.car->MC.mat[0][3], 0.1);
    dkey(GLUT_KEY_LEFT, 0, 0);
    EXPECT_EQ(myWorld.car->MC.mat[0][3], 0.19999253898859026);
    EXPECT_EQ(myWorld.car->MC.mat[2][3], -0.0012217001058161259);
}

TEST_F(Keys, ATurnTakesTheCarsUpAxisInSinglePrecision) {
    // A tilted car (nothing in the program tilts one, but nothing forbids it): its up axis holds
    // doubles that a float cannot.
    Car& car = *myWorld.car;
    car.rotate(1, 2, 3, 40);
    const float up[3] = {static_cast<float>(car.MC.mat[0][1]), static_cast<float>(car.MC.mat[1][1]),
                         static_cast<float>(car.MC.mat[2][1])};
    ASSERT_NE(static_cast<double>(up[0]), car.MC.mat[0][1]) << "the fixture must show the rounding";
    Car expected, unrounded;
    expected.MC = unrounded.MC = car.MC;
    expected.rotate(up[0], up[1], up[2], 0.7);
    unrounded.rotate(car.MC.mat[0][1], car.MC.mat[1][1], car.MC.mat[2][1], 0.7);
    ASSERT_FALSE(sameMatrix(expected.MC, unrounded.MC)) << "the fixture must show the rounding";
    expected.translate(0.1 * expected.MC.mat[0][0], 0.1 * expected.MC.mat[1][0], 0.1 * expected.MC.mat[2][0]);

    dkey(GLUT_KEY_LEFT, 0, 0);

    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 4; col++)
            EXPECT_EQ(car.MC.mat[row][col], expected.MC.mat[row][col]) << "entry " << row << ", " << col;
}

TEST_F(Keys, UpThenDownReturnsTheCar) {
    Car& car = *myWorld.car;
    car.rotate(0, 1, 0, 37);
    car.translate(12.3, 0, -45.6);
    const Vec3 start = position(car);
    for (int i = 0; i < 25; i++)
        dkey(GLUT_KEY_UP, 0, 0);
    EXPECT_FALSE(near3(position(car), start, 1));
    for (int i = 0; i < 25; i++)
        dkey(GLUT_KEY_DOWN, 0, 0);
    EXPECT_TRUE(near3(position(car), start, 1e-12));
}

TEST_F(Keys, FollowFromTheStartWithANonArrowKey) {
    key('f', 0, 0);
    dkey(GLUT_KEY_F1, 0, 0);
    EXPECT_TRUE(sameMatrix(myWorld.car->MC, Matrix()));
    EXPECT_EQ(lookAt(), (Vec3{1, 1, 1}));
    EXPECT_EQ(eye(), (Vec3{-4, 1, 1}));
}

struct CameraCase {
    int lockon, follow;
    bool aims, rides;
};

const CameraCase kCameraCases[] = {
    {0, 0, false, false},
    {1, 0, true, false},
    {1, 1, true, true},
    {0, 1, false, false},  // follow alone does nothing while lock-on is off
};

TEST_F(Keys, SpecialKeysAimAndPlaceTheCameraByTheFlags) {
    for (const CameraCase& c : kCameraCases) {
        SCOPED_TRACE("lockon " + std::to_string(c.lockon) + ", follow " + std::to_string(c.follow));
        restoreStartState();
        Car& car = *myWorld.car;
        car.rotate(0, 1, 0, 120);
        car.translate(-7, 0, 2);
        lockon = c.lockon;
        follow = c.follow;
        const Matrix rigBefore = myWorld.rig->MC;

        dkey(GLUT_KEY_RIGHT, 0, 0);

        const std::array<float, 3> sight = car.sightPoint();
        const Vec3 aimed = {sight[0], sight[1], sight[2]};
        EXPECT_EQ(lookAt(), (c.aims ? aimed : Vec3{0, 0, 0}));
        if (c.rides) {
            // The eye sits five units behind the look-at point, along the car's heading.
            const Vec3 h = heading(car);
            EXPECT_TRUE(near3(eye(), {aimed[0] - 5 * h[0], aimed[1] - 5 * h[1], aimed[2] - 5 * h[2]}, 5e-6));
            const Matrix& rig = myWorld.rig->MC;
            for (int row = 0; row < 3; row++)
                for (int col = 0; col < 3; col++)
                    EXPECT_EQ(rig.mat[row][col], car.MC.mat[row][col]);
            EXPECT_TRUE(near3(position(*myWorld.rig),
                              {car.MC.mat[0][3] - 5 * h[0], car.MC.mat[1][3] - 5 * h[1], car.MC.mat[2][3] - 5 * h[2]},
                              1e-12));
        } else {
            EXPECT_EQ(eye(), (Vec3{3, 1, 7}));
            EXPECT_TRUE(sameMatrix(myWorld.rig->MC, rigBefore));
        }
        EXPECT_TRUE(askedForAFrame());
    }
}

TEST_F(Keys, TheFollowingCameraKeepsItsPlaceRelativeToTheCar) {
    key('f', 0, 0);
    const int path[] = {GLUT_KEY_UP, GLUT_KEY_LEFT, GLUT_KEY_LEFT, GLUT_KEY_UP, GLUT_KEY_RIGHT, GLUT_KEY_DOWN};
    for (int step = 0; step < 300; step++) {
        dkey(path[step % 6], 0, 0);
        // In the car's frame the eye stays at (-4, 1, 1) and the look-at point at (1, 1, 1).
        const Matrix& m = myWorld.car->MC;
        Vec3 local;
        for (int axis = 0; axis < 3; axis++)
            local[axis] = (xeye - m.mat[0][3]) * m.mat[0][axis] + (yeye - m.mat[1][3]) * m.mat[1][axis] +
                          (zeye - m.mat[2][3]) * m.mat[2][axis];
        ASSERT_TRUE(near3(local, {-4, 1, 1}, 1e-4)) << "after key " << step;
    }
}

}  // namespace
