// The immediate-mode front end of the web build: GL 1.x's current attributes, primitives split into
// the triangles Mesa draws, and blocks merged into one draw only while the texture state holds; and
// what each draw of a frame uploads and shows of its triangles.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "velk_immediate.h"

namespace {

struct Recorder {
    std::vector<ImmediateBatch> draws;
    ImmediateFrontEnd frontEnd{[this](const ImmediateBatch& b) { draws.push_back(b); }};
};

// The corners of a draw's triangles by their x coordinate, which the tests use as the vertex's
// number.
std::vector<int> order(const ImmediateBatch& batch) {
    std::vector<int> xs;
    for (std::uint16_t corner : batch.triangles)
        xs.push_back(static_cast<int>(batch.vertices.at(corner).position[0]));
    return xs;
}

struct Split {
    const char* name;
    GLenum mode;
    int vertices;
    std::vector<int> triangles;
};
void PrintTo(const Split& c, std::ostream* os) { *os << c.name; }

class Primitives : public ::testing::TestWithParam<Split> {};

TEST_P(Primitives, BecomeTheTrianglesMesaDraws) {
    const Split& c = GetParam();
    Recorder r;
    r.frontEnd.begin(c.mode);
    for (int i = 0; i < c.vertices; i++)
        r.frontEnd.vertex(static_cast<float>(i), 0, 0);
    r.frontEnd.end();
    r.frontEnd.flush();
    if (c.triangles.empty()) {
        EXPECT_TRUE(r.draws.empty());
        return;
    }
    ASSERT_EQ(r.draws.size(), 1u);
    EXPECT_EQ(order(r.draws[0]), c.triangles);
    EXPECT_EQ(static_cast<int>(r.draws[0].vertices.size()), c.vertices) << "each vertex once";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Primitives,
    ::testing::Values(
        // A quad's diagonal runs from its second vertex to its fourth.
        Split{"quads", GL_QUADS, 8, {0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7}},
        Split{"quads_incomplete", GL_QUADS, 6, {0, 1, 3, 1, 2, 3}},
        // A polygon is a fan about its first vertex, which comes last in each triangle: the order
        // decides how depth rounds where the car's faces lie on its patches.
        Split{"polygon", GL_POLYGON, 5, {1, 2, 0, 2, 3, 0, 3, 4, 0}},
        Split{"fan", GL_TRIANGLE_FAN, 4, {1, 2, 0, 2, 3, 0}},
        // Every other triangle of a strip turns its first two vertices round, keeping the winding.
        Split{"strip", GL_TRIANGLE_STRIP, 5, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        Split{"quad_strip", GL_QUAD_STRIP, 6, {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4}},
        Split{"triangles_incomplete", GL_TRIANGLES, 5, {0, 1, 2}},
        Split{"polygon_too_small", GL_POLYGON, 2, {}},
        Split{"lines", GL_LINES, 4, {}}),
    [](const ::testing::TestParamInfo<Split>& info) { return info.param.name; });

TEST(ImmediateFrontEnd, EveryVertexTakesTheCurrentAttributesWhichOutlastTheirBlock) {
    Recorder r;
    ImmediateFrontEnd& gl = r.frontEnd;
    // Like the walls: one normal for the whole block.
    gl.begin(GL_QUADS);
    gl.normal(0, 0, 1);
    gl.color(0.4f, 0.1f, 0.1f);
    for (int i = 0; i < 4; i++) {
        gl.texCoord(0.25f * i, 0.5f);
        gl.vertex(static_cast<float>(i), 0, 0);
    }
    gl.end();
    // Like the car's faces: no texture coordinate of their own, so the last one stays.
    gl.begin(GL_POLYGON);
    for (int i = 4; i < 7; i++)
        gl.vertex(static_cast<float>(i), 0, 0);
    gl.end();
    gl.flush();
    ASSERT_EQ(r.draws.size(), 1u);
    for (const ImmediateVertex& v : r.draws[0].vertices) {
        EXPECT_EQ((std::array<float, 3>{v.normal[0], v.normal[1], v.normal[2]}), (std::array<float, 3>{0, 0, 1}));
        EXPECT_EQ((std::array<float, 4>{v.color[0], v.color[1], v.color[2], v.color[3]}),
                  (std::array<float, 4>{0.4f, 0.1f, 0.1f, 1}));
        const int i = static_cast<int>(v.position[0]);
        EXPECT_EQ(v.texCoord[0], i < 4 ? 0.25f * i : 0.75f) << "vertex " << i;
    }
}

TEST(ImmediateFrontEnd, StartsWithGLsInitialAttributes) {
    Recorder r;
    r.frontEnd.begin(GL_TRIANGLES);
    for (int i = 0; i < 3; i++)
        r.frontEnd.vertex(static_cast<float>(i), 0, 0);
    r.frontEnd.end();
    r.frontEnd.flush();
    ASSERT_EQ(r.draws.size(), 1u);
    const ImmediateVertex& v = r.draws[0].vertices[0];
    EXPECT_EQ((std::array<float, 9>{v.texCoord[0], v.texCoord[1], v.normal[0], v.normal[1], v.normal[2], v.color[0],
                                    v.color[1], v.color[2], v.color[3]}),
              (std::array<float, 9>{0, 0, 0, 0, 1, 1, 1, 1, 1}));
    EXPECT_FALSE(r.draws[0].textured);
    EXPECT_EQ(r.draws[0].texture, 0u);
}

TEST(ImmediateFrontEnd, VerticesOutsideABlockAreIgnored) {
    Recorder r;
    r.frontEnd.vertex(9, 0, 0);
    r.frontEnd.end();
    r.frontEnd.begin(GL_TRIANGLES);
    for (int i = 0; i < 3; i++)
        r.frontEnd.vertex(static_cast<float>(i), 0, 0);
    r.frontEnd.end();
    r.frontEnd.vertex(9, 0, 0);
    r.frontEnd.flush();
    ASSERT_EQ(r.draws.size(), 1u);
    EXPECT_EQ(order(r.draws[0]), (std::vector<int>{0, 1, 2}));
}

// Past the vertices 16-bit indices can name, a draw ends and the next one starts with the primitive
// that did not fit, whole.
TEST(ImmediateFrontEnd, ABatchHoldsNoMoreVerticesThanItsIndicesCanName) {
    Recorder r;
    ImmediateFrontEnd& gl = r.frontEnd;
    const int quads = static_cast<int>(ImmediateBatch::kMostVertices / 4) + 1;
    for (int k = 0; k < quads; k++) {
        gl.begin(GL_QUADS);
        for (int i = 0; i < 4; i++)
            gl.vertex(static_cast<float>(k), static_cast<float>(i), 0);
        gl.end();
    }
    gl.flush();
    ASSERT_EQ(r.draws.size(), 2u);
    EXPECT_EQ(r.draws[0].vertices.size(), ImmediateBatch::kMostVertices);
    EXPECT_EQ(r.draws[1].vertices.size(), 4u);
    EXPECT_EQ(r.draws[1].triangles, (std::vector<std::uint16_t>{0, 1, 3, 1, 2, 3}));
    EXPECT_EQ(r.draws[1].vertices[0].position[0], static_cast<float>(quads - 1));
}

void quad(ImmediateFrontEnd& gl, int first) {
    gl.begin(GL_QUADS);
    for (int i = first; i < first + 4; i++)
        gl.vertex(static_cast<float>(i), 0, 0);
    gl.end();
}

// The ground: an enable and a bind before each of its quads, always the same.
TEST(ImmediateFrontEnd, BlocksUnderTheSameTextureStateGoOutAsOneDraw) {
    Recorder r;
    ImmediateFrontEnd& gl = r.frontEnd;
    int changes = 0;
    for (int k = 0; k < 3; k++) {
        changes += gl.setTexturing(true);
        changes += gl.bindTexture(7);
        quad(gl, 4 * k);
    }
    EXPECT_EQ(changes, 2) << "only the first enable and bind change anything";
    EXPECT_TRUE(r.draws.empty()) << "nothing is drawn before the state changes or a flush";
    gl.flush();
    ASSERT_EQ(r.draws.size(), 1u);
    EXPECT_TRUE(r.draws[0].textured);
    EXPECT_EQ(r.draws[0].texture, 7u);
    EXPECT_EQ(r.draws[0].triangles.size(), 18u);
    EXPECT_EQ(r.draws[0].vertices.size(), 12u);
    gl.flush();
    EXPECT_EQ(r.draws.size(), 1u) << "a flush with nothing pending draws nothing";
}

TEST(ImmediateFrontEnd, AChangeOfTextureStateDrawsWhatCameBeforeWithTheOldState) {
    struct Change {
        const char* name;
        void (*apply)(ImmediateFrontEnd&);
        bool textured;
        unsigned texture;
    };
    const Change changes[] = {
        {"another texture", [](ImmediateFrontEnd& gl) { gl.bindTexture(8); }, true, 8},
        {"texturing off", [](ImmediateFrontEnd& gl) { gl.setTexturing(false); }, false, 7},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        Recorder r;
        ImmediateFrontEnd& gl = r.frontEnd;
        gl.setTexturing(true);
        gl.bindTexture(7);
        quad(gl, 0);
        c.apply(gl);
        ASSERT_EQ(r.draws.size(), 1u);
        EXPECT_TRUE(r.draws[0].textured);
        EXPECT_EQ(r.draws[0].texture, 7u);
        quad(gl, 4);
        gl.flush();
        ASSERT_EQ(r.draws.size(), 2u);
        EXPECT_EQ(r.draws[1].textured, c.textured);
        EXPECT_EQ(r.draws[1].texture, c.texture);
        EXPECT_EQ(order(r.draws[1]), (std::vector<int>{4, 5, 7, 5, 6, 7}));
    }
}

TEST(ImmediateFrontEnd, BetweenBeginAndEndTheTextureStateStaysAndNothingIsDrawn) {
    Recorder r;
    ImmediateFrontEnd& gl = r.frontEnd;
    gl.bindTexture(7);
    quad(gl, 0);
    gl.begin(GL_QUADS);
    gl.vertex(4, 0, 0);
    EXPECT_FALSE(gl.bindTexture(8));
    EXPECT_FALSE(gl.setTexturing(true));
    gl.flush();
    EXPECT_TRUE(r.draws.empty());
    for (int i = 5; i < 8; i++)
        gl.vertex(static_cast<float>(i), 0, 0);
    gl.end();
    gl.flush();
    ASSERT_EQ(r.draws.size(), 1u);
    EXPECT_EQ(r.draws[0].texture, 7u);
    EXPECT_FALSE(r.draws[0].textured);
    EXPECT_EQ(order(r.draws[0]), (std::vector<int>{0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7}));
}

// Three vertices told apart by `mark` (the last word of the last vertex, or the first word of the
// first), as one triangle.
ImmediateBatch triangle(float mark, bool first = false) {
    ImmediateBatch batch;
    batch.vertices.assign(3, ImmediateVertex{{0, 0, 0}, {0, 0}, {0, 0, 1}, {1, 1, 1, 1}});
    batch.triangles = {0, 1, 2};
    if (first)
        batch.vertices.front().position[0] = mark;
    else
        batch.vertices.back().color[3] = mark;
    return batch;
}

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(RetainedDraws, ADrawUploadsOnlyWhatDiffersFromTheSameDrawOfTheFrameBefore) {
    const auto a = triangle(1, true), b = triangle(2), c = triangle(3), d = triangle(4);
    const auto b2 = triangle(5), d2 = triangle(4.5f);
    auto cLonger = c;
    cLonger.vertices.insert(cLonger.vertices.end(), a.vertices.begin(), a.vertices.end());
    cLonger.triangles.insert(cLonger.triangles.end(), {3, 4, 5});
    struct Frame {
        const char* name;
        std::vector<ImmediateBatch> draws;
        std::vector<bool> uploads;
    };
    const Frame frames[] = {
        {"the first frame", {a, b, c}, {true, true, true}},
        {"the same again", {a, b, c}, {false, false, false}},
        {"one draw changed", {a, b2, c}, {false, true, false}},
        {"which keeps its new vertices", {a, b2, c}, {false, false, false}},
        {"one draw fewer", {a, b2}, {false, false}},
        {"one more: the third still holds its vertices", {a, b2, c, d}, {false, false, false, true}},
        {"two draws trade places", {b2, a, c, d}, {true, true, false, false}},
        {"a draw grows, its first vertices the same", {b2, a, cLonger, d}, {false, false, true, false}},
        {"the last word of a draw changes", {b2, a, cLonger, d2}, {false, false, false, true}},
    };
    RetainedDraws retained;
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        std::vector<bool> uploads;
        for (size_t n = 0; n < f.draws.size(); n++) {
            const RetainedDraws::Use use = retained.next(f.draws[n], kIdentity);
            EXPECT_EQ(use.slot, n);
            uploads.push_back(use.uploadVertices);
        }
        retained.frameEnded();
        EXPECT_EQ(uploads, f.uploads);
    }
}

// A matrix that moves everything by (dx, 0, 0), column by column.
std::array<double, 16> shifted(double dx) {
    std::array<double, 16> m{};
    std::copy(kIdentity, kIdentity + 16, m.begin());
    m[12] = dx;
    return m;
}

ImmediateBatch corners(const std::vector<std::array<float, 3>>& points) {
    ImmediateBatch batch;
    for (const auto& p : points) {
        batch.vertices.push_back(ImmediateVertex{{p[0], p[1], p[2]}, {0, 0}, {0, 0, 1}, {1, 1, 1, 1}});
        batch.triangles.push_back(static_cast<std::uint16_t>(batch.triangles.size()));
    }
    return batch;
}

TEST(RetainedDraws, ADrawUploadsTheTrianglesItShowsOnlyWhenTheyChange) {
    // Two triangles side by side: x from 0 to 0.5, and from 2 to 2.5, which the clip volume leaves
    // out until the matrix brings it in.
    const ImmediateBatch batch =
        corners({{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {2, 0, 0}, {2.5f, 0, 0}, {2, 0.5f, 0}});
    struct Frame {
        const char* name;
        double dx;
        bool upload;
        std::vector<std::uint16_t> shown;
    };
    const Frame frames[] = {
        {"the first frame", 0, true, {0, 1, 2}},
        {"the same matrix", 0, false, {0, 1, 2}},
        {"moved, still the same triangles in sight", 0.2, false, {0, 1, 2}},
        {"moved, both in sight", -1.2, true, {0, 1, 2, 3, 4, 5}},
        {"moved, the first out of sight", -2, true, {3, 4, 5}},
    };
    RetainedDraws retained;
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        const RetainedDraws::Use use = retained.next(batch, shifted(f.dx).data());
        retained.frameEnded();
        EXPECT_EQ(use.uploadTriangles, f.upload);
        EXPECT_EQ(*use.shown, f.shown);
    }
}

// A perspective of 40 degrees with aspect 1, near 1 and far 1000, the camera at the origin looking
// down -z: velk's projection, column by column.
std::array<double, 16> perspective() {
    const double f = 1 / std::tan(20 * 3.14159265358979323846 / 180), near = 1, far = 1000;
    return {f, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0, 2 * far * near / (near - far), 0};
}

TEST(VisibleTriangles, OnlyThoseWhoseCornersAllLieOutsideOnePlaneAreLeftOut) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 3>> corners;
        bool shown;
    };
    // In front of the camera the picture's right edge at depth 10 is at x = 10 tan 20 = 3.64.
    const Case cases[] = {
        {"in sight", {{0, 0, -10}, {1, 0, -10}, {0, 1, -10}}, true},
        {"across the right edge", {{3, 0, -10}, {5, 0, -10}, {3, 1, -10}}, true},
        {"right of the picture", {{4, 0, -10}, {5, 0, -10}, {4, 1, -10}}, false},
        {"across the picture, each corner out on another side",
         {{-50, 0, -10}, {50, 0, -10}, {0, 50, -10}}, true},
        {"out on other sides, the picture's corner beyond its edge", {{4, -1, -10}, {5, -1, -10}, {-1, 4, -10}}, true},
        {"behind the camera", {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, false},
        {"from behind the camera into sight", {{0, 0, 5}, {1, 0, -10}, {0, 1, -10}}, true},
        {"nearer than the near plane", {{0, 0, -0.5f}, {0.1f, 0, -0.5f}, {0, 0.1f, -0.5f}}, false},
        {"beyond the far plane", {{0, 0, -1500}, {1, 0, -1500}, {0, 1, -1500}}, false},
        {"a hair off the right edge", {{3.6397f, 0, -10}, {4, 0, -10}, {3.6397f, 1, -10}}, true},
    };
    const std::array<double, 16> clip = perspective();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visibleTriangles(corners(c.corners), clip.data()).size(), c.shown ? 3u : 0u);
    }
}

}  // namespace
