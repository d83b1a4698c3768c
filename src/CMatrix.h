#pragma once

// A 4x4 homogeneous transformation in double precision. Points are column vectors, mat[row][col],
// the translation sits in rows 0-2 of column 3. Every change is applied in world coordinates:
// the new transformation goes in front of the one already held.
class Matrix {
public:
    double mat[4][4];

    Matrix();  // identity

    // this <- other * this. `other` may be this matrix itself.
    void matrix_pre_multiply(const Matrix* other);
    void translate(double dx, double dy, double dz);
    // Turns by `angle` degrees about the axis (x, y, z) through the origin (counter-clockwise seen
    // from the tip of the axis). A zero-length axis leaves the matrix as it is.
    void rotate(double x, double y, double z, double angle);
};
