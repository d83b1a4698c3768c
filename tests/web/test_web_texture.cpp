// What WebGL 1 gets of a texture picture: its wrap mode, and whether it is taken at all.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "velk_web_texture.h"

namespace {

// Itself a power of two (2^12), so a picture of exactly this size is still accepted and repeats;
// 4097 on either side is refused.
constexpr int kLargest = 4096;  // GL_MAX_TEXTURE_SIZE

TEST(WebTexture, PowerOfTwoSidesRepeatOthersClampAndTooLargeIsRefused) {
    struct Case {
        int width, height;
        bool accepted;
        int wrap;
    };
    // WebGL 1 can repeat a texture only if both sides are powers of two. Hence 4 x 6 and 6 x 4
    // each spoil one side, while a side of 1 counts as 2^0.
    const Case cases[] = {
        {1, 1, true, GL_REPEAT},
        {2, 2, true, GL_REPEAT},
        {3, 3, true, GL_CLAMP_TO_EDGE},
        {4, 6, true, GL_CLAMP_TO_EDGE},
        {6, 4, true, GL_CLAMP_TO_EDGE},
        {256, 64, true, GL_REPEAT},
        {1, 1024, true, GL_REPEAT},
        {kLargest, kLargest, true, GL_REPEAT},
        {kLargest, 3, true, GL_CLAMP_TO_EDGE},
        {kLargest + 1, 4, false, 0},
        {4, kLargest + 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const TextureUpload upload = textureUpload(c.width, c.height, kLargest);
        EXPECT_EQ(upload.accepted, c.accepted);
        // The 0 in the refused rows is only a filler and is not compared.
        if (c.accepted) {
            EXPECT_EQ(upload.wrap, c.wrap) << (c.wrap == GL_REPEAT ? "should repeat" : "should clamp to the edge");
        }
    }
}

}  // namespace
