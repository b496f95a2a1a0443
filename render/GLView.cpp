/*
 * Sets a window's pixel format, and maps its client area to a GL viewport and perspective.
 * Choosing and setting the format both read one descriptor kept for the life of the process, which
 * PixelFormatRequest exposes. The projection part issues GL calls, so it needs a current context,
 * and a context in turn needs the format set first.
 */
#include "render/GLView.h"

#include "platform/Dialogs.h"
#include "render/OpenGL.h"

namespace render {

namespace {

// Built on the first call; its size is 0 until then.
platform::TPixelFormatDescriptor Request{};

constexpr double FieldOfView = 45.0;
constexpr float NearPlane = 0.1f;
constexpr double FarPlane = 100.0;

void ReportFailure(const char* Text)
{
    platform::ShowMessageBox(Text, "Error");
}

} // namespace

const platform::TPixelFormatDescriptor& PixelFormatRequest()
{
    return Request;
}

bool ConfigurePixelFormat(platform::TDeviceContext DeviceContext, std::uint8_t ColorBits)
{
    // A zero Size marks the descriptor as unfilled. Later calls ignore ColorBits: after a first
    // call with 24, passing 16 still asks for 24.
    if (Request.Size == 0) {
        Request.Size = sizeof(platform::TPixelFormatDescriptor);
        Request.Version = 1;
        Request.Flags = platform::PixelFormatDrawToWindow | platform::PixelFormatSupportOpenGL |
                        platform::PixelFormatDoubleBuffer;
        Request.PixelType = platform::PixelTypeRGBA;
        Request.ColorBits = ColorBits;
        Request.DepthBits = 16;
        Request.LayerType = platform::MainPlane;
    }
    const int format = platform::ChoosePixelFormat(DeviceContext, &Request);
    if (format == 0) {
        ReportFailure("ChoosePixelFormat failed");
        return false;
    }
    if (!platform::SetPixelFormat(DeviceContext, format, &Request)) {
        ReportFailure("SetPixelFormat failed");
        return false;
    }
    return true;
}

void SetViewportAndProjection(int ClientWidth, int ClientHeight)
{
    const float width = static_cast<float>(ClientWidth);
    float height = static_cast<float>(ClientHeight);
    // The aspect below divides by the height; a 648 x 0 client area gives 648 / 1.
    if (height == 0.0f) height = 1.0f;
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect is formed in double. A zero width is passed on as an aspect of 0: such a
    // window shows nothing anyway.
    gluPerspective(FieldOfView, static_cast<double>(width) / static_cast<double>(height), NearPlane,
                   FarPlane);
    // DrawStars loads and multiplies matrices without choosing a mode, so the model-view matrix
    // must be left selected.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

} // namespace render
