#include "platform/Forms.h"

#include "platform/KeyMapping.h"
#include "platform/ModalBox.h"
#include "platform/NativeWindow.h"
#include "platform/Printable.h"
#include "platform/ProgramName.h"
#include "platform/TestSeam.h"
#include "platform/WaylandConnection.h"
#include "platform/XErrors.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Static, so that it exists for the whole process; its destructor does no window-system work.
TApplication ApplicationInstance;

#if defined(__unix__) && !defined(__APPLE__)
constexpr const char* ApplicationId = "starfield";
#endif

// SDL falls back to a driver that shows nothing when no display can be opened; only a caller
// that asked for such a driver by name gets it.
bool IsInvisibleDriver(const char* Driver)
{
    return std::strcmp(Driver, "offscreen") == 0 || std::strcmp(Driver, "dummy") == 0;
}

bool DriverRequested(const char* Driver)
{
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return requested != nullptr && SDL_strcasestr(requested, Driver) != nullptr;
}

#if defined(_WIN32)
constexpr const char* NoDisplayAdvice = "";
constexpr const char* NoWindowSystem = "the Windows desktop did not answer";
#else
constexpr const char* NoDisplayAdvice = "; run it on a desktop, or under Xvfb";
constexpr const char* NoWindowSystem = "no X11 or Wayland display answered";
#endif

[[noreturn]] void FailWithoutDisplay(const char* Reason)
{
    // The reason may name what the caller chose (SDL_VIDEODRIVER's driver, say), as it is.
    std::fprintf(stderr, "%s: cannot open a display (%s)%s\n", ProgramName().c_str(),
                 Printable(Reason).c_str(), NoDisplayAdvice);
    std::exit(EXIT_FAILURE);
}

} // namespace

TApplication* const Application = &ApplicationInstance;

TApplication::TApplication() : TComponent(nullptr), Title_(ProgramName()) {}

TApplication::~TApplication()
{
    // Runs while the process exits, when the window system may be gone and a call into it may
    // never return. Forms still here were never finalized: the process is ending, and the
    // window system takes their windows back.
    for (auto& form : Forms_)
        (void)form.release();
}

void TApplication::Finalize()
{
    // Each form in the order they were made: hidden, OnDestroy, then its window destroyed.
    for (auto& form : Forms_)
        form.reset();
    Forms_.clear();
    MainForm_ = nullptr;
    ForgetConnection();
    SDL_Quit();
}

void TApplication::TFormDeleter::operator()(TForm* Form) const
{
    Form->BeforeDestruction();
    void* storage = dynamic_cast<void*>(Form);
    Form->~TForm();
    ::operator delete(storage);
}

void TApplication::Initialize()
{
    // The program starts at its own main, not at SDL's.
    SDL_SetMainReady();
    // A desktop program should let the screen saver start as any other would.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
#if defined(__unix__) && !defined(__APPLE__)
    // The desktop knows the program by one name on both window systems, the name of its
    // desktop entry and icons, whatever the program file is called: the Wayland app id and the
    // X11 window class (SDL 2.26 takes them from these variables only). One the caller has set
    // is left alone.
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", ApplicationId, 0);
    setenv("SDL_VIDEO_X11_WMCLASS", ApplicationId, 0);
    // Ask only the window system the session names. Without either variable there is no
    // desktop to ask, and asking one that is not there only adds its libraries' own complaints
    // to the message.
    if (SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr) {
        const bool x11 = std::getenv("DISPLAY") != nullptr;
        const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
        if (!x11 && !wayland) FailWithoutDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
        if (x11 != wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
    }
#endif
    InstallXErrorHandlers();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) FailWithoutDisplay(SDL_GetError());
    InstallBoxGuards();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) FailWithoutDisplay("no video driver");
    if (IsInvisibleDriver(driver) && !DriverRequested(driver)) {
        SDL_Quit();
        FailWithoutDisplay(NoWindowSystem);
    }
    QuitEvent_ = SDL_RegisterEvents(1);
}

void TApplication::AddForm(TForm* Form)
{
    Forms_.emplace_back(Form);
    Form->AfterConstruction();
    if (MainForm_ == nullptr) {
        Form->Handle();
        MainForm_ = Form;
    }
}

void TApplication::Run()
{
    if (MainForm_ == nullptr) return;
    MainForm_->Show();
    while (!Terminated_)
        HandleMessage();
}

void TApplication::Terminate()
{
    // As with a posted quit message, the loop ends only when it reaches this event, so the
    // events already waiting are handled first.
    if (QuitEvent_ == 0 || QuitEvent_ == static_cast<std::uint32_t>(-1)) {
        Terminated_ = true;
        return;
    }
    SDL_Event event{};
    event.type = QuitEvent_;
    if (SDL_PushEvent(&event) != 1) Terminated_ = true;
}

void TApplication::HandleMessage()
{
    SDL_Event event;
    if (SDL_PollEvent(&event) != 0)
        Dispatch(event);
    else
        Idle();
    if (MainForm_ != nullptr && MainForm_->HandleAllocated()) MainForm_->Handle()->FitFrame();
}

void TApplication::Idle()
{
    bool done = true;
    if (OnIdle) Guard(this, "OnIdle", [this, &done] { OnIdle(this, done); });
    // Sleep until the next event arrives, leaving it in the queue for the next pass.
    if (done) SDL_WaitEvent(nullptr);
}

TForm* TApplication::FormOfWindow(std::uint32_t WindowId) const
{
    for (const auto& form : Forms_) {
        if (form->HandleAllocated() && SDL_GetWindowID(form->Window_->Window()) == WindowId)
            return form.get();
    }
    return nullptr;
}

void TApplication::Dispatch(const SDL_Event& Event)
{
    if (Event.type == QuitEvent_) {
        Terminated_ = true;
        return;
    }
    switch (Event.type) {
    case SDL_QUIT:
        // The platform's close command (or SIGINT/SIGTERM, which SDL turns into this), or the
        // compositor gone.
        if (MainForm_ != nullptr && MainForm_->HandleAllocated() &&
            WaylandConnectionFailed(MainForm_->Handle()->Window()))
            ExitForLostCompositor();
        if (MainForm_ != nullptr)
            MainForm_->Close();
        else
            Terminate();
        break;
    case SDL_WINDOWEVENT: {
        TForm* form = FormOfWindow(Event.window.windowID);
        if (form == nullptr) break;
        switch (Event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: form->Close(); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: form->Active_ = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: form->Active_ = false; break;
        case SDL_WINDOWEVENT_EXPOSED:
            if (form->OnPaint) Guard(form, "OnPaint", [form] { form->OnPaint(form); });
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Brought back within its limit, the window reports its new size next.
            if (form->Window_->KeepWithinLimit()) break;
            if (form->OnResize) Guard(form, "OnResize", [form] { form->OnResize(form); });
            break;
        default: break;
        }
        break;
    }
    case SDL_KEYDOWN: {
        TForm* form = FormOfWindow(Event.key.windowID);
        TKey key = VirtualKeyFromSymbol(Event.key.keysym.sym, Event.key.keysym.mod);
        if (form == nullptr || key == 0 || !form->OnKeyDown) break;
        const TShiftState shift = ShiftStateFromModifiers(Event.key.keysym.mod);
        Guard(form, "OnKeyDown", [form, &key, shift] { form->OnKeyDown(form, key, shift); });
        break;
    }
    default: break;
    }
}

void TApplication::BeforeHandler(const char* Handler)
{
    const auto& hooks = testing::Hooks();
    if (hooks.BeforeHandler) hooks.BeforeHandler(Handler);
}

void TApplication::ShowException(const std::exception& E) const
{
    ShowModalBox(TBoxIcon::Error, Title_, E.what());
}

void TApplication::HandleException(TObject* /*Sender*/) const
{
    try {
        throw;
    } catch (const EAbort&) {
        // Reported already.
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowModalBox(TBoxIcon::Error, Title_, "Unknown exception");
    }
}

} // namespace platform
