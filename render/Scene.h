#pragma once

namespace render {

// Everything the frames rely on, set once, in order: the star texture, texturing, shading,
// clear values, the perspective hint, the light, additive blending, and the stars' starting
// state. Returns false, setting none of it, when the texture cannot be loaded.
bool InitializeScene(unsigned& StarTexture);

// Light 1: grey ambient, white diffuse, in front of the plane. Lighting as a whole stays off.
void ConfigureLight();

} // namespace render
