#pragma once

// Binding a GL rendering context to a form's window: a device context taken from the window, a
// pixel format chosen and set on it, then a rendering context created and made current.

#include "Forms.h"

#include <cstdint>

namespace platform {

// A window's drawing surface. On this platform a window is its own device context.
using TDeviceContext = TNativeWindow*;

struct TRenderContextRecord;
using TRenderContext = TRenderContextRecord*;

// What a window's pixel format should offer, in the 40-byte layout drawing surfaces are
// described with. Fields not used by the request stay zero.
struct TPixelFormatDescriptor {
    std::uint16_t Size = 0;
    std::uint16_t Version = 0;
    std::uint32_t Flags = 0;
    std::uint8_t PixelType = 0;
    std::uint8_t ColorBits = 0;
    std::uint8_t RedBits = 0;
    std::uint8_t RedShift = 0;
    std::uint8_t GreenBits = 0;
    std::uint8_t GreenShift = 0;
    std::uint8_t BlueBits = 0;
    std::uint8_t BlueShift = 0;
    std::uint8_t AlphaBits = 0;
    std::uint8_t AlphaShift = 0;
    std::uint8_t AccumBits = 0;
    std::uint8_t AccumRedBits = 0;
    std::uint8_t AccumGreenBits = 0;
    std::uint8_t AccumBlueBits = 0;
    std::uint8_t AccumAlphaBits = 0;
    std::uint8_t DepthBits = 0;
    std::uint8_t StencilBits = 0;
    std::uint8_t AuxBuffers = 0;
    std::uint8_t LayerType = 0;
    std::uint8_t Reserved = 0;
    std::uint32_t LayerMask = 0;
    std::uint32_t VisibleMask = 0;
    std::uint32_t DamageMask = 0;
};
static_assert(sizeof(TPixelFormatDescriptor) == 40);

inline constexpr std::uint32_t PixelFormatDoubleBuffer = 0x01;
inline constexpr std::uint32_t PixelFormatDrawToWindow = 0x04;
inline constexpr std::uint32_t PixelFormatSupportOpenGL = 0x20;
inline constexpr std::uint8_t PixelTypeRGBA = 0;
inline constexpr std::uint8_t MainPlane = 0;

// The device context of a window; reading it does not change the window.
TDeviceContext GetDeviceContext(TWindowHandle Window);

// The index (from 1) of a pixel format that offers what the descriptor asks for, or 0 if the
// display has none.
int ChoosePixelFormat(TDeviceContext DeviceContext, const TPixelFormatDescriptor* Descriptor);

// Gives the window the pixel format chosen for it, once. The window behind the handle is then the
// GL window made for that format, which takes the first one's place, size and visibility (a new
// SDL window, with an id of its own); the handle stays the same.
bool SetPixelFormat(TDeviceContext DeviceContext, int PixelFormat, const TPixelFormatDescriptor* Descriptor);

// A GL rendering context for the window's pixel format, or null.
TRenderContext CreateRenderContext(TDeviceContext DeviceContext);

// Makes the context current on this thread for the window; both null releases the current one.
bool MakeCurrent(TDeviceContext DeviceContext, TRenderContext RenderContext);

// The context current on this thread, or null.
TRenderContext GetCurrentContext();

bool DeleteRenderContext(TRenderContext RenderContext);

// Presents the back buffer.
bool SwapBuffers(TDeviceContext DeviceContext);

} // namespace platform
