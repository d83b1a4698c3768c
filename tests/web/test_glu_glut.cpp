// The web build's own gluLookAt and glutSolidSphere against the desktop's GLU and freeglut, in the
// same GL: the same matrix to the bit, the same sphere to the pixel.
#include <GL/glut.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "glut_window.h"
#include "velk_glu_glut.h"
#include "velk_immediate.h"

namespace {

std::array<float, 16> modelview() {
    std::array<float, 16> m;
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

TEST(WebGluGlut, LookAtGivesGLUsMatrix) {
    ensureGlutWindow();
    struct View {
        const char* name;
        std::array<double, 9> args;
    };
    const View views[] = {
        {"the start view", {3, 1, 7, 0, 0, 0, 0, 1, 0}},
        {"riding behind the car", {-4.21, 0.35, 2.8, 0.68, -0.01, 0.41, 0, 1, 0}},
        {"a tilted up vector, not normalised", {10, -3, 0.5, -2, 7, 1e-3, 0.3, 2, -0.7}},
        {"straight down, along the up vector", {0, 5, 0, 0, 0, 0, 0, 1, 0}},
        {"eye at the centre", {1, 2, 3, 1, 2, 3, 0, 1, 0}},
    };
    glMatrixMode(GL_MODELVIEW);
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        const auto& a = v.args;
        glLoadIdentity();
        gluLookAt(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
        const std::array<float, 16> expected = modelview();
        glLoadIdentity();
        float m[16];
        lookAtRotation(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], m);
        glMultMatrixf(m);
        glTranslatef(static_cast<float>(-a[0]), static_cast<float>(-a[1]), static_cast<float>(-a[2]));
        EXPECT_EQ(modelview(), expected);
    }
}

std::vector<unsigned char> frame() {
    glFinish();
    std::vector<unsigned char> pixels(800 * 800 * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 800, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void clearAndLookAtTheOrigin() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(40, 1, 0.5, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(1, 2, 4, 0, 0, 0, 0, 1, 0);
}

// The wheels' sphere and others, big enough that every facet covers many pixels, in the wheels'
// colour: freeglut's sphere takes GL's current colour as it is, the front end hands it on with each
// vertex, and a colour whose 8-bit value lies near a half could round apart between the two.
TEST(WebGluGlut, SolidSphereDrawsFreeglutsPixels) {
    ensureGlutWindow();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glEnable(GL_DEPTH_TEST);
    struct Sphere {
        double radius;
        int slices, stacks;
    };
    // One frame's draw after another's in the same buffer: each sphere twice, first in the buffer
    // that held the sphere before, then kept as it is.
    BufferedDraws draws;
    for (const Sphere s : {Sphere{1.5, 10, 10}, Sphere{1.2, 7, 3}, Sphere{1, 32, 17}}) {
        SCOPED_TRACE(testing::Message() << s.radius << ", " << s.slices << ", " << s.stacks);
        clearAndLookAtTheOrigin();
        glColor3f(0.15f, 0.15f, 0.15f);
        glutSolidSphere(s.radius, s.slices, s.stacks);
        const std::vector<unsigned char> expected = frame();

        for (const char* frameName : {"uploaded", "kept"}) {
            SCOPED_TRACE(frameName);
            clearAndLookAtTheOrigin();
            ImmediateFrontEnd gl([&draws](const ImmediateBatch& b) { draws.draw(b); });
            gl.color(0.15f, 0.15f, 0.15f);
            const SphereMesh mesh = solidSphere(s.radius, s.slices, s.stacks);
            ASSERT_EQ(static_cast<int>(mesh.strips.size()), mesh.stripCount * mesh.stripLength);
            for (int strip = 0; strip < mesh.stripCount; strip++) {
                gl.begin(GL_TRIANGLE_STRIP);
                for (int k = 0; k < mesh.stripLength; k++) {
                    const int v = 3 * mesh.strips[strip * mesh.stripLength + k];
                    gl.vertex(mesh.vertices[v], mesh.vertices[v + 1], mesh.vertices[v + 2]);
                }
                gl.end();
            }
            gl.flush();
            draws.frameEnded();
            const std::vector<unsigned char> drawn = frame();
            long differ = 0;
            for (size_t i = 0; i < drawn.size(); i += 3)
                differ += drawn[i] != expected[i] || drawn[i + 1] != expected[i + 1] || drawn[i + 2] != expected[i + 2];
            EXPECT_EQ(differ, 0) << "pixels that differ";
            EXPECT_NE(drawn, std::vector<unsigned char>(drawn.size(), drawn[0])) << "the sphere is in the picture";
        }
    }
}

}  // namespace
