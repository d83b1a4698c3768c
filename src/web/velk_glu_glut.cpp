#include "velk_glu_glut.h"

#include <cmath>
#include <cstdlib>

namespace {

// In float throughout, with the square root taken in double, as GLU's C does it.
void normalize(float v[3]) {
    const float r = static_cast<float>(std::sqrt(static_cast<double>(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])));
    if (r == 0.0f)
        return;
    v[0] /= r;
    v[1] /= r;
    v[2] /= r;
}

void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Sine and cosine at n + 1 even steps around a circle (half a circle for `half`), the last equal to
// the first on a whole circle; a negative n runs the other way. The angle is a float, the sine
// and cosine are taken in double and rounded.
void circleTable(int n, bool half, std::vector<float>& sint, std::vector<float>& cost) {
    const int size = std::abs(n);
    const float pi = static_cast<float>(M_PI);
    const float angle = (half ? 1 : 2) * pi / static_cast<float>(n == 0 ? 1 : n);
    sint.assign(size + 1, 0.0f);
    cost.assign(size + 1, 0.0f);
    cost[0] = 1.0f;
    for (int i = 1; i < size; i++) {
        sint[i] = static_cast<float>(std::sin(static_cast<double>(angle * static_cast<float>(i))));
        cost[i] = static_cast<float>(std::cos(static_cast<double>(angle * static_cast<float>(i))));
    }
    if (half) {
        sint[size] = 0.0f;
        cost[size] = -1.0f;
    } else {
        sint[size] = sint[0];
        cost[size] = cost[0];
    }
}

}  // namespace

void lookAtRotation(double eyeX, double eyeY, double eyeZ, double centerX, double centerY, double centerZ,
                    double upX, double upY, double upZ, float m[16]) {
    float forward[3] = {static_cast<float>(centerX - eyeX), static_cast<float>(centerY - eyeY),
                        static_cast<float>(centerZ - eyeZ)};
    float up[3] = {static_cast<float>(upX), static_cast<float>(upY), static_cast<float>(upZ)};
    normalize(forward);
    float side[3];
    cross(forward, up, side);
    normalize(side);
    cross(side, forward, up);
    for (int i = 0; i < 16; i++)
        m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    for (int col = 0; col < 3; col++) {
        m[4 * col + 0] = side[col];
        m[4 * col + 1] = up[col];
        m[4 * col + 2] = -forward[col];
    }
}

SphereMesh solidSphere(double radiusIn, int slices, int stacks) {
    SphereMesh mesh;
    if (slices <= 0 || stacks < 2)
        return mesh;
    const float radius = static_cast<float>(radiusIn);
    const int count = slices * (stacks - 1) + 2;
    std::vector<float> sint1, cost1, sint2, cost2;
    circleTable(-slices, false, sint1, cost1);
    circleTable(stacks, true, sint2, cost2);

    auto add = [&mesh](float x, float y, float z, float nx, float ny, float nz) {
        mesh.vertices.insert(mesh.vertices.end(), {x, y, z});
        mesh.normals.insert(mesh.normals.end(), {nx, ny, nz});
    };
    add(0, 0, radius, 0, 0, 1);
    for (int i = 1; i < stacks; i++)
        for (int j = 0; j < slices; j++) {
            const float x = cost1[j] * sint2[i], y = sint1[j] * sint2[i], z = cost2[i];
            add(x * radius, y * radius, z * radius, x, y, z);
        }
    add(0, 0, -radius, 0, 0, -1);

    // Each strip alternates between a ring and the one above it (or a pole) and closes by
    // repeating its first pair.
    auto pair = [&mesh](int a, int b) {
        mesh.strips.push_back(static_cast<unsigned short>(a));
        mesh.strips.push_back(static_cast<unsigned short>(b));
    };
    for (int j = 0; j < slices; j++)
        pair(j + 1, 0);
    pair(1, 0);
    for (int i = 0; i < stacks - 2; i++) {
        const int offset = 1 + i * slices;
        for (int j = 0; j < slices; j++)
            pair(offset + j + slices, offset + j);
        pair(offset + slices, offset);
    }
    const int offset = 1 + (stacks - 2) * slices;
    for (int j = 0; j < slices; j++)
        pair(count - 1, offset + j);
    pair(count - 1, offset);
    mesh.stripCount = stacks;
    mesh.stripLength = 2 * (slices + 1);
    return mesh;
}
