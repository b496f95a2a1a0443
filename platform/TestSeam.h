#pragma once

// Hooks for the tests and benchmarks only; the program itself never sets them. They let a test
// binary make a start-up step fail as the window system would, watch message boxes and frames,
// and stop the message loop after a number of frames.

#include <functional>
#include <string>

namespace platform::testing {

enum class TFailingStep { ChoosePixelFormat, SetPixelFormat, CreateRenderContext, MakeCurrent };

struct THooks {
    // Makes the step report failure, as though the window system had refused it.
    std::function<bool(TFailingStep)> ShouldFail;
    // Called with the caption and text of every message box before it is shown; returns
    // whether to show it (false: carry on as though it had been dismissed).
    std::function<bool(const std::string& Caption, const std::string& Text)> MessageBox;
    // Called with the handler's name ("OnCreate", "OnIdle", ...) just before the framework
    // runs it; a hook that throws acts as an exception escaping that handler.
    std::function<void(const char* Handler)> BeforeHandler;
    // Called before every buffer swap, with the GL context current.
    std::function<void()> BeforeSwap;
    // Called as a rendering context is made current ("MakeCurrent", or "MakeCurrent none" for
    // a release) or deleted ("DeleteRenderContext"), before the window system is asked; returns
    // whether to ask it (false: the call is taken as done, so that a test can hand the platform
    // a context the window system never made).
    std::function<bool(const std::string& Call, const void* RenderContext)> ContextCall;
};

THooks& Hooks();

} // namespace platform::testing
