#pragma once

// The application and form framework: one application object that owns the forms, pumps the
// window system's events into the forms' handlers and runs the idle handler when nothing is
// waiting. It is a thin layer over SDL2; nothing outside platform/ sees SDL.

#include "Classes.h"
#include "Exception.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class TNativeWindow;
using TWindowHandle = TNativeWindow*;

// Virtual-key codes, as the key handler receives them.
using TKey = std::uint16_t;
inline constexpr TKey VK_BACK = 0x08;
inline constexpr TKey VK_TAB = 0x09;
inline constexpr TKey VK_CLEAR = 0x0C;
inline constexpr TKey VK_RETURN = 0x0D;
inline constexpr TKey VK_SHIFT = 0x10;
inline constexpr TKey VK_CONTROL = 0x11;
inline constexpr TKey VK_MENU = 0x12;
inline constexpr TKey VK_PAUSE = 0x13;
inline constexpr TKey VK_ESCAPE = 0x1B;
inline constexpr TKey VK_SPACE = 0x20;
inline constexpr TKey VK_PRIOR = 0x21;
inline constexpr TKey VK_NEXT = 0x22;
inline constexpr TKey VK_END = 0x23;
inline constexpr TKey VK_HOME = 0x24;
inline constexpr TKey VK_LEFT = 0x25;
inline constexpr TKey VK_UP = 0x26;
inline constexpr TKey VK_RIGHT = 0x27;
inline constexpr TKey VK_DOWN = 0x28;
inline constexpr TKey VK_INSERT = 0x2D;
inline constexpr TKey VK_DELETE = 0x2E;
inline constexpr TKey VK_NUMPAD0 = 0x60;
inline constexpr TKey VK_NUMPAD9 = 0x69;
inline constexpr TKey VK_DECIMAL = 0x6E;
inline constexpr TKey VK_F1 = 0x70;
inline constexpr TKey VK_F12 = 0x7B;

// Modifier keys held when a key went down.
struct TShiftState {
    bool Shift = false;
    bool Alt = false;
    bool Ctrl = false;
    friend bool operator==(const TShiftState&, const TShiftState&) = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyEvent = std::function<void(TObject* Sender, TKey& Key, TShiftState Shift)>;
using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;

// The stored properties of a form that the framework uses: the outer frame's place and size, laid
// out at 96 pixels per inch (and scaled to the screen's density where the window system leaves
// that to the program). The title is empty because a description never stores one here.
struct TFormProperties {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// The handlers a form description binds, once the form exists.
struct TFormEvents {
    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TKeyEvent OnKeyDown;
    TNotifyEvent OnPaint;
    TNotifyEvent OnResize;
};

// The stored description of a form class: its properties and, by member, the handlers bound to
// its events. Streaming it into a form yields the properties and the bound handlers.
template <class TFormClass> struct TFormDescription {
    using TNotifyMethod = void (TFormClass::*)(TObject*);
    using TKeyMethod = void (TFormClass::*)(TObject*, TKey&, TShiftState);

    TFormProperties Properties;
    TNotifyMethod OnCreate = nullptr;
    TNotifyMethod OnDestroy = nullptr;
    TKeyMethod OnKeyDown = nullptr;
    TNotifyMethod OnPaint = nullptr;
    TNotifyMethod OnResize = nullptr;

    // Only the pointer is captured; the handlers run after the form has been constructed.
    std::pair<TFormProperties, TFormEvents> Stream(TFormClass* Form) const
    {
        auto notify = [Form](TNotifyMethod Method) -> TNotifyEvent {
            if (Method == nullptr) return {};
            return [Form, Method](TObject* Sender) { (Form->*Method)(Sender); };
        };
        TFormEvents events;
        events.OnCreate = notify(OnCreate);
        events.OnDestroy = notify(OnDestroy);
        events.OnPaint = notify(OnPaint);
        events.OnResize = notify(OnResize);
        if (OnKeyDown != nullptr) {
            events.OnKeyDown = [Form, Method = OnKeyDown](TObject* Sender, TKey& Key, TShiftState Shift) {
                (Form->*Method)(Sender, Key, Shift);
            };
        }
        return {Properties, std::move(events)};
    }
};

class TApplication;

// A top-level window, with the handlers bound to its events (TFormEvents: OnCreate, OnDestroy,
// OnKeyDown, OnPaint, OnResize). The native window is made, hidden, when Handle is first read.
class TForm : public TObject, public TFormEvents {
public:
    explicit TForm(std::pair<TFormProperties, TFormEvents> Stream);
    ~TForm() override;

    // For the application's main form this ends the application; any other form is hidden.
    void Close();
    void Show();
    void Hide();

    // True while the window is the active (keyboard-focused) window.
    bool Active() const { return Active_; }
    bool Visible() const { return Visible_; }
    // The native window, made on first use; raises Exception if the window system refuses it,
    // and EAbort when asked again after that.
    TWindowHandle Handle();
    bool HandleAllocated() const { return Window_ != nullptr; }
    // The client area in pixels of the drawable, so on a high-density display the GL viewport
    // covers every pixel.
    int ClientWidth() const;
    int ClientHeight() const;

private:
    friend class TApplication;

    // Run by the application around construction and destruction, as the handlers bound to
    // OnCreate and OnDestroy may use every member of the finished form.
    void AfterConstruction();
    void BeforeDestruction();
    std::pair<int, int> ClientSize() const;

    TFormProperties Properties_;
    std::unique_ptr<TNativeWindow> Window_;
    bool Active_ = false;
    bool Visible_ = false;
    bool WindowRefused_ = false;
};

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;

    // Opens the window system. With no display to open this reports the fact on standard
    // error and ends the process with a non-zero code: a desktop program has nothing to do
    // without one, and a silent invisible window would pass a failure off as success.
    void Initialize();
    // Releases what Initialize and CreateForm made, before the process ends: each form in the
    // order they were made (hidden, OnDestroy, window destroyed), then the window system.
    void Finalize();

    // Creates a form the application keeps until Finalize. Reference is set before the constructor runs
    // (handlers may read it) and set back to null if the constructor throws. The first form
    // to complete construction, OnCreate included, becomes the main form.
    template <class TFormClass> void CreateForm(TFormClass*& Reference);

    // Shows the main form, then handles events until the application terminates.
    void Run();
    // Ends the message loop once the events already waiting have been handled.
    void Terminate();
    bool Terminated() const { return Terminated_; }

    // The error box for an exception: stop icon, OK button, captioned with Title().
    void ShowException(const std::exception& E) const;
    // The application-level handler: reports the exception in flight (an EAbort is passed over
    // in silence) and returns.
    void HandleException(TObject* Sender) const;

    TForm* MainForm() const { return MainForm_; }
    // The program file's name without directory or extension.
    const std::string& Title() const { return Title_; }

    TIdleEvent OnIdle;

private:
    friend class TForm;

    struct TFormDeleter {
        void operator()(TForm* Form) const;
    };

    // The window system's events, turned into the forms' handlers.
    struct TEvents;

    void AddForm(TForm* Form);
    void HandleMessage();
    void Idle();
    TForm* FormOfWindow(std::uint32_t WindowId) const;

    // Runs one handler; an exception that escapes it is reported and the caller goes on.
    template <class TCall> void Guard(TObject* Sender, const char* Handler, TCall&& Call);
    void BeforeHandler(const char* Handler);

    std::vector<std::unique_ptr<TForm, TFormDeleter>> Forms_;
    TForm* MainForm_ = nullptr;
    std::string Title_;
    std::uint32_t QuitEvent_ = 0;
    bool Terminated_ = false;
};

extern TApplication* const Application;

template <class TFormClass> void TApplication::CreateForm(TFormClass*& Reference)
{
    void* storage = ::operator new(sizeof(TFormClass));
    Reference = static_cast<TFormClass*>(storage);
    TFormClass* form = nullptr;
    try {
        form = ::new (storage) TFormClass();
    } catch (...) {
        Reference = nullptr;
        ::operator delete(storage);
        throw;
    }
    AddForm(form);
}

template <class TCall> void TApplication::Guard(TObject* Sender, const char* Handler, TCall&& Call)
{
    try {
        BeforeHandler(Handler);
        Call();
    } catch (...) {
        HandleException(Sender);
    }
}

} // namespace platform
