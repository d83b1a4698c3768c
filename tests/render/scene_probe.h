#pragma once
// What the render tests share: bitmaps written on the spot, a camera projected in double on our own
// (no GL, no GLU), pixels read back from the frame display() just drew, and a fixture that runs every
// test in a fresh working directory with the program's view restored afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <string>

struct Vec3 {
    double x, y, z;
};

// Colours in 0..1.
struct Colour {
    double r, g, b;
};

// A texel as it goes into a bitmap.
struct Texel {
    unsigned char r, g, b;
    Colour colour() const { return {r / 255.0, g / 255.0, b / 255.0}; }
};

// An uncompressed 24-bit bitmap, bottom row first as the format stores it. texel(col, row) gives the
// picture, row 0 being the bottom row, which a texture shows at t = 0.
void writeBmp(const std::string& path, int width, int height,
              const std::function<Texel(int col, int row)>& texel);
void writeSolidBmp(const std::string& path, Texel texel);

// A camera as the frame sets it up: gluPerspective with aspect 1.0 whatever the window, gluLookAt
// with up (0, 1, 0), and the viewport covering the window.
struct View {
    Vec3 eye{3, 1, 7};
    Vec3 ref{0, 0, 0};
    double fovy = 40, zNear = 1, zFar = 1000;
    int width = 800, height = 800;
};

struct Projected {
    double winX, winY;  // window coordinates, origin at the bottom left as glReadPixels counts
    double depth;       // distance from the eye along the line of sight (minus eye-space z)
};

Projected project(const View& view, Vec3 p);

// Eye-space depth where the expected colour needs it for the fog: exp2 fog of density 0.011
// blending towards (0.2, 0.5, 1.0).
Colour fogged(Colour surface, double depth);
Colour times(Colour a, Colour b);

extern const Colour kFogColour;

// The pixel at window coordinates (x, y) of the frame display() left in the back buffer. Mesa's
// software rasteriser keeps the back buffer intact across the swap, and it covers the whole window
// whether or not the window lies on the screen. Fails the test if the pixel lies outside the buffer.
Colour readPixel(int x, int y);

// The window as the X server shows it: waits until it is mapped (false if it never is), then reads
// pixel (x, y), counted from the bottom left like GL (false if that is not on the screen).
bool waitUntilWindowShown();
bool readWindowPixel(int x, int y, Colour* shown);

// Expects the pixel onto which `view` projects `p` to be `want`, within `tolerance` in each channel.
// `why` says which surface that is and what colour it has there; it goes into the failure message.
void expectPixel(const char* file, int line, const View& view, Vec3 p, Colour want, const std::string& why,
                 double tolerance);
#define EXPECT_PIXEL(view, point, want, why) expectPixel(__FILE__, __LINE__, view, point, want, why, 0.02)
// The same for a point on a surface of colour `surface`, seen through the fog at the point's depth.
// Mesa fogs by the eye-space depth |z|, which GL allows in place of the radial distance; probes stay
// near enough to the line of sight that the two agree within the tolerance.
#define EXPECT_SURFACE(view, point, surface, why) \
    expectPixel(__FILE__, __LINE__, view, point, fogged(surface, project(view, point).depth), why, 0.02)

// Every test runs in its own empty directory holding its own grass.bmp, Wall.bmp and car.bmp, with
// the view globals given back afterwards.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Points the program's camera at `view` and draws one frame through display().
    void drawFrame(const View& view = View());

    std::string dir;

private:
    std::string oldDir;
    float saved[9];
};

// The fixture bitmaps. Every colour stands clear of the fog colour and of the others by far more
// than the tolerance, so a texel from the wrong place or the wrong file cannot pass for the right one.
//
// Grass, 2 x 2: one texel per quarter of a tile; each row is 6 bytes and padded to 8 in the file.
extern const Texel kGrass[2][2];  // [row][col]: row = t half (t grows with z), col = s half (x)
// Wall, 3 x 2, drawn on its side: the column (s) runs from the foot to the top of the wall, the row
// (t) along the wall from a segment's start to its end.
extern const Texel kWall[2][3];  // [row][col]
// The car sheet, 100 x 100: a block around (0.55, 0.452), the texel every plain face shows, and one
// colour for each patch region; magenta where no patch reaches. The cabin's, the headlights' and the
// tail lights' regions come in two halves, [0] below the middle of the region's s range and [1]
// above, so that a patch mirrored or two corners swapped show the other half; the bumper's halves
// are named for the sides of the car that show them. The bumper's last column (s from 0.80 to 0.81)
// and the tail lights' bottom row (t from 0.35 to 0.36) have colours of their own, so that patch
// corners a texel beyond the tenths show where they end.
extern const Texel kBodyTexel, kCabin[2], kBumperLeft, kBumperRight, kBumperEdge, kFrontCorner[2],
    kRearCorner[2], kRearCornerEdge, kSheetRest;
Texel carSheetTexel(int col, int row);
void writeFixtureBitmaps();

// A point in quarter (qs, qt) of ground tile (i, j): qs the half along x (s), qt along z (t).
Vec3 groundPoint(int i, int j, int qs, int qt);
// A point of wall segment k: band 0, 1 or 2 is the foot, middle or top third of its height (the
// texture's columns), half 0 or 1 the first or second half from the segment's start (its rows).
enum WallSide { kBack, kLeft, kFront, kRight };
Vec3 wallPoint(WallSide wall, int k, int band, int half);

// The colour a ground or wall point shows by the tile and segment layout of the arena, worked out
// from the arena's dimensions here and not from the program's loops. Only for points on a surface.
Colour grassAt(Vec3 p);
Colour wallAt(Vec3 p);

extern const Colour kBodyColour;   // (0.4, 0.1, 0.1), the colour faces are drawn in
extern const Colour kWheelColour;  // (0.15, 0.15, 0.15)
