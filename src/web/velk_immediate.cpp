#include "velk_immediate.h"

#include <GL/gl.h>

#include <cstddef>

void ImmediateFrontEnd::begin(unsigned m) {
    mode = m;
    inside = true;
    primitive.clear();
}

void ImmediateFrontEnd::vertex(float x, float y, float z) {
    if (!inside)
        return;
    ImmediateVertex v = current;
    v.position[0] = x, v.position[1] = y, v.position[2] = z;
    primitive.push_back(v);
}

void ImmediateFrontEnd::end() {
    if (!inside)
        return;
    inside = false;
    emitPrimitive();
    primitive.clear();
}

void ImmediateFrontEnd::triangle(size_t a, size_t b, size_t c) {
    pending.triangles.push_back(primitive[a]);
    pending.triangles.push_back(primitive[b]);
    pending.triangles.push_back(primitive[c]);
}

// The splits are Mesa's (its draw module's decomposition, with GL's last provoking vertex): the same
// diagonals, and the same first vertex in each triangle, on which the rounding of interpolated
// depth depends where the car's faces lie on its patches. So the frames are the desktop program's
// to the bit.
void ImmediateFrontEnd::emitPrimitive() {
    const size_t n = primitive.size();
    switch (mode) {
    case GL_TRIANGLES:
        for (size_t i = 0; i + 2 < n; i += 3)
            triangle(i, i + 1, i + 2);
        break;
    case GL_TRIANGLE_STRIP:
        for (size_t i = 0; i + 2 < n; i++)
            if (i % 2 == 0)
                triangle(i, i + 1, i + 2);
            else
                triangle(i + 1, i, i + 2);
        break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        for (size_t i = 1; i + 1 < n; i++)
            triangle(i, i + 1, 0);
        break;
    case GL_QUADS:
        for (size_t i = 0; i + 3 < n; i += 4) {
            triangle(i, i + 1, i + 3);
            triangle(i + 1, i + 2, i + 3);
        }
        break;
    case GL_QUAD_STRIP:
        for (size_t i = 0; i + 3 < n; i += 2) {
            triangle(i, i + 1, i + 3);
            triangle(i, i + 3, i + 2);
        }
        break;
    default:
        break;
    }
}

bool ImmediateFrontEnd::setTexturing(bool on) {
    if (pending.textured == on)
        return false;
    flush();
    pending.textured = on;
    return true;
}

bool ImmediateFrontEnd::bindTexture(unsigned name) {
    if (pending.texture == name)
        return false;
    flush();
    pending.texture = name;
    return true;
}

void ImmediateFrontEnd::flush() {
    if (pending.triangles.empty())
        return;
    draw(pending);
    pending.triangles.clear();
}

void drawImmediateBatch(const ImmediateBatch& batch) {
    const ImmediateVertex* v = batch.triangles.data();
    const GLsizei stride = sizeof(ImmediateVertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, v->position);
    glNormalPointer(GL_FLOAT, stride, v->normal);
    glColorPointer(4, GL_FLOAT, stride, v->color);
    if (batch.textured) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, v->texCoord);
    }
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(batch.triangles.size()));
    if (batch.textured)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
