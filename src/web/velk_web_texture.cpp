#include "velk_web_texture.h"

#include <GL/gl.h>

namespace {

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

// Clamping samples the same texels as repeating for coordinates within 0 to 1, as velk's are.
TextureUpload textureUpload(int width, int height, int largest) {
    if (width > largest || height > largest)
        return {false, GL_REPEAT};
    return {true, isPowerOfTwo(width) && isPowerOfTwo(height) ? GL_REPEAT : GL_CLAMP_TO_EDGE};
}
