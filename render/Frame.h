#pragma once

namespace render {

// One frame of the animation, left in the back buffer for the caller to present.
void RenderFrame(unsigned StarTexture);

// A paint request: clears, then draws and advances the field once more without presenting;
// the next frame clears it again.
void PaintFrame(unsigned StarTexture);

} // namespace render
