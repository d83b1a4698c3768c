#pragma once
// Two library calls the browser's GLU and GLUT lack or get wrong, computed as the desktop's
// libraries compute them, so that the web frame matches the desktop's.

#include <vector>

// The rotation gluLookAt multiplies onto the current matrix, column-major, before it translates by
// the negated eye. Computed in single precision, step for step as GLU does.
void lookAtRotation(double eyeX, double eyeY, double eyeZ, double centerX, double centerY, double centerZ,
                    double upX, double upY, double upZ, float m[16]);

// glutSolidSphere's mesh: the top vertex, stacks - 1 rings of `slices` vertices from the top down,
// the bottom vertex; drawn as `stacks` triangle strips of 2 * (slices + 1) indices each.
struct SphereMesh {
    std::vector<float> vertices, normals;  // x, y, z each
    std::vector<unsigned short> strips;
    int stripCount = 0, stripLength = 0;
};
SphereMesh solidSphere(double radius, int slices, int stacks);
