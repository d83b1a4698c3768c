/*
 * Owns the car and the camera rig, drawing only the car.
 */
#include "CWorld.h"

World::World() : car(new Car), rig(new Sphere) { rig->translate(3, 1, 7); }

void World::draw_world(unsigned int texture) { car->draw(texture); }
