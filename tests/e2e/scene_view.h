#pragma once
// Where things of the scene land in the 800 x 800 window, and which colour they should have there,
// worked out on our own: a perspective of 40 degrees with aspect 1, a look-at camera with up
// (0, 1, 0), exponential-squared fog of density 0.011 towards the clear colour.

#include <cmath>
#include <string>
#include <vector>

#include "velk_session.h"

struct V3 {
    double x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(double k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline V3 unit(V3 a) { return (1 / std::sqrt(dot(a, a))) * a; }

const double kPi = 3.14159265358979323846;
const int kSize = 800;

struct Camera {
    V3 eye, ref;

    V3 forward() const { return unit(ref - eye); }
    V3 side() const { return unit(cross(forward(), {0, 1, 0})); }
    V3 up() const { return cross(side(), forward()); }
    double focal() const { return 1 / std::tan(20 * kPi / 180); }

    // Window pixel (column, row from the top) of a world point; its depth along the line of sight.
    void project(V3 p, int* col, int* row, double* depth = nullptr) const {
        const V3 d = p - eye;
        const double z = dot(d, forward());
        const double ndcX = focal() * dot(d, side()) / z, ndcY = focal() * dot(d, up()) / z;
        *col = static_cast<int>(std::floor((ndcX + 1) * kSize / 2));
        *row = static_cast<int>(std::floor(kSize - (ndcY + 1) * kSize / 2));
        if (depth)
            *depth = z;
    }
    // The line of sight through the centre of a pixel, one unit of depth long, in a window of
    // width x height: the viewport follows the window, the aspect stays 1.
    V3 ray(int col, int row, int width = kSize, int height = kSize) const {
        const double ndcX = (col + 0.5) / (width / 2.0) - 1, ndcY = 1 - (row + 0.5) / (height / 2.0);
        return forward() + (ndcX / focal()) * side() + (ndcY / focal()) * up();
    }
};

const Rgb kClearColour{51, 128, 255};  // (0.2, 0.5, 1.0): the sky, and the colour the fog fades to
const Rgb kBodyColour{102, 26, 26};     // (0.4, 0.1, 0.1) times the white texel of the car sheet

// What fog leaves of a surface colour at a depth: GL fades by exp(-(0.011 d)^2).
inline Rgb fogged(Rgb c, double depth) {
    const double f = std::exp(-(0.011 * depth) * (0.011 * depth));
    auto mix = [f](int surface, int fog) { return static_cast<int>(std::lround(f * surface + (1 - f) * fog)); };
    return {mix(c.r, kClearColour.r), mix(c.g, kClearColour.g), mix(c.b, kClearColour.b)};
}

// The car as the arrow keys move it, in double: turned `yaw` degrees to its left (from +x towards
// -z), standing at `pos`.
struct CarPose {
    double yaw = 0;
    V3 pos{0, 0, 0};

    V3 heading() const { return {std::cos(yaw * kPi / 180), 0, -std::sin(yaw * kPi / 180)}; }
    V3 right() const { return {std::sin(yaw * kPi / 180), 0, std::cos(yaw * kPi / 180)}; }
    V3 world(V3 local) const { return pos + local.x * heading() + V3{0, local.y, 0} + local.z * right(); }
    V3 local(V3 world) const {
        const V3 d = world - pos;
        return {dot(d, heading()), d.y, dot(d, right())};
    }

    void up(int times = 1) {
        for (int i = 0; i < times; i++)
            pos = pos + 0.1 * heading();
    }
    void down(int times = 1) {
        for (int i = 0; i < times; i++)
            pos = pos - 0.1 * heading();
    }
    void turn(double degrees, int times = 1) {
        for (int i = 0; i < times; i++) {
            yaw += degrees;
            pos = pos + 0.1 * heading();
        }
    }

    // The camera riding behind: it looks at the car's point (1, 1, 1) from five units behind it.
    Camera following() const { return {world({-4, 1, 1}), world({1, 1, 1})}; }

    // Whether a line of sight passes near the car (its box, wheels included, with room to spare).
    bool near(V3 from, V3 direction) const {
        const V3 o = local(from), d = local(from + direction) - o;
        const double lo[3] = {-1.3, -0.7, -0.9}, hi[3] = {1.3, 0.9, 0.9};
        const double oc[3] = {o.x, o.y, o.z}, dc[3] = {d.x, d.y, d.z};
        double t0 = 0, t1 = 1e9;
        for (int a = 0; a < 3; a++) {
            if (std::fabs(dc[a]) < 1e-12) {
                if (oc[a] < lo[a] || oc[a] > hi[a])
                    return false;
                continue;
            }
            double ta = (lo[a] - oc[a]) / dc[a], tb = (hi[a] - oc[a]) / dc[a];
            if (ta > tb)
                std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
        }
        return t0 <= t1;
    }
};

// A point of the car's body (a face that shows the plain body colour), seen by `camera`. `body`:
// the body colour times the one texel of the car sheet such faces show.
inline Probe bodyProbe(const Camera& camera, const CarPose& car, V3 local, const std::string& what,
                       Rgb body = kBodyColour) {
    int col, row;
    double depth;
    camera.project(car.world(local), &col, &row, &depth);
    return {col, row, fogged(body, depth), 10, "the car's " + what};
}

inline Probe skyProbe(int col, int row) { return {col, row, kClearColour, 3, "the sky above the walls"}; }

// The two colours of the grass bitmap, its left and its right column.
struct Stripes {
    Rgb first = kGrassA, second = kGrassB;
};

// The grass stripe under a pixel: the tile at x0 = 4i - 100 shows the bitmap's left column from x0
// to x0 + 2 and its right column from there to x0 + 4. False where the line of sight misses the
// ground nearby.
inline bool groundStripe(const Camera& camera, int col, int row, Rgb* colour, double* depth,
                         const Stripes& stripes = Stripes()) {
    const V3 d = camera.ray(col, row);
    if (d.y >= 0)
        return false;
    const double t = (-0.5 - camera.eye.y) / d.y;
    const V3 p = camera.eye + t * d;
    if (t > 12 || p.x < -95 || p.x > 99 || p.z < -155 || p.z > 9)
        return false;
    *colour = std::fmod(p.x + 100, 4) < 2 ? stripes.first : stripes.second;
    *depth = t;
    return true;
}

// Ground probes on a grid of the window's lower half, where the stripe under the pixel is plain:
// the same all around it, and no car in the way.
inline std::vector<Probe> groundProbes(const Camera& camera, const CarPose& car, const Stripes& stripes = Stripes()) {
    std::vector<Probe> probes;
    for (int row = 430; row < kSize; row += 40)
        for (int col = 20; col < kSize; col += 40) {
            Rgb colour;
            double depth;
            if (!groundStripe(camera, col, row, &colour, &depth, stripes) || car.near(camera.eye, camera.ray(col, row)))
                continue;
            bool plain = true;
            for (int dc = -4; dc <= 4 && plain; dc += 4)
                for (int dr = -4; dr <= 4 && plain; dr += 4) {
                    Rgb around;
                    double ignored;
                    plain = groundStripe(camera, col + dc, row + dr, &around, &ignored, stripes) && around.r == colour.r &&
                            !car.near(camera.eye, camera.ray(col + dc, row + dr));
                }
            if (plain)
                probes.push_back({col, row, fogged(colour, depth), 10,
                                  colour.r == stripes.first.r ? "the grass's first stripe" : "the grass's second stripe"});
        }
    return probes;
}
