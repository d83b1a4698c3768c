#pragma once

#include <array>

#include "CMatrix.h"

// An object of the scene: a model matrix that maps its local coordinates to the world, and a way
// to draw itself.
class Shape {
public:
    Matrix MC;

    Shape() = default;
    virtual ~Shape() = default;

    void translate(double dx, double dy, double dz);
    void rotate(double x, double y, double z, double angle);
    // Multiplies OpenGL's current matrix by MC; the caller chooses the matrix mode and brackets it.
    void ctm_multiply() const;
    // Where the local point (1, 1, 1) is in the world: the eye for the camera rig, the look-at
    // point for the car.
    std::array<float, 3> sightPoint() const;

    virtual void draw(unsigned int texture) = 0;
};
