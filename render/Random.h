#pragma once

namespace render {

// The next star colour component, 0..255. The sequence is the same on every platform and in
// every run: 130, 230, 66, 136, 205, 187, ...
int RandomByte();

} // namespace render
