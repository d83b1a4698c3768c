// Matrix arithmetic, including the single-precision roundings the camera and the car rely on.
#include <gtest/gtest.h>

#include <cmath>

#include "CMatrix.h"

namespace {

void expectIdentityExcept(const Matrix& m, std::initializer_list<std::pair<int, int>> skip) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            bool skipped = false;
            for (auto [si, sj] : skip)
                skipped |= (si == i && sj == j);
            if (!skipped) {
                EXPECT_EQ(m.mat[i][j], i == j ? 1.0 : 0.0) << "entry " << i << "," << j;
            }
        }
}

TEST(Matrix, NewMatrixIsExactlyIdentity) { expectIdentityExcept(Matrix(), {}); }

TEST(Matrix, TranslateAddsToTheTranslationColumnOnly) {
    Matrix m;
    m.translate(1, 2, 3);
    m.translate(1, 2, 3);
    EXPECT_EQ(m.mat[0][3], 2.0);
    EXPECT_EQ(m.mat[1][3], 4.0);
    EXPECT_EQ(m.mat[2][3], 6.0);
    expectIdentityExcept(m, {{0, 3}, {1, 3}, {2, 3}});
}

// The angle goes through float (1.5707963 becomes 1.57079625...), so a quarter turn is not exact:
// these are the values the scene has always had.
TEST(Matrix, QuarterTurnAboutZCarriesTheSinglePrecisionAngle) {
    Matrix m;
    m.rotate(0, 0, 1, 90);
    EXPECT_EQ(m.mat[0][0], 7.549790126404332e-08);
    EXPECT_EQ(m.mat[1][1], 7.549790126404332e-08);
    EXPECT_EQ(m.mat[0][1], -1.0);
    EXPECT_EQ(m.mat[1][0], 1.0);
    EXPECT_EQ(m.mat[2][2], 1.0000000158932565);
    expectIdentityExcept(m, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 2}});
}

TEST(Matrix, RotationAfterTranslationSwingsThePositionAboutTheOrigin) {
    Matrix m;
    m.translate(1, 0, 0);
    m.rotate(0, 1, 0, 90);
    EXPECT_EQ(m.mat[0][3], 7.549790126404332e-08);
    EXPECT_EQ(m.mat[1][3], 0.0);
    EXPECT_EQ(m.mat[2][3], -1.0);
    EXPECT_EQ(m.mat[3][3], 1.0);
}

// Counter-clockwise seen from the tip of the axis: each case names where a unit vector must land.
TEST(Matrix, RotationDirectionAboutEachAxis) {
    struct Case {
        double axis[3], angle;
        int from;           // column of the identity that is turned
        double to[3];       // where it must end up
    } cases[] = {
        {{1, 0, 0}, 90, 1, {0, 0, 1}},     // about x: y -> z
        {{0, 1, 0}, 90, 2, {1, 0, 0}},     // about y: z -> x
        {{0, 0, 1}, 90, 0, {0, 1, 0}},     // about z: x -> y
        {{0, 0, 1}, -90, 0, {0, -1, 0}},   // negative angle turns the other way
        {{1, 1, 1}, 120, 0, {0, 1, 0}},    // the diagonal permutes the axes: x -> y
        {{0, -3, 0}, 90, 2, {-1, 0, 0}},   // a reversed, unnormalised axis
        {{0, 0, 1}, 360, 0, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        Matrix m;
        m.rotate(c.axis[0], c.axis[1], c.axis[2], c.angle);
        for (int r = 0; r < 3; r++)
            EXPECT_NEAR(m.mat[r][c.from], c.to[r], 1e-6)
                << "axis (" << c.axis[0] << "," << c.axis[1] << "," << c.axis[2] << ") angle " << c.angle << " row " << r;
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(m.mat[3][j], 0.0);
        EXPECT_EQ(m.mat[3][3], 1.0);
    }
}

TEST(Matrix, AxisLengthDoesNotMatter) {
    for (double angle : {0.7, -0.5, 33.0, 90.0}) {
        Matrix a, b;
        a.rotate(0, 2, 0, angle);
        b.rotate(0, 1, 0, angle);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                EXPECT_EQ(a.mat[i][j], b.mat[i][j]) << "angle " << angle;
    }
}

TEST(Matrix, ZeroAngleAndZeroAxisLeaveTheMatrixAlone) {
    Matrix start;
    start.translate(1.5, -2, 0.25);
    start.rotate(1, 2, 3, 17);
    for (auto [x, y, z, angle] : {std::array<double, 4>{0, 1, 0, 0}, {0, 0, 0, 45}, {0, 0, 0, 0}}) {
        Matrix m = start;
        m.rotate(x, y, z, angle);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                EXPECT_TRUE(std::isfinite(m.mat[i][j]));
                EXPECT_EQ(m.mat[i][j], start.mat[i][j]) << "axis (" << x << "," << y << "," << z << ") angle " << angle;
            }
    }
}

TEST(Matrix, PreMultiplyPutsTheOtherMatrixInFront) {
    Matrix scale, shear;
    scale.mat[0][0] = 2;  // scale x by 2
    shear.mat[0][1] = 1;  // x += y
    Matrix m = shear;
    m.matrix_pre_multiply(&scale);  // scale * shear: the shear's x row doubles
    EXPECT_EQ(m.mat[0][0], 2.0);
    EXPECT_EQ(m.mat[0][1], 2.0);
    m = scale;
    m.matrix_pre_multiply(&shear);  // shear * scale
    EXPECT_EQ(m.mat[0][0], 2.0);
    EXPECT_EQ(m.mat[0][1], 1.0);
}

TEST(Matrix, PreMultiplyByItselfSquares) {
    Matrix m;
    m.mat[0][1] = 2;
    m.mat[0][3] = 3;
    m.mat[2][2] = 2;
    m.matrix_pre_multiply(&m);
    const double expected[4][4] = {{1, 4, 0, 6}, {0, 1, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(m.mat[i][j], expected[i][j]) << i << "," << j;
}

// 720 half-degree steps make one turn apart from rounding, and nothing blows up on the way.
TEST(Matrix, ManySmallTurnsComeRoundWithoutBlowingUp) {
    Matrix m;
    m.translate(3, 1, 7);
    for (int i = 0; i < 720; i++)
        m.rotate(1, 0, 0, 0.5);
    EXPECT_NEAR(m.mat[0][3], 3, 1e-4);
    EXPECT_NEAR(m.mat[1][3], 1, 1e-4);
    EXPECT_NEAR(m.mat[2][3], 7, 1e-4);
}

}  // namespace
