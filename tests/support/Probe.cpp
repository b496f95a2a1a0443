// Linked into `starfield_probe`, the program exactly as shipped plus this file: before main runs,
// it reads STARFIELD_PROBE_* variables and sets the platform's test hooks, so window tests can
// make start-up steps fail, throw from handlers, watch boxes and frames, and capture frames.
// The shipped program has none of this.
//
//   STARFIELD_PROBE_LOG=FILE        append one line per event: "box CAPTION|TEXT",
//                                   "handler NAME ...", "swap N spin=.. tilt=.. distance=.. mirror=.."
//   STARFIELD_PROBE_BOXES=log       log boxes without showing them (default: show them too)
//   STARFIELD_PROBE_FAIL=A,B        make these steps fail: ChoosePixelFormat, SetPixelFormat,
//                                   CreateRenderContext, MakeCurrent
//   STARFIELD_PROBE_THROW=A,B       throw once from these handlers: OnCreate, OnResize, OnPaint,
//                                   OnKeyDown, OnIdle, OnDestroy; or Frame: from inside the idle
//                                   handler's frame, as it presents the third (after logging it)
//   STARFIELD_PROBE_HOLD=OnDestroy  log "hold OnDestroy" as OnDestroy is about to run, then wait
//                                   (up to 30 s) until a file "release" appears in the working
//                                   directory, so that a test can look at the window meanwhile
//   STARFIELD_PROBE_CAPTURE=DIR:N,M write the back buffer before swaps N, M... to DIR/frame-N.ppm
//   STARFIELD_PROBE_STOP_AFTER=N    end the application after N swaps
//   STARFIELD_PROBE_CRASH=N         log "crash" after swap N, then crash (an illegal instruction)
//   STARFIELD_PROBE_DENSITY=A:B     (Windows) as OnResize is first called, once the window has
//                                   been shown and before the first frame, change the main
//                                   window's density from A to B dots per inch as Windows does
//                                   when the window moves to a screen of another scale, and log
//                                   "density B rect L,T,R,B" with the place and size suggested

#include "app/GLmain.h"
#include "platform/TestSeam.h"
#include "render/StarModel.h"

#include "render/OpenGL.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Variable(const char* Name)
{
    const char* value = std::getenv(Name);
    return value != nullptr ? value : "";
}

std::set<std::string> List(const std::string& Text)
{
    std::set<std::string> items;
    std::stringstream stream(Text);
    for (std::string item; std::getline(stream, item, ',');)
        if (!item.empty()) items.insert(item);
    return items;
}

FILE* Log = nullptr;

void WriteLog(const std::string& Line)
{
    if (Log == nullptr) return;
    std::fprintf(Log, "%s\n", Line.c_str());
    std::fflush(Log);
}

void CaptureBackBuffer(const std::string& Path)
{
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int width = viewport[2];
    const int height = viewport[3];
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    FILE* file = std::fopen(Path.c_str(), "wb");
    if (file == nullptr) return;
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    // GL rows run bottom-up; the picture file's top-down.
    for (int row = height - 1; row >= 0; --row)
        std::fwrite(&pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 3], 1,
                    static_cast<std::size_t>(width) * 3, file);
    std::fclose(file);
}

#if defined(_WIN32)
// The visible top-level window of this thread: the main window (the probe's hooks run on the
// thread that made it).
HWND MainWindow()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND Window, LPARAM Found) {
            if (IsWindowVisible(Window) == 0) return TRUE;
            *reinterpret_cast<HWND*>(Found) = Window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// What Windows does when a window aware of each screen's density gets a new one: it asks the
// window what size it wants at the new density (WM_GETDPISCALEDSIZE) and, if the window does not
// say, scales the window's size in proportion; then it tells the window the new density with
// the place and size it suggests (WM_DPICHANGED), which the window is expected to take.
void ChangeDensity(int From, int To)
{
    constexpr UINT getDpiScaledSize = 0x02E4; // WM_GETDPISCALEDSIZE
    constexpr UINT dpiChanged = 0x02E0;       // WM_DPICHANGED
    const HWND window = MainWindow();
    RECT rect{};
    if (window == nullptr || GetWindowRect(window, &rect) == 0) {
        WriteLog("density " + std::to_string(To) + " no window");
        return;
    }
    SIZE size{rect.right - rect.left, rect.bottom - rect.top};
    if (SendMessageW(window, getDpiScaledSize, MAKEWPARAM(To, To), reinterpret_cast<LPARAM>(&size)) == FALSE)
        size = {MulDiv(size.cx, To, From), MulDiv(size.cy, To, From)};
    rect.right = rect.left + size.cx;
    rect.bottom = rect.top + size.cy;
    WriteLog("density " + std::to_string(To) + " rect " + std::to_string(rect.left) + "," +
             std::to_string(rect.top) + "," + std::to_string(rect.right) + "," + std::to_string(rect.bottom));
    SendMessageW(window, dpiChanged, MAKEWPARAM(To, To), reinterpret_cast<LPARAM>(&rect));
}
#endif

struct TProbe {
    TProbe()
    {
        const std::string logPath = Variable("STARFIELD_PROBE_LOG");
        if (!logPath.empty()) Log = std::fopen(logPath.c_str(), "ab");
        auto& hooks = platform::testing::Hooks();

        const bool showBoxes = Variable("STARFIELD_PROBE_BOXES") != "log";
        hooks.MessageBox = [showBoxes](const std::string& Caption, const std::string& Text) {
            WriteLog("box " + Caption + "|" + Text);
            return showBoxes;
        };

        Failing = List(Variable("STARFIELD_PROBE_FAIL"));
        if (!Failing.empty()) {
            hooks.ShouldFail = [this](platform::testing::TFailingStep Step) {
                static const char* const names[] = {"ChoosePixelFormat", "SetPixelFormat",
                                                    "CreateRenderContext", "MakeCurrent"};
                return Failing.count(names[static_cast<int>(Step)]) != 0;
            };
        }

        Throwing = List(Variable("STARFIELD_PROBE_THROW"));
        hooks.BeforeHandler = [this](const char* Handler) {
            const std::string name = Handler;
            if (name == "OnCreate")
                WriteLog(std::string("handler OnCreate idle=") + (platform::Application->OnIdle ? "1" : "0") +
                         " formmain=" + (FormMain != nullptr ? "1" : "0"));
            else if (name == "OnDestroy")
                WriteLog(std::string("handler OnDestroy visible=") + (FormMain->Visible() ? "1" : "0"));
            else if (name != "OnIdle")
                WriteLog("handler " + name);
            if (name == "OnDestroy" && Hold == "OnDestroy") HoldUntilReleased();
#if defined(_WIN32)
            if (name == "OnResize" && ChangingDensity) {
                ChangingDensity = false;
                ChangeDensity(DensityFrom, DensityTo);
            }
#endif
            if (Throwing.erase(name) != 0) throw platform::Exception("Probe exception in " + name);
        };

        const std::string capture = Variable("STARFIELD_PROBE_CAPTURE");
        if (const auto colon = capture.rfind(':'); colon != std::string::npos) {
            CaptureDir = capture.substr(0, colon);
            for (const auto& frame : List(capture.substr(colon + 1)))
                CaptureFrames.insert(std::stol(frame));
        }
        Hold = Variable("STARFIELD_PROBE_HOLD");
        const std::string stopAfter = Variable("STARFIELD_PROBE_STOP_AFTER");
        if (!stopAfter.empty()) StopAfter = std::stol(stopAfter);
        const std::string crashAfter = Variable("STARFIELD_PROBE_CRASH");
        if (!crashAfter.empty()) CrashAfter = std::stol(crashAfter);
        const std::string density = Variable("STARFIELD_PROBE_DENSITY");
        ChangingDensity = std::sscanf(density.c_str(), "%d:%d", &DensityFrom, &DensityTo) == 2;

        hooks.BeforeSwap = [this] {
            ++Swaps;
            if (CaptureFrames.count(Swaps) != 0)
                CaptureBackBuffer(CaptureDir + "/frame-" + std::to_string(Swaps) + ".ppm");
            const auto& scene = render::SceneParameters;
            char line[160];
            std::snprintf(line, sizeof line, "swap %ld spin=%.9g tilt=%.9g distance=%.9g mirror=%d", Swaps,
                          static_cast<double>(scene.SpinAngle), static_cast<double>(scene.ViewTilt),
                          static_cast<double>(scene.ViewDistance), scene.MirrorTint);
            WriteLog(line);
            if (StopAfter > 0 && Swaps == StopAfter) platform::Application->Terminate();
            if (Swaps == CrashAfter) {
                WriteLog("crash");
                __builtin_trap();
            }
            if (Swaps == 3 && Throwing.erase("Frame") != 0)
                throw platform::Exception("Probe exception in a frame");
        };
    }

    static void HoldUntilReleased()
    {
        WriteLog("hold OnDestroy");
        for (int tenth = 0; tenth < 300; ++tenth) {
            if (FILE* release = std::fopen("release", "r")) {
                std::fclose(release);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::string Hold;
    std::set<std::string> Failing;
    std::set<std::string> Throwing;
    std::string CaptureDir;
    std::set<long> CaptureFrames;
    long StopAfter = 0;
    long CrashAfter = 0;
    bool ChangingDensity = false;
    int DensityFrom = 96;
    int DensityTo = 96;
    long Swaps = 0;
};

// Never destroyed: the hooks are set before main runs and must last until the process ends.
TProbe* const Probe = new TProbe;

} // namespace
