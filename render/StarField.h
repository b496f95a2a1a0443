#pragma once

#include "render/StarModel.h"

namespace render {

// Draws every star, in index order, with the star texture, and advances each one right after
// it is drawn. With MirrorTint set, star i is first drawn unspun in the colour star 49 - i holds
// at that moment (already stepped in this call for stars below i).
void DrawStars(unsigned StarTexture);

// A textured unit square in the local XY plane.
void DrawStarQuad();

} // namespace render
