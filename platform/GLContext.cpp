/*
 * Puts a small GL binding interface on top of SDL. The calls build on each other:
 * ChoosePixelFormat has the window prepare a GL candidate, SetPixelFormat adopts it, and
 * CreateRenderContext and SwapBuffers refuse a window that has not been through that step. The
 * format state lives in TNativeWindow, while the current context is SDL's own. Hooks from the test
 * seam can make a step fail or stand in for the window system's answer.
 */
#include "platform/GLContext.h"

#include "platform/Descriptors.h"
#include "platform/DisplayErrors.h"
#include "platform/NativeWindow.h"
#include "platform/Session.h"
#include "platform/TestSeam.h"

namespace platform {

namespace {

// An unset hook means no step fails.
bool Fails(testing::TFailingStep Step)
{
    const auto& hooks = testing::Hooks();
    return hooks.ShouldFail && hooks.ShouldFail(Step);
}

// Whether to ask the window system.
bool Report(const char* Call, TRenderContext RenderContext)
{
    const auto& hooks = testing::Hooks();
    // Without a hook the answer is yes, so SDL is asked.
    return !hooks.ContextCall || hooks.ContextCall(Call, RenderContext);
}

} // namespace

TDeviceContext GetDeviceContext(TWindowHandle Window)
{
    return Window;
}

int ChoosePixelFormat(TDeviceContext DeviceContext, const TPixelFormatDescriptor* Descriptor)
{
    if (DeviceContext == nullptr || Descriptor == nullptr) return 0;
    if (Fails(testing::TFailingStep::ChoosePixelFormat)) return 0;
    if (Descriptor->PixelType != PixelTypeRGBA || (Descriptor->Flags & PixelFormatSupportOpenGL) == 0)
        return 0;

    // SDL takes sizes per channel, so a 24-bit colour depth asks for 8 bits each and a 16-bit one
    // for 5. The attributes have to be set before MakeCandidate, because SDL reads them as it
    // creates a GL window.
    const int channelBits = Descriptor->ColorBits / 3;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, Descriptor->AlphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, Descriptor->DepthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, Descriptor->StencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, (Descriptor->Flags & PixelFormatDoubleBuffer) != 0 ? 1 : 0);
    // The display either has a visual for these attributes or it has none; that is the only
    // format on offer, number 1.
    if (DeviceContext->MakeCandidate()) return 1;
    ExitIfDescriptorsRunOut();
    return 0;
}

bool SetPixelFormat(TDeviceContext DeviceContext, int PixelFormat,
                    const TPixelFormatDescriptor* /*Descriptor*/)
{
    // ChoosePixelFormat gives only 1 or 0, so a failed choice passed straight on is refused here.
    if (DeviceContext == nullptr || PixelFormat != 1) return false;
    if (Fails(testing::TFailingStep::SetPixelFormat)) return false;
    const TDisplayErrorScope errors;
    // The order matters: after adoption Window() is the GL window, and that is the one checked for
    // errors.
    if (DeviceContext->AdoptCandidate() && !errors.Failed(DeviceContext->Window())) return true;
    ExitIfDescriptorsRunOut();
    return false;
}

TRenderContext CreateRenderContext(TDeviceContext DeviceContext)
{
    if (DeviceContext == nullptr || !DeviceContext->HasPixelFormat()) return nullptr;
    if (Fails(testing::TFailingStep::CreateRenderContext)) return nullptr;
    // SDL makes a new context current at once; creating one should not change which is.
    SDL_Window* currentWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext currentContext = SDL_GL_GetCurrentContext();
    const TDisplayErrorScope errors;
    SDL_GLContext context = SDL_GL_CreateContext(DeviceContext->Window());
    // Reads the limit through the current context, so it has to come before the caller's context
    // is restored below.
    if (context != nullptr) DeviceContext->LimitToCurrentContext();
    SDL_GL_MakeCurrent(currentWindow, currentContext);
    // Display errors can condemn a context that SDL did return; it is deleted after the previous
    // one is current again.
    if (context != nullptr && errors.Failed(DeviceContext->Window())) {
        SDL_GL_DeleteContext(context);
        context = nullptr;
    }
    if (context == nullptr) ExitIfDescriptorsRunOut();
    return static_cast<TRenderContext>(context);
}

bool MakeCurrent(TDeviceContext DeviceContext, TRenderContext RenderContext)
{
    // Reported ahead of the failure check, so the hook also sees calls that are made to fail.
    const bool ask = Report(RenderContext == nullptr ? "MakeCurrent none" : "MakeCurrent", RenderContext);
    if (Fails(testing::TFailingStep::MakeCurrent)) return false;
    // A hook that declines counts as success, even with a null device context.
    if (!ask) return true;
    // A null context releases the current one, for any window, and that always succeeds, even
    // where GL was never loaded (a display without GL support).
    if (RenderContext == nullptr) return SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
    if (DeviceContext == nullptr) return false;
    const TDisplayErrorScope errors;
    if (SDL_GL_MakeCurrent(DeviceContext->Window(), static_cast<SDL_GLContext>(RenderContext)) == 0 &&
        !errors.Failed(DeviceContext->Window()))
        return true;
    ExitIfDescriptorsRunOut();
    return false;
}

TRenderContext GetCurrentContext()
{
    return static_cast<TRenderContext>(SDL_GL_GetCurrentContext());
}

bool DeleteRenderContext(TRenderContext RenderContext)
{
    // The hook hears of a null context too, although the call then returns false.
    const bool ask = Report("DeleteRenderContext", RenderContext);
    if (RenderContext == nullptr) return false;
    if (ask) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(RenderContext));
    return true;
}

bool SwapBuffers(TDeviceContext DeviceContext)
{
    const auto& hooks = testing::Hooks();
    // Runs even when the swap is then refused.
    if (hooks.BeforeSwap) hooks.BeforeSwap();
    if (DeviceContext == nullptr || !DeviceContext->HasPixelFormat()) return false;
    SDL_GL_SwapWindow(DeviceContext->Window());
    RunningWindowSystem().Presented(DeviceContext->Window());
    // SDL_GL_SwapWindow returns no result, so true means only that the swap was requested.
    return true;
}

} // namespace platform
