#include "platform/NativeWindow.h"

#include "platform/Descriptors.h"
#include "platform/DisplayErrors.h"
#include "platform/Session.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace platform {

namespace {
// The density the stored geometry is laid out at.
constexpr int StoredPixelsPerInch = 96;
constexpr Uint32 BaseFlags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
} // namespace

TNativeWindow::TNativeWindow(const TFormProperties& Properties) : Properties_(Properties)
{
    Window_ = Create(RunningWindowSystem().WindowFlags(BaseFlags));
    if (Window_ == nullptr) {
        ExitIfDescriptorsRunOut();
        throw Exception(std::string("Cannot create the window: ") + SDL_GetError());
    }
    TakesGLInPlace_ = (SDL_GetWindowFlags(Window_) & SDL_WINDOW_OPENGL) != 0;
    RunningWindowSystem().WindowMade(Window_);
    if (RunningWindowSystem().PixelsPerInch(Window_) != StoredPixelsPerInch) {
        SDL_SetWindowSize(Window_, Scaled(Properties_.Width), Scaled(Properties_.Height));
        SDL_SetWindowPosition(Window_, Scaled(Properties_.Left), Scaled(Properties_.Top));
    }
}

TNativeWindow::~TNativeWindow()
{
    if (Candidate_ != nullptr) SDL_DestroyWindow(Candidate_);
    SDL_DestroyWindow(Window_);
}

SDL_Window* TNativeWindow::Create(Uint32 Flags) const
{
    return SDL_CreateWindow("", Properties_.Left, Properties_.Top, Properties_.Width, Properties_.Height,
                            Flags);
}

bool TNativeWindow::MakeCandidate()
{
    // A window that took GL as it was made is its own candidate.
    if (TakesGLInPlace_) return true;
    if (Candidate_ != nullptr) SDL_DestroyWindow(Candidate_);
    // The display can refuse GL set-up with a protocol error (indirect GLX refused, for one)
    // while SDL still hands back a window: that is a failure too.
    const TDisplayErrorScope errors;
    Candidate_ = Create(BaseFlags | SDL_WINDOW_OPENGL);
    if (Candidate_ != nullptr && errors.Failed(Candidate_)) {
        SDL_DestroyWindow(Candidate_);
        Candidate_ = nullptr;
    }
    return Candidate_ != nullptr;
}

bool TNativeWindow::AdoptCandidate()
{
    if (HasPixelFormat_) return false;
    if (TakesGLInPlace_) {
        HasPixelFormat_ = true;
        return true;
    }
    if (Candidate_ == nullptr) return false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(Window_, &x, &y);
    SDL_GetWindowSize(Window_, &width, &height);
    SDL_SetWindowPosition(Candidate_, x, y);
    SDL_SetWindowSize(Candidate_, width, height);
    const bool shown = (SDL_GetWindowFlags(Window_) & SDL_WINDOW_SHOWN) != 0;
    SDL_DestroyWindow(Window_);
    Window_ = Candidate_;
    Candidate_ = nullptr;
    HasPixelFormat_ = true;
    RunningWindowSystem().WindowMade(Window_);
    if (shown) SDL_ShowWindow(Window_);
    return true;
}

void TNativeWindow::FitFrame()
{
    if (FrameFitted_ || (SDL_GetWindowFlags(Window_) & SDL_WINDOW_SHOWN) == 0) return;
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    // A window system that cannot tell (Wayland, whose compositor draws any frame itself) is not
    // asked again.
    if (SDL_GetWindowBordersSize(Window_, &top, &left, &bottom, &right) != 0) {
        FrameFitted_ = true;
        return;
    }
    if (top == 0 && left == 0 && bottom == 0 && right == 0) return;
    FrameFitted_ = true;
    SDL_SetWindowSize(Window_, std::max(1, Scaled(Properties_.Width) - left - right),
                      std::max(1, Scaled(Properties_.Height) - top - bottom));
    // SDL places windows by their client area.
    SDL_SetWindowPosition(Window_, Scaled(Properties_.Left) + left, Scaled(Properties_.Top) + top);
}

void TNativeWindow::Show()
{
    const bool shown = (SDL_GetWindowFlags(Window_) & SDL_WINDOW_SHOWN) != 0;
    SDL_ShowWindow(Window_);
    if (!shown) RunningWindowSystem().FirstShown(Window_, HasPixelFormat_);
    // Where the frame's extents are known as soon as the window is shown (Windows), the frame
    // has its stored size before the first frame is drawn, so that frame already fills the
    // client area; elsewhere the window's own events fit it once the window manager has
    // answered.
    FitFrame();
}

int TNativeWindow::Scaled(int Length) const
{
    // The density now, which changes as the window moves to a screen of another scale.
    const int density = RunningWindowSystem().PixelsPerInch(Window_);
    return static_cast<int>(std::lround(static_cast<double>(Length) * density / StoredPixelsPerInch));
}

void TNativeWindow::LimitToCurrentContext()
{
    using TGetIntegerv = void (*)(unsigned int Name, int* Values);
    constexpr unsigned int MaxViewportDims = 0x0D3A; // GL_MAX_VIEWPORT_DIMS
    auto getIntegerv = reinterpret_cast<TGetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv"));
    if (getIntegerv == nullptr) return;
    int dims[2] = {0, 0};
    getIntegerv(MaxViewportDims, dims);
    // Drawable pixels to window units: on a high-density display a unit is several pixels.
    int width = 0;
    int height = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    SDL_GetWindowSize(Window_, &width, &height);
    SDL_GL_GetDrawableSize(Window_, &pixelWidth, &pixelHeight);
    if (dims[0] <= 0 || dims[1] <= 0 || width <= 0 || height <= 0) return;
    const int scaleX = std::max(1, (pixelWidth + width - 1) / width);
    const int scaleY = std::max(1, (pixelHeight + height - 1) / height);
    MaxWidth_ = dims[0] / scaleX;
    MaxHeight_ = dims[1] / scaleY;
    SDL_SetWindowMaximumSize(Window_, MaxWidth_, MaxHeight_);
}

bool TNativeWindow::KeepWithinLimit()
{
    if (MaxWidth_ == 0) return false;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(Window_, &width, &height);
    if (width <= MaxWidth_ && height <= MaxHeight_) return false;
    SDL_SetWindowSize(Window_, std::min(width, MaxWidth_), std::min(height, MaxHeight_));
    return true;
}

void TNativeWindow::ClientSize(int& Width, int& Height) const
{
    if (HasPixelFormat_)
        SDL_GL_GetDrawableSize(Window_, &Width, &Height);
    else
        SDL_GetWindowSize(Window_, &Width, &Height);
}

} // namespace platform
