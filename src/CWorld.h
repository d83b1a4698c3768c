#pragma once

#include <memory>

#include "CCar.h"
#include "CSphere.h"

// The two objects of the scene that move: the car, and the invisible rig that carries the camera.
class World {
public:
    std::unique_ptr<Car> car;
    std::unique_ptr<Sphere> rig;

    World();  // no GL call: built before main, without a context
    void draw_world(unsigned int texture);
};
