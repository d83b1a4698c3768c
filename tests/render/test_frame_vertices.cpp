// The positions display() hands to glVertex3f for the ground and the walls, caught on their way to
// GL: a tile edge one float step off moves no pixel our own projection can point at, yet it decides
// which of two neighbouring texels some pixels along the edge show.
#include <GL/gl.h>

#include <iomanip>
#include <set>
#include <vector>

#include "scene_probe.h"

namespace {

struct Vertex {
    float x, y, z;
};

std::vector<Vertex>* recording = nullptr;

}  // namespace

// The program's calls of glVertex3f come here (the test program links with --wrap=glVertex3f).
extern "C" void __real_glVertex3f(GLfloat x, GLfloat y, GLfloat z);
extern "C" void __wrap_glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    if (recording)
        recording->push_back({x, y, z});
    __real_glVertex3f(x, y, z);
}

namespace {

using FrameVertices = SceneTest;

// Every z at which ground tiles and left-wall segments meet is 3.4 j - 160 worked out in double and
// rounded to float once; the same sum in float lands one step away on 19 of the 50 edges.
TEST_F(FrameVertices, TileEdgesAreTheDoubleSumsRoundedOnce) {
    std::vector<Vertex> vertices;
    recording = &vertices;
    drawFrame();
    recording = nullptr;

    std::set<float> want, got;
    for (int j = 1; j <= 50; j++)
        want.insert(static_cast<float>(3.4 * j - 160));
    // On the ground, between the left wall (x = -100) and the right one, whose segments have a sum of
    // their own, leaving out the back wall's foot.
    for (const Vertex& v : vertices)
        if (v.y == -0.5f && v.x < 100 && v.z != -160)
            got.insert(v.z);
    ASSERT_FALSE(got.empty()) << "no vertex of the ground went to glVertex3f";
    for (float z : got)
        EXPECT_EQ(want.count(z), 1u) << "an edge at z = " << std::setprecision(9) << z
                                     << " is no double sum rounded once";
    for (float z : want)
        EXPECT_EQ(got.count(z), 1u) << "no vertex at z = " << std::setprecision(9) << z;
}

}  // namespace
