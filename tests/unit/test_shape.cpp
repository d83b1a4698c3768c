// Shape: the sight point and the matrix it hands to GL.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "CSphere.h"
#include "glut_window.h"

namespace {

TEST(Shape, SightPointIsTheImageOfLocalOneOneOne) {
    Sphere s;
    EXPECT_EQ(s.sightPoint(), (std::array<float, 3>{1, 1, 1}));
    s.translate(3, 1, 7);
    EXPECT_EQ(s.sightPoint(), (std::array<float, 3>{4, 2, 8}));
}

// The sums are exact in double; only the one final rounding to float moves them.
TEST(Shape, SightPointRoundsOnceAtTheEnd) {
    Sphere s;
    s.rotate(0, 1, 0, 90);
    const std::array<float, 3> p = s.sightPoint();
    EXPECT_EQ(static_cast<double>(p[0]), 1.0000001192092896);
    EXPECT_EQ(static_cast<double>(p[1]), 1.0);
    EXPECT_EQ(static_cast<double>(p[2]), -0.9999999403953552);
}

TEST(Shape, SightPointAddsTheColumnsInOrderInDouble) {
    // In float, 1e8 + 1 - 1e8 would lose the 1; in double, summed left to right, it survives.
    Sphere s;
    s.MC.mat[0][0] = 1e8;
    s.MC.mat[0][1] = 1;
    s.MC.mat[0][2] = -1e8;
    s.MC.mat[0][3] = 0.5;
    EXPECT_EQ(s.sightPoint()[0], 1.5f);
}

class ShapeGL : public ::testing::Test {
protected:
    void SetUp() override {
        ensureGlutWindow();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    std::array<GLfloat, 16> modelview() {
        std::array<GLfloat, 16> m;
        glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
        return m;
    }
};

TEST_F(ShapeGL, CtmMultiplyHandsOverTheMatrixColumnMajor) {
    Sphere s;
    s.ctm_multiply();
    EXPECT_EQ(modelview(), (std::array<GLfloat, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

    glLoadIdentity();
    s.translate(3, 1, 7);
    s.MC.mat[0][1] = 0.25;  // row 0, column 1 lands in element 4
    s.ctm_multiply();
    const auto m = modelview();
    EXPECT_EQ(m[4], 0.25f);
    EXPECT_EQ(m[12], 3.0f);
    EXPECT_EQ(m[13], 1.0f);
    EXPECT_EQ(m[14], 7.0f);
    EXPECT_EQ(m[15], 1.0f);
}

TEST_F(ShapeGL, CtmMultiplyIgnoresRowThreeAndNeverChangesMC) {
    Sphere s;
    s.MC.mat[3][0] = 5;
    s.MC.mat[3][1] = 6;
    s.MC.mat[3][2] = 7;
    s.MC.mat[3][3] = 8;
    s.MC.mat[0][3] = 0.1;  // not a float: GL gets it rounded, MC keeps it
    s.ctm_multiply();
    const auto m = modelview();
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[7], 0.0f);
    EXPECT_EQ(m[11], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_EQ(m[12], 0.1f);
    EXPECT_EQ(s.MC.mat[0][3], 0.1);
}

TEST_F(ShapeGL, CtmMultiplyMultipliesOntoTheCurrentMatrix) {
    glTranslatef(10, 0, 0);
    Sphere s;
    s.translate(1, 2, 3);
    s.ctm_multiply();
    const auto m = modelview();
    EXPECT_EQ(m[12], 11.0f);
    EXPECT_EQ(m[13], 2.0f);
    EXPECT_EQ(m[14], 3.0f);
}

}  // namespace
