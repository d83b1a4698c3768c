#pragma once
// GL 1.x's immediate mode, kept on the program's side and handed to GL as plain triangle arrays.
//
// The browser's GL emulation gets immediate mode wrong in ways the scene depends on: it has no
// GL_POLYGON, packs attributes per vertex so that a normal or texture coordinate given once before
// several vertices is lost, and costs several milliseconds of script for each begin-end block.
// Here every vertex takes the current texture coordinate, normal and colour as GL 1.x says, quads
// and polygons become the triangles Mesa makes of them, and consecutive blocks drawn with the same
// texture state go out as one draw.

#include <functional>
#include <vector>

struct ImmediateVertex {
    float position[3];
    float texCoord[2];
    float normal[3];
    float color[4];
};

// Triangles that share one texture state: three vertices each.
struct ImmediateBatch {
    bool textured = false;
    unsigned texture = 0;
    std::vector<ImmediateVertex> triangles;
};

class ImmediateFrontEnd {
public:
    using Draw = std::function<void(const ImmediateBatch&)>;
    explicit ImmediateFrontEnd(Draw draw) : draw(std::move(draw)) {}

    // Modes are GL's: GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP and
    // GL_POLYGON. Points and lines are never drawn by velk and are dropped.
    void begin(unsigned mode);
    void end();
    void vertex(float x, float y, float z);
    void texCoord(float s, float t) { current.texCoord[0] = s, current.texCoord[1] = t; }
    void normal(float x, float y, float z) { current.normal[0] = x, current.normal[1] = y, current.normal[2] = z; }
    void color(float r, float g, float b, float a = 1) {
        current.color[0] = r, current.color[1] = g, current.color[2] = b, current.color[3] = a;
    }

    // Texture state: true when it changed, after the pending triangles went out with the old one.
    bool setTexturing(bool on);
    bool bindTexture(unsigned name);
    bool texturing() const { return pending.textured; }
    unsigned boundTexture() const { return pending.texture; }

    // Draws what is pending. Anything else that changes GL's state must call this first.
    void flush();

private:
    void emitPrimitive();
    void triangle(size_t a, size_t b, size_t c);

    Draw draw;
    ImmediateVertex current{{0, 0, 0}, {0, 0}, {0, 0, 1}, {1, 1, 1, 1}};
    ImmediateBatch pending;
    std::vector<ImmediateVertex> primitive;
    unsigned mode = 0;
    bool inside = false;
};

// Which of a frame's draws must upload their vertices. The n-th draw of a frame keeps its vertices
// from one frame to the next; one whose vertices are those the n-th draw had in the frame before
// (the ground and the walls always, the car while only its matrices move it) uploads nothing.
class RetainedVertices {
public:
    struct Use {
        size_t slot;  // the n of the n-th draw
        bool upload;  // its vertices differ from the slot's, which keeps them from now on
    };
    Use next(const std::vector<ImmediateVertex>& vertices);
    // The next draw is the first of a frame.
    void frameEnded() { nextSlot = 0; }

private:
    std::vector<std::vector<ImmediateVertex>> held;
    size_t nextSlot = 0;
};

// Draws batches with GL's vertex arrays, each from a buffer object of its own that keeps its
// vertices while they stay the same. The browser's emulation copies client-side arrays into a
// buffer of its own at every draw (velk's frame is some 870 KB of vertices, and for the first 64
// frames each draw gets a buffer made anew), and Firefox and WebKit spent 4 to 12 ms a frame in
// those uploads.
class BufferedDraws {
public:
    void draw(const ImmediateBatch& batch);
    void frameEnded() { retained.frameEnded(); }

private:
    RetainedVertices retained;
    std::vector<unsigned> buffers;
};
