#include "velk_immediate.h"

// Buffer objects are GL 1.5.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

void ImmediateFrontEnd::begin(unsigned m) {
    mode = m;
    inside = true;
    base = pending.vertices.size();
}

// Straight into the batch: a frame's vertices are written once, and are still in the cache when
// the draw looks them over.
void ImmediateFrontEnd::vertex(float x, float y, float z) {
    if (!inside)
        return;
    ImmediateVertex& v = pending.vertices.emplace_back(current);
    v.position[0] = x, v.position[1] = y, v.position[2] = z;
}

void ImmediateFrontEnd::end() {
    if (!inside)
        return;
    inside = false;
    emitPrimitive();
}

// Of the primitive's vertices, which follow the batch's first `base`.
void ImmediateFrontEnd::triangle(size_t a, size_t b, size_t c) {
    pending.triangles.push_back(static_cast<std::uint16_t>(base + a));
    pending.triangles.push_back(static_cast<std::uint16_t>(base + b));
    pending.triangles.push_back(static_cast<std::uint16_t>(base + c));
}

// The splits are Mesa's (its draw module's decomposition, with GL's last provoking vertex): the same
// diagonals, and the same first vertex in each triangle, on which the rounding of interpolated
// depth depends where the car's faces lie on its patches. So the frames are the desktop program's
// to the bit.
void ImmediateFrontEnd::emitPrimitive() {
    const size_t n = pending.vertices.size() - base;
    if (n > ImmediateBatch::kMostVertices) {
        pending.vertices.resize(base);
        return;
    }
    if (pending.vertices.size() > ImmediateBatch::kMostVertices) {
        // The batch is full: what came before goes out, and the primitive starts the next one.
        std::vector<ImmediateVertex> primitive(pending.vertices.begin() + static_cast<std::ptrdiff_t>(base),
                                               pending.vertices.end());
        pending.vertices.resize(base);
        flush();
        pending.vertices = std::move(primitive);
        base = 0;
    }
    const size_t triangles = pending.triangles.size();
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
    if (pending.triangles.size() == triangles)
        pending.vertices.resize(base);  // a primitive that makes no triangle needs no vertices
}

// Between glBegin and glEnd GL takes no state changes: they are errors, and change nothing.
bool ImmediateFrontEnd::setTexturing(bool on) {
    if (inside || pending.textured == on)
        return false;
    flush();
    pending.textured = on;
    return true;
}

bool ImmediateFrontEnd::bindTexture(unsigned name) {
    if (inside || pending.texture == name)
        return false;
    flush();
    pending.texture = name;
    return true;
}

void ImmediateFrontEnd::flush() {
    if (inside || pending.triangles.empty())
        return;
    draw(pending);
    pending.vertices.clear();
    pending.triangles.clear();
}

namespace {

static_assert(sizeof(ImmediateVertex) % sizeof(std::uint64_t) == 0, "vertices are read a word at a time");

std::uint64_t rotateLeft(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

const std::uint64_t kPrime1 = 0x9E3779B185EBCA87u, kPrime2 = 0xC2B2AE3D27D4EB4Fu;

std::uint64_t mix(std::uint64_t lane, std::uint64_t word) { return rotateLeft(lane + word * kPrime2, 31) * kPrime1; }

// A 64-bit fingerprint of the vertices' bits, in four lanes (xxHash64's rounds), so that the
// multiplications need not wait on each other. Comparing a frame's 460 KB of vertices with a copy
// kept from the frame before read the copy back from memory at every frame (a quarter of a
// millisecond in the browser); the vertices just made are still in the cache. Two different sets of
// vertices share a fingerprint about once in 10^19.
std::uint64_t fingerprint(const std::vector<ImmediateVertex>& vertices) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(vertices.data());
    const size_t words = vertices.size() * sizeof(ImmediateVertex) / sizeof(std::uint64_t);
    std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    size_t i = 0;
    for (; i + 4 <= words; i += 4) {
        std::uint64_t w[4];
        std::memcpy(w, bytes + i * sizeof(std::uint64_t), sizeof w);
        for (int k = 0; k < 4; k++)
            lanes[k] = mix(lanes[k], w[k]);
    }
    for (; i < words; i++) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i * sizeof(std::uint64_t), sizeof w);
        lanes[i % 4] = mix(lanes[i % 4], w);
    }
    std::uint64_t h = rotateLeft(lanes[0], 1) + rotateLeft(lanes[1], 7) + rotateLeft(lanes[2], 12) +
                      rotateLeft(lanes[3], 18) + words;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    return h;
}

// GL's single-precision vertex transform is off by far less than this share of a corner's
// coordinates; a corner nearer a plane than that is taken to be inside it.
const double kSlack = 1e-5;

// Which planes of the clip volume a vertex lies outside: bits 0 and 1 for x > w and x < -w, 2 and 3
// for y, 4 and 5 for z.
unsigned outside(const double clip[16], const float position[3]) {
    double c[4];
    for (int row = 0; row < 4; row++)
        c[row] = clip[row] * position[0] + clip[4 + row] * position[1] + clip[8 + row] * position[2] + clip[12 + row];
    const double slack = kSlack * (std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]) + std::fabs(c[3]));
    unsigned planes = 0;
    for (int axis = 0; axis < 3; axis++) {
        if (c[axis] > c[3] + slack)
            planes |= 1u << (2 * axis);
        if (c[axis] < -c[3] - slack)
            planes |= 2u << (2 * axis);
    }
    return planes;
}

const void* offsetOf(size_t offset) { return reinterpret_cast<const void*>(offset); }

}  // namespace

std::vector<std::uint16_t> visibleTriangles(const ImmediateBatch& batch, const double clip[16]) {
    std::vector<unsigned char> planes(batch.vertices.size());
    for (size_t v = 0; v < batch.vertices.size(); v++)
        planes[v] = static_cast<unsigned char>(outside(clip, batch.vertices[v].position));
    std::vector<std::uint16_t> shown;
    shown.reserve(batch.triangles.size());
    for (size_t t = 0; t + 2 < batch.triangles.size(); t += 3) {
        const std::uint16_t* corners = &batch.triangles[t];
        if (planes[corners[0]] & planes[corners[1]] & planes[corners[2]])
            continue;
        shown.insert(shown.end(), corners, corners + 3);
    }
    return shown;
}

RetainedDraws::Use RetainedDraws::next(const ImmediateBatch& batch, const double clip[16]) {
    const size_t slot = nextSlot++;
    const bool fresh = slot == held.size();
    if (fresh)
        held.emplace_back();
    Slot& kept = held[slot];
    const std::uint64_t vertices = fingerprint(batch.vertices);
    const bool sameVertices = !fresh && kept.vertexCount == batch.vertices.size() && kept.vertices == vertices;
    const bool sameTriangles = !fresh && kept.triangles == batch.triangles;
    const bool sameClip = !fresh && std::memcmp(kept.clip, clip, sizeof kept.clip) == 0;
    kept.vertices = vertices;
    kept.vertexCount = batch.vertices.size();
    if (!sameTriangles)
        kept.triangles = batch.triangles;
    std::memcpy(kept.clip, clip, sizeof kept.clip);
    bool newShown = false;
    if (!(sameVertices && sameTriangles && sameClip)) {
        std::vector<std::uint16_t> shown = visibleTriangles(batch, clip);
        newShown = fresh || shown != kept.shown;
        kept.shown = std::move(shown);
    }
    return {slot, !sameVertices, newShown, &kept.shown};
}

void BufferedDraws::draw(const ImmediateBatch& batch) {
    GLfloat projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    double clip[16];
    for (int col = 0; col < 4; col++)
        for (int row = 0; row < 4; row++) {
            double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += static_cast<double>(projection[4 * k + row]) * modelview[4 * col + k];
            clip[4 * col + row] = sum;
        }
    const RetainedDraws::Use use = retained.next(batch, clip);
    if (use.slot == vertexBuffers.size()) {
        GLuint names[2] = {0, 0};
        glGenBuffers(2, names);
        vertexBuffers.push_back(names[0]);
        triangleBuffers.push_back(names[1]);
    }
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers[use.slot]);
    if (use.uploadVertices)
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.vertices.size() * sizeof(ImmediateVertex)),
                     batch.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, triangleBuffers[use.slot]);
    const std::vector<std::uint16_t>& shown = *use.shown;
    if (use.uploadTriangles)
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(shown.size() * sizeof(std::uint16_t)),
                     shown.data(), GL_STATIC_DRAW);
    if (!shown.empty()) {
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
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(shown.size()), GL_UNSIGNED_SHORT, offsetOf(0));
        if (batch.textured)
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
