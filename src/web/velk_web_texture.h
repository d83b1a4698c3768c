#pragma once
// What the browser's GL does with a texture picture, decided on the program's side: WebGL 1 repeats
// only textures whose sides are both powers of two (others sample black unless they are clamped),
// and refuses a picture larger than GL_MAX_TEXTURE_SIZE with a complaint in the console.

struct TextureUpload {
    bool accepted;  // false: the texture is left as it was, as on the desktop
    int wrap;       // GL_REPEAT or GL_CLAMP_TO_EDGE, for both directions
};

// `largest` is GL's GL_MAX_TEXTURE_SIZE.
TextureUpload textureUpload(int width, int height, int largest);
