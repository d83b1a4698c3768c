// The immediate-mode front end of the web build: GL 1.x's current attributes, primitives split into
// the triangles Mesa draws, and blocks merged into one draw only while the texture state holds.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

#include "velk_immediate.h"

namespace {

struct Recorder {
    std::vector<ImmediateBatch> draws;
    ImmediateFrontEnd frontEnd{[this](const ImmediateBatch& b) { draws.push_back(b); }};
};

// The vertices of a draw by their x coordinate, which the tests use as the vertex's number.
std::vector<int> order(const ImmediateBatch& batch) {
    std::vector<int> xs;
    for (const ImmediateVertex& v : batch.triangles)
        xs.push_back(static_cast<int>(v.position[0]));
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
    for (const ImmediateVertex& v : r.draws[0].triangles) {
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
    const ImmediateVertex& v = r.draws[0].triangles[0];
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

// Three vertices told apart by `mark`: the last word of the last vertex, or the first word of the first.
std::vector<ImmediateVertex> vertices(float mark, bool first = false) {
    std::vector<ImmediateVertex> v(3, ImmediateVertex{{0, 0, 0}, {0, 0}, {0, 0, 1}, {1, 1, 1, 1}});
    if (first)
        v.front().position[0] = mark;
    else
        v.back().color[3] = mark;
    return v;
}

TEST(RetainedVertices, ADrawUploadsOnlyWhatDiffersFromTheSameDrawOfTheFrameBefore) {
    const auto a = vertices(1, true), b = vertices(2), c = vertices(3), d = vertices(4);
    const auto b2 = vertices(5), d2 = vertices(4.5f);
    auto cLonger = c;
    cLonger.insert(cLonger.end(), a.begin(), a.end());
    struct Frame {
        const char* name;
        std::vector<std::vector<ImmediateVertex>> draws;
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
    RetainedVertices retained;
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        std::vector<bool> uploads;
        for (size_t n = 0; n < f.draws.size(); n++) {
            const RetainedVertices::Use use = retained.next(f.draws[n]);
            EXPECT_EQ(use.slot, n);
            uploads.push_back(use.upload);
        }
        retained.frameEnded();
        EXPECT_EQ(uploads, f.uploads);
    }
}

}  // namespace
