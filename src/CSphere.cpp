#include "CSphere.h"

#include <GL/glut.h>

// A small untextured ball at the object's origin, should anybody ever want to see the rig.
void Sphere::draw(unsigned int /*texture*/) {
    glPushMatrix();
    ctm_multiply();
    glutSolidSphere(0.2, 10, 10);
    glPopMatrix();
}
