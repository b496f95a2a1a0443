#pragma once

// The SDL window behind a form. Internal to platform/.

#include "Forms.h"

#include <SDL.h>

namespace platform {

class TNativeWindow {
public:
    // A plain window, hidden, at the form's stored place and size.
    explicit TNativeWindow(const TFormProperties& Properties);
    ~TNativeWindow();
    TNativeWindow(const TNativeWindow&) = delete;
    TNativeWindow& operator=(const TNativeWindow&) = delete;

    SDL_Window* Window() const { return Window_; }
    bool HasPixelFormat() const { return HasPixelFormat_; }

    // A window's visual is fixed when it is made, so a GL pixel format is given to a window
    // by making a GL window in its place: the candidate is made when the format is chosen and
    // takes the plain window's place (a new window, with an id of its own) when the format is
    // set. A window the window system made with GL already (WindowSystem.h) takes the format
    // in place.
    bool MakeCandidate();
    bool AdoptCandidate();

    // The stored size is the outer frame, but SDL sizes the client area. Once the window
    // manager reports the frame's extents, size the client so that the frame has the stored
    // size and sits at the stored place, both scaled to the screen's density where the window
    // system leaves that to the program; once only. With no window manager there is no frame
    // (asked again as the window is shown or moved); a window system that cannot report the
    // frame is asked once.
    void FitFrame();

    // Shows the window; the window system gets its say the first time (WindowSystem.h).
    void Show();

    void ClientSize(int& Width, int& Height) const;

    // The GL draws into no drawable larger than its viewport can be (GL_MAX_VIEWPORT_DIMS), and
    // a larger one may crash the driver as it allocates the buffers. With the window's context
    // current, this takes that limit as the window's largest size; the window manager is told.
    void LimitToCurrentContext();
    // A window made larger than its limit all the same (without a window manager, nothing holds
    // an X11 window to its size hints) is made as large as the limit; true if it was.
    bool KeepWithinLimit();

private:
    SDL_Window* Create(Uint32 Flags) const;
    // A stored length scaled from the description's density to the window's.
    int Scaled(int Length) const;

    TFormProperties Properties_;
    SDL_Window* Window_ = nullptr;
    SDL_Window* Candidate_ = nullptr;
    bool HasPixelFormat_ = false;
    bool TakesGLInPlace_ = false;
    bool FrameFitted_ = false;
    // The largest size, in the window's units; 0 until a context has said.
    int MaxWidth_ = 0;
    int MaxHeight_ = 0;
};

} // namespace platform
