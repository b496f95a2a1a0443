#include "platform/Forms.h"

#include "platform/KeyMapping.h"
#include "platform/ModalBox.h"
#include "platform/NativeWindow.h"
#include "platform/ProgramName.h"
#include "platform/Session.h"
#include "platform/TestSeam.h"

#include <SDL.h>

namespace platform {

namespace {

// Static, so that it exists for the whole process; its destructor does no window-system work.
TApplication ApplicationInstance;

} // namespace

TApplication* const Application = &ApplicationInstance;

TApplication::TApplication() : Title_(ProgramName()) {}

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
    CloseSession();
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
    OpenSession();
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

struct TApplication::TEvents {
    static void Dispatch(TApplication& Self, const SDL_Event& Event);
};

void TApplication::HandleMessage()
{
    SDL_Event event;
    if (SDL_PollEvent(&event) != 0)
        TEvents::Dispatch(*this, event);
    else
        Idle();
}

void TApplication::Idle()
{
    bool done = true;
    if (OnIdle) Guard(this, "OnIdle", [this, &done] { OnIdle(this, done); });
    // Sleep until the next event arrives, leaving it in the queue for the next pass.
    if (done) RunningWindowSystem().WaitEvent();
}

TForm* TApplication::FormOfWindow(std::uint32_t WindowId) const
{
    for (const auto& form : Forms_) {
        if (form->HandleAllocated() && SDL_GetWindowID(form->Window_->Window()) == WindowId)
            return form.get();
    }
    return nullptr;
}

void TApplication::TEvents::Dispatch(TApplication& Self, const SDL_Event& Event)
{
    if (Event.type == Self.QuitEvent_) {
        Self.Terminated_ = true;
        return;
    }
    switch (Event.type) {
    case SDL_QUIT:
        // The platform's close command (or SIGINT/SIGTERM, which SDL turns into this), or, on
        // some window systems, the display gone.
        if (Self.MainForm_ != nullptr && Self.MainForm_->HandleAllocated())
            RunningWindowSystem().ExitIfConnectionLost(Self.MainForm_->Handle()->Window());
        if (Self.MainForm_ != nullptr)
            Self.MainForm_->Close();
        else
            Self.Terminate();
        break;
    case SDL_WINDOWEVENT: {
        TForm* form = Self.FormOfWindow(Event.window.windowID);
        if (form == nullptr) break;
        switch (Event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: form->Close(); break;
        // The window manager's frame is known once the window is shown, or once the window
        // manager has placed it in its frame, which moves it.
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MOVED: form->Window_->FitFrame(); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: form->Active_ = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: form->Active_ = false; break;
        case SDL_WINDOWEVENT_EXPOSED:
            if (form->OnPaint) Self.Guard(form, "OnPaint", [form] { form->OnPaint(form); });
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Brought back within its limit, the window reports its new size next.
            if (form->Window_->KeepWithinLimit()) break;
            if (form->OnResize) Self.Guard(form, "OnResize", [form] { form->OnResize(form); });
            break;
        default: break;
        }
        break;
    }
    case SDL_KEYDOWN: {
        TForm* form = Self.FormOfWindow(Event.key.windowID);
        TKey key = VirtualKeyFromSymbol(Event.key.keysym.sym, Event.key.keysym.mod);
        if (form == nullptr || key == 0 || !form->OnKeyDown) break;
        const TShiftState shift = ShiftStateFromModifiers(Event.key.keysym.mod);
        Self.Guard(form, "OnKeyDown", [form, &key, shift] { form->OnKeyDown(form, key, shift); });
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
