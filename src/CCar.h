#pragma once

#include "CShape.h"

// The car the user drives. Local frame: +x is the heading (the front face is at x = 1), +y is up,
// +z is the right-hand side. The tables are filled once by the constructor.
class Car : public Shape {
public:
    float vertex[24][3];
    int face[15][4];
    float wheel[4][3];

    Car();

    void draw(unsigned int texture) override;
    void draw_face(int row);
    // Faces drawn a second time with patches of the car texture sheet.
    void TopBot();
    void FrontBumper();
    void Corners();
};
