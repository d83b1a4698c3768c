// The car's tables, what drawing does to its matrix, and the world the program starts with.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>

#include "CCar.h"
#include "CWorld.h"
#include "glut_window.h"

namespace {

// Compares exactly, with no tolerance, so it suits only coordinates expected to hold the very same
// float values.
bool samePoint(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

TEST(Car, NewCarStandsAtTheOriginHeadingAlongX) {
    // The matrix is indexed row first: column 0 is the heading and column 3 the position, so the
    // identity means facing (1, 0, 0) from (0, 0, 0).
    Car car;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(car.MC.mat[i][j], i == j ? 1.0 : 0.0);
}

TEST(Car, BodyIsSymmetricAboutItsLengthwisePlane) {
    Car car;
    // Searches all vertices for a partner with the same x and y and the opposite z. A vertex with
    // z = 0 would count as its own mirror image.
    for (int v = 0; v < 24; v++) {
        bool mirrored = false;
        for (int w = 0; w < 24; w++)
            mirrored |= car.vertex[w][0] == car.vertex[v][0] && car.vertex[w][1] == car.vertex[v][1] &&
                        car.vertex[w][2] == -car.vertex[v][2];
        EXPECT_TRUE(mirrored) << "vertex " << v;
    }
}

TEST(Car, CabinBaseRepeatsFourPointsOfTheUpperRing) {
    Car car;
    // These four entries are copies rather than shared indices, so moving a point of the upper
    // ring means moving its twin here as well.
    EXPECT_TRUE(samePoint(car.vertex[16], car.vertex[12]));
    EXPECT_TRUE(samePoint(car.vertex[17], car.vertex[9]));
    EXPECT_TRUE(samePoint(car.vertex[18], car.vertex[13]));
    EXPECT_TRUE(samePoint(car.vertex[19], car.vertex[8]));
}

TEST(Car, ExtentsAndKeyPoints) {
    Car car;
    // The bounds start far outside the model, so the first vertex replaces them all.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (auto& v : car.vertex)
        for (int a = 0; a < 3; a++) {
            lo[a] = std::min(lo[a], v[a]);
            hi[a] = std::max(hi[a], v[a]);
        }
    EXPECT_EQ(lo[0], -1.0f);
    EXPECT_EQ(hi[0], 1.0f);
    EXPECT_EQ(lo[1], -0.25f);
    EXPECT_EQ(hi[1], 0.6f);
    EXPECT_EQ(lo[2], -0.5f);
    EXPECT_EQ(hi[2], 0.5f);
    // The front face lies in x = 1, the left side in z = -0.5.
    for (int v : car.face[2])
        EXPECT_EQ(car.vertex[v][0], 1.0f);
    for (int v : car.face[0])
        EXPECT_EQ(car.vertex[v][2], -0.5f);
    const float frontLeftWheel[3] = {0.6f, -0.25f, -0.5f};
    EXPECT_TRUE(samePoint(car.wheel[1], frontLeftWheel));
}

TEST(Car, BodyRingFacesJoinLowerAndUpperRing) {
    Car car;
    // Row i joins edge i to i + 1 of the lower ring (0 to 7) with the edge above it (8 to 15): row
    // 2 is 2, 3, 11, 10.
    for (int i = 0; i < 7; i++) {
        const int expected[4] = {i, i + 1, i + 9, i + 8};
        for (int v = 0; v < 4; v++)
            EXPECT_EQ(car.face[i][v], expected[v]) << "row " << i;
    }
    // The last row has to wrap: the pattern above would give 7, 8, 16, 15, so 8 becomes 0 and 16
    // becomes 8.
    const int closing[4] = {7, 0, 8, 15};
    for (int v = 0; v < 4; v++)
        EXPECT_EQ(car.face[7][v], closing[v]);
    // Covers the rows after the rings too, since each entry is used as an index into the 24
    // vertices.
    for (auto& row : car.face)
        for (int v : row) {
            EXPECT_GE(v, 0);
            EXPECT_LT(v, 24);
        }
}

class CarGL : public ::testing::Test {
protected:
    void SetUp() override {
        // GL calls need a current context, so the window comes first. Resetting the modelview
        // matrix then keeps one case's transform out of the next.
        ensureGlutWindow();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -5);
    }
};

// Drawing sends the position through float and back, so a double position comes out rounded once;
// the rotation part is never touched.
TEST_F(CarGL, DrawRoundsTheTranslationToFloatAndNothingElse) {
    Car car;
    // The turn fills the rotation part with fractions. Zeros and ones would survive a trip through
    // float and hide an unwanted rounding.
    car.rotate(0, 1, 0, 33);
    car.translate(0.1, -0.3, 1.0 / 3);
    const Matrix before = car.MC;
    car.draw(0);
    // This literal is 0.1f widened to double.
    EXPECT_EQ(car.MC.mat[0][3], 0.10000000149011612);
    EXPECT_EQ(car.MC.mat[1][3], static_cast<double>(-0.3f));
    EXPECT_EQ(car.MC.mat[2][3], static_cast<double>(1.0f / 3));
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(car.MC.mat[i][j], before.mat[i][j]) << i << "," << j;
    // A value already rounded to float converts back unchanged, so a second draw must alter
    // nothing and repeated frames cannot make the car drift.
    const Matrix once = car.MC;
    car.draw(0);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(car.MC.mat[i][j], once.mat[i][j]);
}

TEST_F(CarGL, DrawLeavesTheGLStateAsDocumented) {
    Car car;
    // Away from the origin, a car transform left on the modelview matrix would show up in the
    // comparison below.
    car.translate(2, 0, 0);
    GLint depthBefore = 0, depthAfter = 0;
    GLfloat mvBefore[16], mvAfter[16], colour[4];
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    glGetFloatv(GL_MODELVIEW_MATRIX, mvBefore);
    // Texturing is off by default, so it is switched on here to prove that drawing turns it off.
    glEnable(GL_TEXTURE_2D);
    car.draw(0);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    glGetFloatv(GL_MODELVIEW_MATRIX, mvAfter);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    // Equal depth alone would not reveal a changed top matrix, so the sixteen entries are compared
    // as well.
    EXPECT_EQ(depthAfter, depthBefore);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(mvAfter[i], mvBefore[i]);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_NEAR(colour[0], 0.15f, 1e-6);
    EXPECT_NEAR(colour[1], 0.15f, 1e-6);
    EXPECT_NEAR(colour[2], 0.15f, 1e-6);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(World, StartsWithTheCarAtTheOriginAndTheRigAtTheStartEye) {
    World world;
    // Stops the case here if either pointer is null, because the checks below dereference both.
    ASSERT_TRUE(world.car && world.rig);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            EXPECT_EQ(world.car->MC.mat[i][j], i == j ? 1.0 : 0.0);
            // The rig's last column is left out because it holds the start position, checked
            // separately below.
            if (j < 3) {
                EXPECT_EQ(world.rig->MC.mat[i][j], i == j ? 1.0 : 0.0);
            }
        }
    EXPECT_EQ(world.rig->MC.mat[0][3], 3.0);
    EXPECT_EQ(world.rig->MC.mat[1][3], 1.0);
    EXPECT_EQ(world.rig->MC.mat[2][3], 7.0);
    // The eye starts at (3, 1, 7), but the rig's sight point, which later drags copy into the eye,
    // is one unit further along each axis.
    EXPECT_EQ(world.rig->sightPoint(), (std::array<float, 3>{4, 2, 8}));
}

}  // namespace
