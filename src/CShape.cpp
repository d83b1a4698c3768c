#include "CShape.h"

#include <GL/glut.h>

void Shape::translate(double dx, double dy, double dz) { MC.translate(dx, dy, dz); }

void Shape::rotate(double x, double y, double z, double angle) { MC.rotate(x, y, z, angle); }

void Shape::ctm_multiply() const {
    // Column-major for GL. Row 3 of MC is never handed over: the bottom row is always (0, 0, 0, 1).
    GLfloat m[16];
    for (int col = 0; col < 4; col++) {
        for (int row = 0; row < 3; row++)
            m[4 * col + row] = static_cast<GLfloat>(MC.mat[row][col]);
        m[4 * col + 3] = (col == 3) ? 1.0f : 0.0f;
    }
    glMultMatrixf(m);
}

std::array<float, 3> Shape::sightPoint() const {
    std::array<float, 3> p;
    for (int r = 0; r < 3; r++)
        p[r] = static_cast<float>(((MC.mat[r][0] + MC.mat[r][1]) + MC.mat[r][2]) + MC.mat[r][3]);
    return p;
}
