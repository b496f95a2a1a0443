#pragma once

namespace render {

inline constexpr int StarTextureSize = 64;
inline constexpr const char* StarBitmapFile = "star.bmp";

// Generates the texture name, then reads "star.bmp" from the current directory into it: the
// picture's top-left 64 x 64 pixels, transposed (bitmap x selects the texture row). Returns
// false when the file cannot be read, showing no box but writing one line on standard error that
// names the file, the folder and the reason; the name then has no image.
bool LoadStarTexture(unsigned& StarTexture);

} // namespace render
