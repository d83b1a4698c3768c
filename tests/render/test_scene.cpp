// Frames drawn by display() and probed where our own projection of the scene's geometry puts the
// sky, the ground, the walls, the gaps of the arena and the faces and wheels of the car.
#include <GL/freeglut.h>
#include <unistd.h>

#include <vector>

#include "scene_probe.h"
#include "velk.h"

namespace {

struct Probe {
    Vec3 point;
    Colour surface;  // before the fog
    const char* what;
};

struct Shot {
    const char* name;
    View view;
    std::vector<Probe> probes;
};

void expectShot(const Shot& shot) {
    SCOPED_TRACE(shot.name);
    for (const Probe& probe : shot.probes)
        EXPECT_SURFACE(shot.view, probe.point, probe.surface, probe.what);
}

View looking(Vec3 eye, Vec3 ref, double fovy = 40) {
    View v;
    v.eye = eye;
    v.ref = ref;
    v.fovy = fovy;
    return v;
}

Probe grass(Vec3 p, const char* what) { return {p, grassAt(p), what}; }
Probe wall(Vec3 p, const char* what) { return {p, wallAt(p), what}; }

// Every plain face of the car shows the one texel at (0.55, 0.452) times the body colour.
const Colour kBody = times(kBodyColour, kBodyTexel.colour());

using SceneFrame = SceneTest;

// What we read must be the frame just drawn and not an older one: a red clear colour shows in the
// sky of one frame and is gone from the next.
TEST_F(SceneFrame, ReadsBackTheFrameJustDrawn) {
    const View start;
    const Vec3 sky{-60, 20, -140};
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(1, 0, 0, 1);
    drawFrame(start);
    EXPECT_PIXEL(start, sky, (Colour{1, 0, 0}), "the sky is the clear colour, red for this frame");
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    drawFrame(start);
    EXPECT_PIXEL(start, sky, kFogColour, "the sky is the clear colour init set, the fog colour");
}

// The back buffer holds the frame whether or not it was ever shown: the window itself must show
// it once display() returns. These tests run one at a time, so no other window covers ours.
TEST_F(SceneFrame, TheWindowShowsTheFrameOnceDisplayReturns) {
    ASSERT_TRUE(waitUntilWindowShown()) << "the window never came up";
    const View start;
    drawFrame(start);
    const std::vector<Probe> probes = {
        {{-60, 20, -140}, kFogColour, "the sky"},
        {{0, 0, 0.5}, kBody, "the car's right side"},
        grass(groundPoint(25, 46, 0, 0), "grass right of the car"),
    };
    for (const Probe& probe : probes) {
        const Projected at = project(start, probe.point);
        Colour shown;
        ASSERT_TRUE(readWindowPixel(static_cast<int>(at.winX), static_cast<int>(at.winY), &shown));
        const Colour want = fogged(probe.surface, at.depth);
        EXPECT_NEAR(shown.r, want.r, 0.02) << probe.what << " on the screen";
        EXPECT_NEAR(shown.g, want.g, 0.02) << probe.what << " on the screen";
        EXPECT_NEAR(shown.b, want.b, 0.02) << probe.what << " on the screen";
    }
}

// The start state as it is, without touching the view globals: the camera at (3, 1, 7) looks at the
// car at the origin with a 40 degree field of view. The ground probes cover all four quarters of
// the grass tile, so a tile mapped turned or mirrored, or rows of the bitmap read in the wrong
// order or without their padding, shows a wrong quarter somewhere.
TEST_F(SceneFrame, FirstFrameShowsTheCarOnTheGrassUnderTheSky) {
    display();
    expectShot({"start camera",
                View(),
                {
                    {{-60, 20, -140}, kFogColour, "sky above the far walls: the clear colour"},
                    {{-80, 15, -120}, kFogColour, "sky to the left: the clear colour"},
                    grass(groundPoint(25, 46, 0, 0), "grass right of the car, quarter s < 0.5, t < 0.5"),
                    grass(groundPoint(25, 46, 0, 1), "grass right of the car, quarter s < 0.5, t > 0.5"),
                    grass(groundPoint(24, 47, 1, 0), "grass left of the car, quarter s > 0.5, t < 0.5"),
                    grass(groundPoint(24, 47, 1, 1), "grass left of the car, quarter s > 0.5, t > 0.5"),
                    grass(groundPoint(23, 44, 0, 1), "grass 18 units away"),
                    {{0, 0, 0.5}, kBody, "the car's right side, a plain face"},
                    {{0.8, 0.25, 0}, kBody, "the bonnet, a plain face"},
                    {{-0.15, 0.6, 0}, kBody, "the roof, a plain face"},
                    {{-0.075, 0.425, 0.4}, kCabin[0].colour(), "the cabin's right wall: the cabin patch at s 0.686"},
                    {{-0.42, 0.3025, 0.47}, kCabin[1].colour(), "the cabin's right wall near its rear: s 0.896"},
                    {{0.4, 0.425, 0}, kCabin[0].colour(), "the cabin's front: the cabin patch at s 0.688"},
                    {{1, 0, 0.225}, kBumperRight.colour(), "the front's right half: the bumper patch, s < 0.725"},
                    {{1, 0, -0.225}, kBumperLeft.colour(), "the front's left half: the bumper patch, s > 0.725"},
                    {{0.875, 0, 0.425}, kFrontCorner[1].colour(), "the front-right corner: the headlight patch at s 0.519"},
                    {{0.6, -0.25, 0.5}, kWheelColour, "front right wheel (3) at its centre"},
                    {{-0.6, -0.25, 0.5}, kWheelColour, "rear right wheel (2) at its centre"},
                    {{0.6, -0.37, 0.5}, kWheelColour, "front right wheel 0.12 below its centre, under the body"},
                    {{-0.6, -0.37, 0.5}, kWheelColour, "rear right wheel 0.12 below its centre, under the body"},
                }});
}

// The car from its other sides: the front with the bumper patch faces +x, wheel 1 sits at
// (0.6, -0.25, -0.5), and the rear corners carry the tail-light patch.
TEST_F(SceneFrame, CarFromTheLeftAndFromBehind) {
    const std::vector<Shot> shots = {
        {"front left",
         looking({3, 1, -7}, {0, 0, 0}),
         {
             {{0, 0, -0.5}, kBody, "the car's left side, a plain face"},
             {{-0.075, 0.425, -0.4}, kCabin[0].colour(), "the cabin's left wall: the cabin patch at s 0.686"},
             {{1, 0, -0.225}, kBumperLeft.colour(), "the front's left half, now right in the picture"},
             {{1, 0, 0.225}, kBumperRight.colour(), "the front's right half, now left in the picture"},
             {{0.875, 0, -0.425}, kFrontCorner[0].colour(), "the front-left corner: the headlight patch at s 0.481"},
             {{0.6, -0.25, -0.5}, kWheelColour, "front left wheel (1) at its centre"},
             {{-0.6, -0.25, -0.5}, kWheelColour, "rear left wheel (0) at its centre"},
         }},
        {"rear right",
         looking({-4, 1, 4}, {0, 0, 0}),
         {
             {{-1, 0, 0}, kBody, "the rear, a plain face"},
             {{-0.8, 0.25, 0}, kBody, "the rear deck, a plain face"},
             {{-0.55, 0.425, 0}, kCabin[0].colour(), "the cabin's rear wall: the cabin patch at s 0.688"},
             // The centre of the face's first triangle, whose texture coordinates average to
             // (0.517, 0.384): inside the tail-light region even with the pairs twisted.
             {{-0.9667, -0.0833, 0.3333}, kRearCorner[1].colour(), "the rear-right corner: the tail-light patch"},
             {{0, 0, 0.5}, kBody, "the car's right side, a plain face"},
             {{-0.6, -0.25, 0.5}, kWheelColour, "rear right wheel (2) at its centre"},
         }},
        {"rear left",
         looking({-4, 1, -4}, {0, 0, 0}),
         {
             // The centre of the first triangle again, at (0.483, 0.385) on the sheet: the other
             // half of the tail-light region.
             {{-0.8333, -0.0833, -0.4167}, kRearCorner[0].colour(), "the rear-left corner: the tail-light patch"},
         }},
    };
    for (const Shot& shot : shots) {
        drawFrame(shot.view);
        expectShot(shot);
    }
}

// Two patch corners lie off the sheet's tenths: the bumper's top left one at s = 0.81, the rear-left
// corner's lower side one at t = 0.354. Close up, a point near each shows the texel that only that
// odd coordinate brings there: the bumper's last column, and the tail lights' second row where the
// bottom one would be.
TEST_F(SceneFrame, PatchCornersOffTheTenthsReachTheirOwnTexels) {
    // Each point is given by its weights in a triangle of the face and the sheet coordinates they make.
    const std::vector<Shot> shots = {
        {"close up at the bumper's top left corner",
         looking({3, 0.215, -0.249}, {1, 0.215, -0.249}, 10),
         {
             // 0.07, 0.03 and 0.9 of vertices 2, 11 and 10: (0.8045, 0.686), column 80.
             {{1, 0.215, -0.249}, kBumperEdge.colour(), "the bumper's last column"},
         }},
        {"close up at the foot of the rear-left corner",
         looking({-2.5, 0.76, -1.14}, {-0.87784, -0.2098, -0.4951}, 10),
         {
             // 0.0196, 0.9 and 0.0804 of vertices 7, 0 and 8: (0.54, 0.3618), row 36.
             {{-0.87784, -0.2098, -0.4951}, kRearCorner[1].colour(), "the tail lights above their bottom row"},
         }},
    };
    for (const Shot& shot : shots) {
        drawFrame(shot.view);
        expectShot(shot);
    }
}

// Ground and walls where the arena's layout puts them, seen from inside, from below and from
// outside: the strips without ground at the foot of the walls x = -100 and z = -160, the two open
// corners, the underside of the ground and the outer faces of the walls, all textured.
TEST_F(SceneFrame, ArenaGroundWallsAndGaps) {
    const std::vector<Shot> shots = {
        {"down at the foot of the wall x = -100",
         looking({-90, 2, -50}, {-100, -0.5, -50}),
         {
             {{-98, -0.5, -50.35}, kFogColour, "the 4-unit strip without ground: the clear colour below"},
             grass(groundPoint(1, 32, 0, 0), "the first tile column, x from -96"),
             grass(groundPoint(1, 32, 0, 1), "the first tile column, x from -96"),
             wall(wallPoint(kLeft, 32, 0, 0), "left wall, foot"),
             wall(wallPoint(kLeft, 32, 1, 1), "left wall, middle"),
             wall(wallPoint(kLeft, 32, 2, 0), "left wall, top"),
             wall(wallPoint(kLeft, 32, 2, 1), "left wall, top"),
         }},
        {"down at the foot of the wall z = -160",
         looking({10, 2, -150}, {10, -0.5, -160}),
         {
             {{10, -0.5, -158.3}, kFogColour, "the 3.4-unit strip without ground: the clear colour below"},
             grass(groundPoint(27, 1, 0, 0), "the first tile row, z from -156.6"),
             grass(groundPoint(27, 1, 1, 1), "the first tile row, z from -156.6"),
             wall(wallPoint(kBack, 27, 0, 1), "back wall, foot"),
             wall(wallPoint(kBack, 27, 1, 0), "back wall, middle"),
             wall(wallPoint(kBack, 27, 2, 1), "back wall, top"),
         }},
        {"into the open corner (-100, -160)",
         looking({-80, 0.25, -140}, {-98, 0.25, -158.3}),
         {
             {{-98, 0.25, -158.3}, kFogColour, "the gap between the walls: the clear colour"},
             wall(wallPoint(kBack, 1, 0, 0), "back wall, first segment"),
             wall(wallPoint(kBack, 1, 1, 1), "back wall, first segment"),
             wall(wallPoint(kLeft, 1, 2, 0), "left wall, first segment"),
             wall(wallPoint(kLeft, 1, 1, 1), "left wall, first segment"),
         }},
        {"into the open corner (100, 10)",
         looking({80, 0.25, -10}, {98, 0.25, 8.3}),
         {
             {{98, 0.25, 8.3}, kFogColour, "the gap between the walls: the clear colour"},
             wall(wallPoint(kFront, 1, 0, 1), "front wall, first segment, starting at x = 96"),
             wall(wallPoint(kFront, 1, 2, 0), "front wall, first segment, starting at x = 96"),
             wall(wallPoint(kRight, 1, 1, 0), "right wall, first segment, starting at z = 6.6"),
             wall(wallPoint(kRight, 1, 2, 1), "right wall, first segment, starting at z = 6.6"),
         }},
        {"down into the corner (100, 10), where the ground reaches the walls' lines",
         looking({90, 3, 0}, {98, -0.5, 8.3}),
         {
             {{98, 0.25, 9.9}, kFogColour, "the gap in the walls above the last tile: the clear colour"},
             grass(groundPoint(49, 49, 0, 0), "the last tile, x to 100, z to 10"),
             grass(groundPoint(49, 49, 0, 1), "the last tile, x to 100, z to 10"),
             grass(groundPoint(49, 49, 1, 0), "the last tile, x to 100, z to 10"),
             grass(groundPoint(49, 49, 1, 1), "the last tile, x to 100, z to 10"),
             grass(groundPoint(48, 49, 1, 1), "the last tile row"),
             grass(groundPoint(49, 48, 1, 1), "the last tile column"),
             wall(wallPoint(kFront, 1, 1, 0), "front wall, first segment"),
         }},
        {"up from below the ground",
         looking({0, -3, -40}, {0, -0.5, -52}),
         {
             grass(groundPoint(24, 31, 1, 0), "the grass's underside"),
             grass(groundPoint(24, 32, 1, 1), "the grass's underside"),
             grass(groundPoint(25, 31, 0, 1), "the grass's underside"),
             grass(groundPoint(25, 32, 1, 0), "the grass's underside"),
         }},
        {"at the right wall from outside",
         looking({130, 0.25, -50}, {100, 0.25, -50}),
         {
             wall(wallPoint(kRight, 17, 0, 0), "the right wall's outer face"),
             wall(wallPoint(kRight, 17, 1, 1), "the right wall's outer face"),
             wall(wallPoint(kRight, 17, 2, 0), "the right wall's outer face"),
         }},
        {"at the back wall from outside",
         looking({0, 0.25, -190}, {0, 0.25, -160}),
         {
             wall(wallPoint(kBack, 25, 0, 1), "the back wall's outer face"),
             wall(wallPoint(kBack, 25, 1, 0), "the back wall's outer face"),
             wall(wallPoint(kBack, 25, 2, 1), "the back wall's outer face"),
         }},
    };
    for (const Shot& shot : shots) {
        drawFrame(shot.view);
        expectShot(shot);
    }
}

// The fog: exp2 with density 0.011 towards the clear colour, by the distance from the eye. A narrow
// field of view magnifies walls 64 and 100 units away (fog factors 0.61 and 0.30) and the back wall
// 160 units away, where 4.5 % of a surface's own colour is left: a black wall there must come out
// within 5 % of the fog colour.
TEST_F(SceneFrame, DistantSurfacesFadeIntoTheFog) {
    const std::vector<Shot> shots = {
        {"the left wall 64 units away",
         looking({-36, 0.25, -50.35}, {-100, 0.25, -50.35}, 10),
         {
             wall(wallPoint(kLeft, 32, 0, 0), "left wall, fog factor 0.61"),
             wall(wallPoint(kLeft, 32, 2, 0), "left wall, fog factor 0.61"),
             wall(wallPoint(kLeft, 32, 1, 1), "left wall, fog factor 0.61"),
         }},
        {"the right wall 100 units away",
         looking({0, 0.25, -48.65}, {100, 0.25, -48.65}, 10),
         {
             wall(wallPoint(kRight, 17, 0, 0), "right wall, fog factor 0.30"),
             wall(wallPoint(kRight, 17, 1, 1), "right wall, fog factor 0.30"),
         }},
    };
    for (const Shot& shot : shots) {
        drawFrame(shot.view);
        expectShot(shot);
    }

    writeSolidBmp("Wall.bmp", {0, 0, 0});
    const View far = looking({0, 0.25, 0}, {0, 0.25, -160}, 10);
    drawFrame(far);
    const Vec3 wallMiddle = wallPoint(kBack, 25, 1, 0);
    EXPECT_SURFACE(far, wallMiddle, (Colour{0, 0, 0}), "the black back wall 160 units away");
    const Projected at = project(far, wallMiddle);
    const Colour got = readPixel(static_cast<int>(at.winX), static_cast<int>(at.winY));
    EXPECT_GT(got.b, 0.95) << "less than 5 % of the black wall may remain in the blue channel";
    EXPECT_LT(got.b, 0.99) << "yet the wall is not fogged away entirely";
}

// The projection keeps aspect 1.0 while GLUT's default reshape makes the viewport follow the
// window: at 1600 x 800 everything lands twice as far from the left edge as our projection with an
// 800-wide square would put it.
TEST_F(SceneFrame, WideWindowStretchesThePicture) {
    struct WindowSize {
        static void set(int w, int h) {
            glutReshapeWindow(w, h);
            GLint viewport[4] = {0, 0, 0, 0};
            // The resize goes to the X server and comes back as an event; give it up to 5 s.
            for (int i = 0; i < 2500 && (viewport[2] != w || viewport[3] != h); i++) {
                glutMainLoopEvent();
                glGetIntegerv(GL_VIEWPORT, viewport);
                if (viewport[2] != w || viewport[3] != h)
                    usleep(2000);
            }
            ASSERT_EQ(viewport[2], w);
            ASSERT_EQ(viewport[3], h);
            // Mesa's software rasteriser takes up the window's new size at the next buffer swap, so
            // the frame after a resize is still drawn at the old size.
            display();
        }
        ~WindowSize() { set(800, 800); }
    } restore;
    WindowSize::set(1600, 800);
    View wide;
    wide.width = 1600;
    drawFrame(wide);
    expectShot({"start camera in a 1600 x 800 window",
                wide,
                {
                    {{-80, 15, -120}, kFogColour, "sky to the left"},
                    grass(groundPoint(25, 46, 0, 0), "grass right of the car"),
                    grass(groundPoint(24, 47, 1, 0), "grass left of the car"),
                    grass(groundPoint(24, 47, 1, 1), "grass left of the car"),
                    {{0, 0, 0.5}, kBody, "the car's right side"},
                    {{1, 0, 0.225}, kBumperRight.colour(), "the front's right half"},
                    {{-0.6, -0.25, 0.5}, kWheelColour, "rear right wheel"},
                }});
}

}  // namespace
