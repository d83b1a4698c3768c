#include "velk_immediate.h"

// Buffer objects are GL 1.5.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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

namespace {

static_assert(sizeof(ImmediateVertex) % sizeof(std::uint64_t) == 0, "vertices are compared a word at a time");

// Word by word: the C library's memcmp goes a byte at a time in the browser, where a frame holds
// some 870 KB of vertices.
bool sameBits(const std::vector<ImmediateVertex>& a, const std::vector<ImmediateVertex>& b) {
    if (a.size() != b.size())
        return false;
    const auto* x = reinterpret_cast<const unsigned char*>(a.data());
    const auto* y = reinterpret_cast<const unsigned char*>(b.data());
    const size_t bytes = a.size() * sizeof(ImmediateVertex);
    for (size_t i = 0; i < bytes; i += sizeof(std::uint64_t)) {
        std::uint64_t u, v;
        std::memcpy(&u, x + i, sizeof u);
        std::memcpy(&v, y + i, sizeof v);
        if (u != v)
            return false;
    }
    return true;
}

const void* offsetOf(size_t offset) { return reinterpret_cast<const void*>(offset); }

}  // namespace

RetainedVertices::Use RetainedVertices::next(const std::vector<ImmediateVertex>& vertices) {
    const size_t slot = nextSlot++;
    if (slot == held.size()) {
        held.push_back(vertices);
        return {slot, true};
    }
    if (sameBits(held[slot], vertices))
        return {slot, false};
    held[slot] = vertices;
    return {slot, true};
}

void BufferedDraws::draw(const ImmediateBatch& batch) {
    const RetainedVertices::Use use = retained.next(batch.triangles);
    if (use.slot == buffers.size()) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        buffers.push_back(name);
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffers[use.slot]);
    if (use.upload)
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.triangles.size() * sizeof(ImmediateVertex)),
                     batch.triangles.data(), GL_STATIC_DRAW);
    const GLsizei stride = sizeof(ImmediateVertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, offsetOf(offsetof(ImmediateVertex, position)));
    glNormalPointer(GL_FLOAT, stride, offsetOf(offsetof(ImmediateVertex, normal)));
    glColorPointer(4, GL_FLOAT, stride, offsetOf(offsetof(ImmediateVertex, color)));
    if (batch.textured) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, offsetOf(offsetof(ImmediateVertex, texCoord)));
    }
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(batch.triangles.size()));
    if (batch.textured)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
