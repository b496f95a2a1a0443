#include "platform/win32/Win32.h"

#include "platform/Invisible.h"

#include <SDL_syswm.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace platform {

namespace {

// What the program keeps of a window whose messages it sees before SDL does, held as a property
// of the window from the time it is first shown until it is destroyed.
struct TWindowDensity {
    // SDL's window procedure, which handles every other message.
    WNDPROC Next = nullptr;
    // The density Windows last gave the window; 0 until it has given one.
    int PixelsPerInch = 0;
};

const wchar_t* const DensityProperty = L"starfield.density";

HWND Handle(SDL_Window* Window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(Window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
    return info.info.win.window;
}

const TWindowDensity* DensityOf(SDL_Window* Window)
{
    const HWND handle = Handle(Window);
    return handle != nullptr ? static_cast<const TWindowDensity*>(GetPropW(handle, DensityProperty))
                             : nullptr;
}

// Windows asks a window that is aware of each screen's density what size it wants at a new one
// (WM_GETDPISCALEDSIZE), then tells it the new density with the place and size it suggests from
// that answer (WM_DPICHANGED). SDL, whose own scaling is off, would answer with the size in
// pixels unchanged, and the window would arrive on a 200 % screen at half its size; unanswered,
// Windows scales the size in proportion to the density, as the stored geometry is scaled.
LRESULT CALLBACK DensityProcedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    auto* density = static_cast<TWindowDensity*>(GetPropW(Window, DensityProperty));
    const WNDPROC next = density->Next;
    switch (Message) {
    case WM_GETDPISCALEDSIZE: return FALSE;
    case WM_DPICHANGED: {
        // The density across and down, which Windows keeps equal.
        density->PixelsPerInch = LOWORD(WParam);
        const RECT& suggested = *reinterpret_cast<const RECT*>(LParam);
        // SDL hears of the new size as of any other, and the form's OnResize follows.
        SetWindowPos(Window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_NCDESTROY:
        SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(next));
        RemovePropW(Window, DensityProperty);
        delete density;
        break;
    default: break;
    }
    return CallWindowProcW(next, Window, Message, WParam, LParam);
}

} // namespace

void TWin32::Prepare()
{
    // Standard error goes where it was sent when it has somewhere to go (a file, a pipe). With
    // nowhere, as for a program started from a Command Prompt or PowerShell, it goes to the
    // console of the program that started this one, if that has one; started by a double click,
    // it has none, and nothing appears. The console stays attached until the process ends.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) return;
    // Some systems (Wine) attach a program to its parent's console without giving it the
    // console's handles: it is attached already.
    if (AttachConsole(ATTACH_PARENT_PROCESS) == 0 && GetLastError() != ERROR_ACCESS_DENIED) return;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT);
    if (descriptor < 0) {
        CloseHandle(console);
        return;
    }
    if (descriptor != 2) {
        _dup2(descriptor, 2);
        _close(descriptor);
    }
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    // The C runtime found no standard error as it started, so its stream names no descriptor.
#if defined(__MINGW32__) && !defined(_UCRT)
    // The MSVCRT stream is given descriptor 2 itself: Wine's MSVCRT refuses to reopen a stream
    // that names none.
    stderr->_file = 2;
    std::clearerr(stderr);
#else
    // The Universal C Runtime's stream is opaque, and is reopened on the console.
    if (std::freopen("CONOUT$", "w", stderr) == nullptr) return;
#endif
    // Unbuffered, as standard error is: each line reaches the console as it is written.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

int TWin32::PixelsPerInch(SDL_Window* Window) const
{
    // The density Windows last gave the window, which is its screen's once it has been moved
    // there.
    if (const TWindowDensity* density = DensityOf(Window); density != nullptr && density->PixelsPerInch > 0)
        return density->PixelsPerInch;
    // Else the screen's effective density: 96 times the scale factor set for it (one for all
    // screens before Windows 8.1). A density SDL cannot tell leaves the window as stored.
    const int display = SDL_GetWindowDisplayIndex(Window);
    float density = 0;
    if (display < 0 || SDL_GetDisplayDPI(display, nullptr, &density, nullptr) != 0 || density < 1) return 96;
    return static_cast<int>(std::lround(density));
}

void TWin32::FirstShown(SDL_Window* Window, bool /*HasPixelFormat*/)
{
    const HWND handle = Handle(Window);
    if (handle == nullptr || GetPropW(handle, DensityProperty) != nullptr) return;
    auto* density = new TWindowDensity;
    density->Next = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(handle, GWLP_WNDPROC));
    if (density->Next == nullptr || SetPropW(handle, DensityProperty, density) == 0) {
        delete density;
        return;
    }
    SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DensityProcedure));
}

TWindowSystems MakeWindowSystems()
{
    TWindowSystems systems;
    systems.Systems.push_back(std::make_unique<TWin32>());
    systems.Systems.push_back(std::make_unique<TInvisible>());
    systems.NoneAnswered = "the Windows desktop did not answer";
    return systems;
}

} // namespace platform
