// Left-button drags in the start mode and in the nine view manipulations.
#include <cmath>
#include <string>

#include "test_input_fixture.h"

namespace {

using namespace input_test;

// Feeds presses, motions and releases straight to the mouse callbacks and checks the rig, the
// camera values and the drag state. A press stores its x in xBegin and sets moving; while that
// lasts, each motion event makes one step of fixed size, whose sign depends on the pointer's side
// of xBegin. VCTransMenu selects what the step changes: entries 1 to 6 turn or shift the rig, 7 to
// 9 change dnear, dfar or vangle. In view mode the eye is then taken from the rig's sight point.
// Rotations move xBegin along with the pointer, while the other manipulations keep the press
// point.
const double kPi = 3.14159265358979323846;

// The rig's sight point at start, (4, 2, 8), turned about a world axis through the origin.
Vec3 turnedSight(int axis, double degrees) {
    // With 90 degrees, axis 0 takes (4, 2, 8) to (4, -8, 2), axis 1 to (8, 2, -4) and axis 2 to
    // (-2, 4, 8).
    const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    const double x = 4, y = 2, z = 8;
    switch (axis) {
    case 0:
        return {x, y * c - z * s, y * s + z * c};
    case 1:
        return {x * c + z * s, y, -x * s + z * c};
    default:
        return {x * c - y * s, x * s + y * c, z};
    }
}

class Drag : public Input {
protected:
    void choose(int entry) { VCTransMenu(entry); }
    // The height is fixed because only x enters the drag state.
    void press(int x) { mouseAction(GLUT_LEFT_BUTTON, GLUT_DOWN, x, 250); }
    void release(int x) { mouseAction(GLUT_LEFT_BUTTON, GLUT_UP, x, 250); }
};

TEST_F(Drag, PressAndReleaseOfTheLeftButtonOnlySetTheDragState) {
    const Snapshot start = Snapshot::take();
    press(123);
    EXPECT_EQ(moving, 1);
    EXPECT_EQ(xBegin, 123);
    release(456);
    EXPECT_EQ(moving, 0);
    EXPECT_EQ(xBegin, 123);
    // Other buttons do nothing at all.
    for (int button : {GLUT_MIDDLE_BUTTON, GLUT_RIGHT_BUTTON, 3, 4})
        for (int state : {GLUT_DOWN, GLUT_UP})
            mouseAction(button, state, 999, 0);
    EXPECT_EQ(moving, 0);
    EXPECT_EQ(xBegin, 123);
    Snapshot end = Snapshot::take();
    end.modes[3] = start.modes[3];  // the anchor of the press stays
    EXPECT_TRUE(end.same(start));
    EXPECT_FALSE(askedForAFrame()) << "a press or release asks for no frame";
}

// The distance moved does not matter: x = 99 and x = 0 both give one step, 0.5 degrees or 0.02. A
// pointer level with the anchor counts as right for rotations (-0.5 degrees) but as left for the
// rest (-0.02).
struct StepCase {
    const char* name;
    int entry;
    int x;  // of the one motion event, after a press at 100
    Vec3 eye;
    float dnear, dfar, vangle;
    // The event's own x for rotations, still 100 for the others.
    int xBeginAfter;
};

const StepCase kStepCases[] = {
    {"rotate x, left", 1, 90, turnedSight(0, 0.5), 1, 1000, 40, 90},
    {"rotate x, right", 1, 130, turnedSight(0, -0.5), 1, 1000, 40, 130},
    {"rotate x, straight up", 1, 100, turnedSight(0, -0.5), 1, 1000, 40, 100},
    {"rotate y, left", 2, 99, turnedSight(1, 0.5), 1, 1000, 40, 99},
    {"rotate y, right", 2, 101, turnedSight(1, -0.5), 1, 1000, 40, 101},
    {"rotate z, left", 3, 0, turnedSight(2, 0.5), 1, 1000, 40, 0},
    {"rotate z, right", 3, 700, turnedSight(2, -0.5), 1, 1000, 40, 700},
    {"translate x, right", 4, 101, {4.02, 2, 8}, 1, 1000, 40, 100},
    {"translate x, at the press point", 4, 100, {3.98, 2, 8}, 1, 1000, 40, 100},
    {"translate y, right", 5, 150, {4, 2.02, 8}, 1, 1000, 40, 100},
    {"translate y, left", 5, 50, {4, 1.98, 8}, 1, 1000, 40, 100},
    {"translate z, right", 6, 101, {4, 2, 8.02}, 1, 1000, 40, 100},
    {"translate z, left", 6, 99, {4, 2, 7.98}, 1, 1000, 40, 100},
    {"near, right", 7, 101, {4, 2, 8}, 1.02f, 1000, 40, 100},
    {"near, left", 7, 99, {4, 2, 8}, 0.98f, 1000, 40, 100},
    {"far, right", 8, 101, {4, 2, 8}, 1, 1000.02f, 40, 100},
    {"far, at the press point", 8, 100, {4, 2, 8}, 1, 999.98f, 40, 100},
    {"angle, right", 9, 101, {4, 2, 8}, 1, 1000, 40.02f, 100},
    {"angle, left", 9, 99, {4, 2, 8}, 1, 1000, 39.98f, 100},
};

TEST_F(Drag, OneMotionEventAppliesOneStepOfTheChosenManipulation) {
    for (const StepCase& c : kStepCases) {
        SCOPED_TRACE(c.name);
        restoreStartState();
        choose(c.entry);
        press(100);
        askedForAFrame();  // the menu asked for one; the motion must ask on its own
        mouseMotion(c.x, 777);
        // The eye is held in floats, which cannot hold values such as 4.02 exactly, hence the
        // tolerance.
        EXPECT_TRUE(near3(eye(), c.eye, 1e-5));
        EXPECT_EQ(dnear, c.dnear);
        EXPECT_EQ(dfar, c.dfar);
        EXPECT_EQ(vangle, c.vangle);
        EXPECT_EQ(xBegin, c.xBeginAfter);
        EXPECT_EQ(lookAt(), (Vec3{0, 0, 0})) << "an unlocked camera keeps its look-at point";
        EXPECT_TRUE(sameMatrix(myWorld.car->MC, Matrix()));
        EXPECT_TRUE(askedForAFrame());
    }
}

// The three translations move the rig along the arena's axes however it is turned.
TEST_F(Drag, TranslationsFollowTheArenasAxesAfterATurn) {
    for (int entry : {4, 5, 6}) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        restoreStartState();
        choose(2);  // " Rotate y ", 90 degrees
        press(1000);
        // 180 events of 0.5 degrees. Each lies left of the one before, which a rotation has made
        // the new anchor, so they all turn the same way.
        for (int x = 999; x >= 820; x--)
            mouseMotion(x, 0);
        choose(1);  // " Rotate x ", 90 degrees more, so that no axis of the rig lies along the arena's
        press(1000);
        for (int x = 999; x >= 820; x--)
            mouseMotion(x, 0);
        const Vec3 before = position(*myWorld.rig);
        choose(entry);
        // A new press is needed: the rotation left the anchor at 820, and 101 would then count as
        // a move to the left.
        press(100);
        mouseMotion(101, 0);
        const int axis = entry - 4;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(position(*myWorld.rig)[i], before[i] + (i == axis ? 0.02 : 0)) << "coordinate " << i;
        const std::array<float, 3> sight = myWorld.rig->sightPoint();
        EXPECT_EQ(eye(), (Vec3{sight[0], sight[1], sight[2]}));
    }
}

TEST_F(Drag, TheFirstViewModeEventPutsTheEyeExactlyAtTheRigsSightPoint) {
    choose(7);  // " Clipping Near ": the rig does not move
    press(100);
    // The rig stands at (3, 1, 7), where the eye also starts, and its sight point is one unit
    // further on each axis. So the eye jumps to (4, 2, 8) although this event only lowers dnear.
    mouseMotion(100, 0);
    EXPECT_EQ(eye(), (Vec3{4, 2, 8}));
}

TEST_F(Drag, TranslationsCompareWithThePressPointWholeDrag) {
    choose(4);
    press(100);
    for (int x = 101; x <= 110; x++)
        mouseMotion(x, 0);
    // Ten events right of 100 add 0.2 to the starting 3.
    EXPECT_NEAR(position(*myWorld.rig)[0], 3.2, 1e-12);
    for (int x = 109; x >= 101; x--)
        mouseMotion(x, 0);
    // Moving back still adds, as 109 to 101 all lie right of the press point: nine steps, 0.18
    // more.
    EXPECT_NEAR(position(*myWorld.rig)[0], 3.38, 1e-12);
    for (int x : {100, 60, 100})
        mouseMotion(x, 0);
    // 100, 60 and 100 each count as left, so three steps take off 0.06.
    EXPECT_NEAR(position(*myWorld.rig)[0], 3.32, 1e-12);
    EXPECT_EQ(xBegin, 100);
    EXPECT_EQ(position(*myWorld.rig)[1], 1.0);
    EXPECT_EQ(position(*myWorld.rig)[2], 7.0);
}

TEST_F(Drag, RotationsFollowTheLatestHorizontalMovement) {
    choose(1);
    press(100);
    // Left, left, right, no movement, left: +1 +1 -1 -1 +1 steps, net one step of +0.5 degrees.
    for (int x : {90, 80, 85, 85, 60})
        mouseMotion(x, 0);
    // Measured from the press at 100, all five events would count as left and turn the rig by 2.5
    // degrees instead.
    EXPECT_EQ(xBegin, 60);
    EXPECT_TRUE(near3(eye(), turnedSight(0, 0.5), 1e-5));
}

TEST_F(Drag, RepeatedTurnsCircleTheSameLineThroughTheOrigin) {
    for (int entry : {1, 2, 3}) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        restoreStartState();
        choose(entry);
        press(1000);
        for (int i = 1; i <= 180; i++)
            mouseMotion(1000 - i, 0);
        // Turning about one of the rig's own axes leaves that axis where it is, so from the
        // unturned start it stays along the world axis that turnedSight uses.
        EXPECT_TRUE(near3(eye(), turnedSight(entry - 1, 90), 1e-4));
        for (int i = 181; i <= 720; i++)
            mouseMotion(1000 - i, 0);
        EXPECT_TRUE(near3(eye(), {4, 2, 8}, 1e-4)) << "720 steps make a full turn";
        EXPECT_TRUE(near3(position(*myWorld.rig), {3, 1, 7}, 1e-4));
    }
}

TEST_F(Drag, TurnsTakeTheRigsAxisInSinglePrecision) {
    for (int entry : {1, 2, 3}) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        restoreStartState();
        // A tilted rig: its axis columns hold doubles that a float cannot.
        myWorld.rig->rotate(1, 2, 3, 49);
        const int col = entry - 1;
        const Matrix& m = myWorld.rig->MC;
        const float axis[3] = {static_cast<float>(m.mat[0][col]), static_cast<float>(m.mat[1][col]),
                               static_cast<float>(m.mat[2][col])};
        ASSERT_NE(static_cast<double>(axis[0]), m.mat[0][col]) << "the fixture must show the rounding";
        // Both turns are made on copies, so the rig itself is still unturned when the drag below
        // acts on it.
        Sphere rounded = *myWorld.rig, exact = *myWorld.rig;
        rounded.rotate(axis[0], axis[1], axis[2], 0.5);
        exact.rotate(m.mat[0][col], m.mat[1][col], m.mat[2][col], 0.5);
        // If both ways gave the same matrix, the final comparison could not tell which one the
        // drag uses.
        ASSERT_FALSE(sameMatrix(rounded.MC, exact.MC));

        choose(entry);
        press(100);
        mouseMotion(50, 0);
        EXPECT_TRUE(sameMatrix(myWorld.rig->MC, rounded.MC));
    }
}

TEST_F(Drag, NearPlanePassesZeroUnclamped) {
    choose(7);
    press(100);
    for (int i = 0; i < 50; i++)
        mouseMotion(100 - i, 0);
    // The first event is level with the press point and counts as left like the other 49, so 50
    // steps of 0.02 use up the starting 1.
    EXPECT_NEAR(dnear, 0, 1e-5);
    for (int i = 0; i < 10; i++)
        mouseMotion(100, 0);
    EXPECT_NEAR(dnear, -0.2, 1e-5);
}

TEST_F(Drag, StartModeMovesNothingButTheAnchor) {
    const Snapshot start = Snapshot::take();
    press(100);
    mouseMotion(300, 40);
    // In the start mode the anchor follows the pointer, as it does for rotations.
    EXPECT_EQ(xBegin, 300);
    Snapshot now = Snapshot::take();
    now.modes[2] = start.modes[2];
    now.modes[3] = start.modes[3];
    EXPECT_TRUE(now.same(start));
    EXPECT_TRUE(askedForAFrame());
}

TEST_F(Drag, ALockedCameraIsAimedAtTheCarInEitherMode) {
    // 0 stands for making no choice, which leaves the start mode on; 4 and 1 cover a translation
    // and a rotation in view mode.
    for (int entry : {0, 4, 1}) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        restoreStartState();
        if (entry)
            choose(entry);
        Car& car = *myWorld.car;
        car.rotate(0, 1, 0, -60);
        car.translate(-3, 0, -9);
        // This entry sets lock-on without touching the mode, so the manipulation chosen above
        // stays selected.
        VCTransMenu(10);  // " Follow Car "
        press(100);
        askedForAFrame();
        mouseMotion(90, 0);
        const std::array<float, 3> sight = car.sightPoint();
        EXPECT_EQ(lookAt(), (Vec3{sight[0], sight[1], sight[2]}));
        EXPECT_TRUE(askedForAFrame());
    }
}

TEST_F(Drag, MotionWithoutTheLeftButtonDownDoesNothing) {
    choose(4);
    // Lock-on and the shifted car make a wrongly accepted motion visible twice: the rig would move
    // and the look-at point would jump to the car.
    lockon = 1;
    myWorld.car->translate(5, 0, 5);
    struct Case {
        const char* name;
        void (*before)();
    };
    // The cases run in order with no restore between them, so "never pressed" has to be first.
    const Case cases[] = {
        {"never pressed", [] {}},
        {"after release",
         [] {
             mouseAction(GLUT_LEFT_BUTTON, GLUT_DOWN, 100, 0);
             mouseAction(GLUT_LEFT_BUTTON, GLUT_UP, 100, 0);
         }},
        {"middle button held", [] { mouseAction(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 100, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // Drops any request still pending, such as the one from choosing the entry, so that the
        // check below sees only the motions.
        askedForAFrame();
        const Snapshot before = Snapshot::take();
        for (int x : {0, 150, 300})
            mouseMotion(x, 0);
        EXPECT_TRUE(before.same(Snapshot::take()));
        EXPECT_FALSE(askedForAFrame());
    }
}

}  // namespace
