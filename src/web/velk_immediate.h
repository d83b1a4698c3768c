#pragma once
// GL 1.x's immediate mode, kept on the program's side and handed to GL as plain triangle arrays.
//
// The browser's GL emulation gets immediate mode wrong in ways the scene depends on: it has no
// GL_POLYGON, packs attributes per vertex so that a normal or texture coordinate given once before
// several vertices is lost, and costs several milliseconds of script for each begin-end block.
// Here every vertex takes the current texture coordinate, normal and colour as GL 1.x says, quads
// and polygons become the triangles Mesa makes of them, and consecutive blocks drawn with the same
// texture state go out as one draw.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct ImmediateVertex {
    float position[3];
    float texCoord[2];
    float normal[3];
    float color[4];
};

// Triangles that share one texture state: each vertex of their primitives once, and three of them a
// triangle, in GL's order. Never more vertices than 16-bit indices can name.
struct ImmediateBatch {
    static constexpr size_t kMostVertices = 65536;
    bool textured = false;
    unsigned texture = 0;
    std::vector<ImmediateVertex> vertices;
    std::vector<std::uint16_t> triangles;
};

class ImmediateFrontEnd {
public:
    using Draw = std::function<void(const ImmediateBatch&)>;
    explicit ImmediateFrontEnd(Draw draw) : draw(std::move(draw)) {}

    // Modes are GL's: GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP and
    // GL_POLYGON. Points and lines are never drawn by velk and are dropped, and so is a primitive
    // larger than a batch can hold (velk's have a few dozen vertices at most).
    void begin(unsigned mode);
    void end();
    void vertex(float x, float y, float z);
    void texCoord(float s, float t) { current.texCoord[0] = s, current.texCoord[1] = t; }
    void normal(float x, float y, float z) { current.normal[0] = x, current.normal[1] = y, current.normal[2] = z; }
    void color(float r, float g, float b, float a = 1) {
        current.color[0] = r, current.color[1] = g, current.color[2] = b, current.color[3] = a;
    }

    // Texture state: true when it changed, after the pending triangles went out with the old one
    // (never between begin and end, where GL takes no state change).
    bool setTexturing(bool on);
    bool bindTexture(unsigned name);
    bool texturing() const { return pending.textured; }
    unsigned boundTexture() const { return pending.texture; }

    // Draws what is pending (nothing between begin and end). Anything else that changes GL's state
    // must call this first.
    void flush();

private:
    void emitPrimitive();
    void triangle(size_t a, size_t b, size_t c);

    Draw draw;
    ImmediateVertex current{{0, 0, 0}, {0, 0}, {0, 0, 1}, {1, 1, 1, 1}};
    ImmediateBatch pending;
    size_t base = 0;  // where the open primitive's vertices start in the batch
    unsigned mode = 0;
    bool inside = false;
};

// The triangles of a batch that may show: all but those whose three corners lie outside one and the
// same plane of the clip volume, of which GL's clipping leaves nothing. `clip` takes a vertex there
// (the projection times the modelview, column by column). A corner within a hair of a plane counts
// as inside, as GL computes in single precision.
std::vector<std::uint16_t> visibleTriangles(const ImmediateBatch& batch, const double clip[16]);

// What each of a frame's draws must upload. The n-th draw of a frame keeps its vertices and the
// triangles it drew from one frame to the next; one whose vertices are those the n-th draw had in
// the frame before (the ground and the walls always, the car while only its matrices move it)
// uploads none, and one that shows the same of its triangles (always, while its matrices stay
// the same) uploads no triangles either.
class RetainedDraws {
public:
    struct Use {
        size_t slot;            // the n of the n-th draw
        bool uploadVertices;    // its vertices differ from the slot's, which keeps them from now on
        bool uploadTriangles;   // so do the triangles it shows
        const std::vector<std::uint16_t>* shown;  // those, which the slot keeps
    };
    Use next(const ImmediateBatch& batch, const double clip[16]);
    // The next draw is the first of a frame.
    void frameEnded() { nextSlot = 0; }

private:
    struct Slot {
        std::uint64_t vertices;  // their fingerprint
        size_t vertexCount;
        std::vector<std::uint16_t> triangles;
        double clip[16];
        std::vector<std::uint16_t> shown;
    };
    std::vector<Slot> held;
    size_t nextSlot = 0;
};

// Draws batches with GL's vertex arrays, each from buffer objects of its own that keep its vertices
// and the triangles it shows while they stay the same. The browser's emulation copies client-side
// arrays into a buffer of its own at every draw (velk's frame was some 870 KB of vertices, and for
// the first 64 frames each draw got a buffer made anew), and Firefox and WebKit spent 4 to 12 ms a
// frame in those uploads. Triangles out of sight are not drawn: where the browser runs WebGL on the
// page's own thread with a software renderer (WebKit), every triangle drawn costs the page time,
// and two thirds of the ground lie out of sight from the start.
class BufferedDraws {
public:
    void draw(const ImmediateBatch& batch);
    void frameEnded() { retained.frameEnded(); }

private:
    RetainedDraws retained;
    std::vector<unsigned> vertexBuffers, triangleBuffers;
};
