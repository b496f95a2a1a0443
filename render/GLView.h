#pragma once

// The GL side of the main window: its pixel format, and the viewport and projection that
// follow its client area.

#include "platform/GLContext.h"

#include <cstdint>

namespace render {

// Double-buffered RGBA with ColorBits colour bits and a 16-bit depth buffer. Reports its own
// failure in a box before it returns false. The request is built on the first call only.
bool ConfigurePixelFormat(platform::TDeviceContext DeviceContext, std::uint8_t ColorBits);

// The request ConfigurePixelFormat has built (all zero before its first call).
const platform::TPixelFormatDescriptor& PixelFormatRequest();

// The viewport over the whole client area and a 45-degree perspective for its aspect.
void SetViewportAndProjection(int ClientWidth, int ClientHeight);

} // namespace render
