#include "CMatrix.h"

#include <cmath>

Matrix::Matrix() {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            mat[i][j] = (i == j) ? 1.0 : 0.0;
}

void Matrix::matrix_pre_multiply(const Matrix* other) {
    double product[4][4];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            double sum = 0.0;
            for (int k = 0; k < 4; k++)
                sum += other->mat[i][k] * mat[k][j];
            product[i][j] = sum;
        }
    }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            mat[i][j] = product[i][j];
}

void Matrix::translate(double dx, double dy, double dz) {
    mat[0][3] += dx;
    mat[1][3] += dy;
    mat[2][3] += dz;
    mat[3][3] = 1.0;
}

void Matrix::rotate(double x, double y, double z, double angle) {
    // The angle, its cosine and sine and the unit axis are deliberately single precision (and pi is
    // 3.1415926): the camera and the car have always moved by exactly these roundings.
    const float rad = angle * 3.1415926 / 180;
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len == 0.0f)
        return;  // no direction to turn about; dividing would fill the matrix with NaN for good
    const float c = std::cos(static_cast<double>(rad));
    const float t = 1 - c;
    const float s = std::sin(static_cast<double>(rad));
    const float fx = x / len;
    const float fy = y / len;
    const float fz = z / len;

    // The entries are formed in double from the single-precision values.
    const double ux = fx, uy = fy, uz = fz, dc = c, dt = t, ds = s;
    Matrix r;
    r.mat[0][0] = ux * ux * dt + dc;
    r.mat[0][1] = ux * uy * dt - uz * ds;
    r.mat[0][2] = ux * uz * dt + uy * ds;
    r.mat[1][0] = uy * ux * dt + uz * ds;
    r.mat[1][1] = uy * uy * dt + dc;
    r.mat[1][2] = uy * uz * dt - ux * ds;
    r.mat[2][0] = uz * ux * dt - uy * ds;
    r.mat[2][1] = uz * uy * dt + ux * ds;
    r.mat[2][2] = uz * uz * dt + dc;
    matrix_pre_multiply(&r);
}
