#pragma once

#include "CShape.h"

// The camera rig is a Sphere: only its model matrix matters, the frame never draws it.
class Sphere : public Shape {
public:
    void draw(unsigned int texture) override;
};
