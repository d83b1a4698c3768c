#include "scene_probe.h"

#include <GL/freeglut.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "bmp24.h"
#include "glut_window.h"
#include "velk.h"

const Colour kFogColour{0.2, 0.5, 1.0};
const Colour kBodyColour{0.4, 0.1, 0.1};
const Colour kWheelColour{0.15, 0.15, 0.15};

const Texel kGrass[2][2] = {{{40, 160, 40}, {170, 210, 0}}, {{0, 110, 90}, {120, 70, 30}}};
const Texel kWall[2][3] = {{{200, 60, 40}, {235, 235, 235}, {90, 40, 20}},
                           {{250, 200, 60}, {60, 60, 60}, {160, 0, 120}}};
// Not white: a face drawn without the texture would show the bare body colour (0.4, 0.1, 0.1), and
// this texel halves its red.
const Texel kBodyTexel{128, 255, 255};
const Texel kCabin[2] = {{0, 180, 0}, {0, 90, 160}};
const Texel kBumperLeft{255, 255, 0};
const Texel kBumperRight{255, 255, 170};
const Texel kBumperEdge{0, 0, 120};
const Texel kFrontCorner[2] = {{255, 140, 0}, {150, 80, 0}};
const Texel kRearCorner[2] = {{255, 0, 0}, {130, 0, 60}};
const Texel kRearCornerEdge{255, 190, 190};
const Texel kSheetRest{255, 0, 255};

namespace {

Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 unit(Vec3 a) {
    const double n = std::sqrt(dot(a, a));
    return {a.x / n, a.y / n, a.z / n};
}

std::string describe(Colour c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%.3f, %.3f, %.3f)", c.r, c.g, c.b);
    return buf;
}

bool inside(double v, double lo, double hi) { return v > lo && v < hi; }

// Nothing to draw between the frames the tests draw themselves: the window's own repaints must not
// slip extra frames (and extra texture loads) in between.
void noFrame() {}

}  // namespace

void writeBmp(const std::string& path, int width, int height,
              const std::function<Texel(int col, int row)>& texel) {
    const std::vector<unsigned char> out = bmp24(width, height, [&](int col, int row) {
        const Texel t = texel(col, row);
        return BmpTexel{t.r, t.g, t.b};
    });
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

void writeSolidBmp(const std::string& path, Texel texel) {
    writeBmp(path, 4, 4, [&](int, int) { return texel; });
}

Texel carSheetTexel(int col, int row) {
    // Judged at the texel's centre, in the sheet's (s, t).
    const double s = (col + 0.5) / 100, t = (row + 0.5) / 100;
    // The texture coordinate (0.55, 0.452) of the plain faces falls on texel (55, 45); the block
    // around it keeps interpolation noise in the last bit from landing on a neighbour.
    if (col >= 53 && col <= 57 && row >= 43 && row <= 47)
        return kBodyTexel;
    if (inside(s, 0.48, 1.0) && inside(t, 0.698, 0.85))
        return kCabin[s > 0.74];
    if (inside(s, 0.65, 0.81) && inside(t, 0.5, 0.7))
        return col == 80 ? kBumperEdge : s < 0.725 ? kBumperRight : kBumperLeft;
    if (inside(s, 0.45, 0.55) && inside(t, 0.5, 0.7))
        return kFrontCorner[s > 0.5];
    if (inside(s, 0.45, 0.55) && inside(t, 0.35, 0.452))
        return row == 35 ? kRearCornerEdge : kRearCorner[s > 0.5];
    return kSheetRest;
}

void writeFixtureBitmaps() {
    writeBmp("grass.bmp", 2, 2, [](int col, int row) { return kGrass[row][col]; });
    writeBmp("Wall.bmp", 3, 2, [](int col, int row) { return kWall[row][col]; });
    writeBmp("car.bmp", 100, 100, carSheetTexel);
}

Vec3 groundPoint(int i, int j, int qs, int qt) {
    // At s, t = 0.15 or 0.85, off the texel centres (0.25, 0.75), where nearest filtering still
    // gives the one texel but linear filtering would mix in a fifth of the neighbours.
    return {4.0 * i - 100 + 4 * (qs ? 0.85 : 0.15), -0.5, 3.4 * j - 160 + 3.4 * (qt ? 0.85 : 0.15)};
}

Vec3 wallPoint(WallSide wall, int k, int band, int half) {
    const double y = -0.25 + 0.5 * band, along = 0.25 + 0.5 * half;
    switch (wall) {
    case kBack:
        return {4.0 * k - 100 + 4 * along, y, -160};
    case kLeft:
        return {-100, y, 3.4 * k - 160 + 3.4 * along};
    case kFront:
        return {100 - 4.0 * k - 4 * along, y, 10};
    case kRight:
        return {100, y, 10 - 3.4 * k - 3.4 * along};
    }
    return {0, 0, 0};
}

Colour grassAt(Vec3 p) {
    // Tile i covers x from 4i - 100 to 4i - 96, tile j z from 3.4j - 160 to 3.4(j + 1) - 160.
    const int i = static_cast<int>(std::floor((p.x + 100) / 4));
    const int j = static_cast<int>(std::floor((p.z + 160) / 3.4));
    EXPECT_TRUE(i >= 1 && i <= 49 && j >= 1 && j <= 49) << "no ground tile at x " << p.x << ", z " << p.z;
    const double s = (p.x - (4.0 * i - 100)) / 4;
    const double t = (p.z - (3.4 * j - 160)) / 3.4;
    return kGrass[t < 0.5 ? 0 : 1][s < 0.5 ? 0 : 1].colour();
}

Colour wallAt(Vec3 p) {
    // t runs along the wall from a segment's start to its end: the back and left walls start at
    // their low end, the front and right walls at their high end.
    double t = -1;
    if (p.z == -160)
        t = std::fmod(p.x + 100, 4) / 4;
    else if (p.x == -100)
        t = std::fmod(p.z + 160, 3.4) / 3.4;
    else if (p.z == 10)
        t = std::fmod(100 - p.x, 4) / 4;
    else if (p.x == 100)
        t = std::fmod(10 - p.z, 3.4) / 3.4;
    EXPECT_GE(t, 0) << "no wall at x " << p.x << ", z " << p.z;
    const double s = (p.y + 0.5) / 1.5;
    return kWall[t < 0.5 ? 0 : 1][static_cast<int>(std::floor(s * 3))].colour();
}

Projected project(const View& view, Vec3 p) {
    const Vec3 forward = unit(minus(view.ref, view.eye));
    const Vec3 side = unit(cross(forward, Vec3{0, 1, 0}));
    const Vec3 up = cross(side, forward);
    const Vec3 d = minus(p, view.eye);
    const double depth = dot(forward, d);
    const double focal = 1 / std::tan(view.fovy / 2 * M_PI / 180);
    // Aspect 1.0: the same scale across as up, however wide the viewport.
    const double ndcX = focal * dot(side, d) / depth;
    const double ndcY = focal * dot(up, d) / depth;
    return {(ndcX + 1) * view.width / 2, (ndcY + 1) * view.height / 2, depth};
}

Colour fogged(Colour surface, double depth) {
    const double f = std::exp(-std::pow(0.011 * depth, 2));
    return {f * surface.r + (1 - f) * kFogColour.r, f * surface.g + (1 - f) * kFogColour.g,
            f * surface.b + (1 - f) * kFogColour.b};
}

Colour times(Colour a, Colour b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }

Colour readPixel(int x, int y) {
    // -1 stays where GL writes nothing, that is outside the buffer.
    float c[3] = {-1, -1, -1};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_FLOAT, c);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_GE(c[0], 0) << "pixel (" << x << ", " << y << ") lies outside the frame";
    return {c[0], c[1], c[2]};
}

void expectPixel(const char* file, int line, const View& view, Vec3 p, Colour want, const std::string& why,
                 double tolerance) {
    const Projected at = project(view, p);
    const int x = static_cast<int>(std::floor(at.winX)), y = static_cast<int>(std::floor(at.winY));
    std::ostringstream where;
    where << "point (" << p.x << ", " << p.y << ", " << p.z << ") seen from (" << view.eye.x << ", "
          << view.eye.y << ", " << view.eye.z << ") at pixel (" << x << ", " << y << "): ";
    if (at.depth <= 0 || x < 0 || y < 0 || x >= view.width || y >= view.height) {
        ADD_FAILURE_AT(file, line) << where.str() << "not in the picture; " << why;
        return;
    }
    const Colour got = readPixel(x, y);
    if (std::fabs(got.r - want.r) > tolerance || std::fabs(got.g - want.g) > tolerance ||
        std::fabs(got.b - want.b) > tolerance)
        ADD_FAILURE_AT(file, line) << where.str() << "expected " << describe(want) << ", got " << describe(got)
                                   << ": " << why;
}

void SceneTest::SetUp() {
    ensureGlutWindow();
    glutDisplayFunc(noFrame);
    char templ[] = "/tmp/velk-render-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    oldDir = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    writeFixtureBitmaps();
    float* globals[9] = {&xeye, &yeye, &zeye, &xref, &yref, &zref, &vangle, &dnear, &dfar};
    for (int i = 0; i < 9; i++)
        saved[i] = *globals[i];
}

void SceneTest::TearDown() {
    float* globals[9] = {&xeye, &yeye, &zeye, &xref, &yref, &zref, &vangle, &dnear, &dfar};
    for (int i = 0; i < 9; i++)
        *globals[i] = saved[i];
    std::filesystem::current_path(oldDir);
    std::filesystem::remove_all(dir);
}

void SceneTest::drawFrame(const View& view) {
    xeye = static_cast<float>(view.eye.x);
    yeye = static_cast<float>(view.eye.y);
    zeye = static_cast<float>(view.eye.z);
    xref = static_cast<float>(view.ref.x);
    yref = static_cast<float>(view.ref.y);
    zref = static_cast<float>(view.ref.z);
    vangle = static_cast<float>(view.fovy);
    dnear = static_cast<float>(view.zNear);
    dfar = static_cast<float>(view.zFar);
    display();
}
