/*
 * Carries out desktop operations by running X command-line tools through the shell, and reads
 * screen images back from their output. Key presses, the font check and screenshots go through
 * Run, which gathers a command's output and exit code. A screenshot's bytes then pass through
 * ParsePpm into a TImage, whose pixels can be looked up or written out as PPM or PNG. TOtherWindow
 * ties a second window's process to the lifetime of an object, and uses the desktop it was given
 * until it is destroyed, so that desktop must outlive it.
 */
#include "Desktop.h"

#include "Process.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace windowtest {

std::string TDesktop::Run(const std::string& Command, int* ExitCode) const
{
    TLaunch launch = Launching({"/bin/sh", "-c", Command});
    if (!Display().empty()) SetVariable(launch.Environment, "DISPLAY", Display());
    return Capture(launch, ExitCode);
}

std::string TDesktop::RunClient(const std::string& Command, int* ExitCode) const
{
    // Unlike Run, this leaves the environment to Enter, so the command gets whatever variables the
    // desktop in use sets there.
    TLaunch launch = Launching({"/bin/sh", "-c", Command});
    Enter(launch.Environment);
    return Capture(launch, ExitCode);
}

void TDesktop::Press(const std::string& Keys) const
{
    Run("xdotool key --delay 5 " + Keys);
}

int TDesktop::Hold(const std::string& Key, double Seconds) const
{
    // Semicolons join the steps, so the key is released even if an earlier one fails. The call
    // blocks for the whole hold, and the 0 returned is no count of key downs.
    Run("xdotool keydown " + Key + "; sleep " + std::to_string(Seconds) + "; xdotool keyup " + Key);
    return 0;
}

bool TDesktop::PressUntilGone(const std::string& Title, double TimeoutSeconds,
                              const std::function<bool()>& Passed,
                              const std::function<void(unsigned long Box)>& Press) const
{
    using TClock = std::chrono::steady_clock;
    // One deadline covers both waiting and pressing: with 5 seconds given and a box found after 2,
    // about 3 are left for presses.
    const auto deadline = TClock::now() + std::chrono::duration<double>(TimeoutSeconds);
    auto left = [&deadline] { return std::chrono::duration<double>(deadline - TClock::now()).count(); };
    std::vector<unsigned long> boxes;
    if (!PollUntil([&] { return !(boxes = WindowsTitled(Title)).empty(); }, TimeoutSeconds)) return false;
    // Those of the boxes found that are still up (another, shown once they have gone, is not one).
    const auto stillUp = [&] {
        std::vector<unsigned long> up;
        for (const auto box : WindowsTitled(Title))
            if (std::find(boxes.begin(), boxes.end(), box) != boxes.end()) up.push_back(box);
        return up;
    };
    // Passed, when given, ends the wait even while a box is still up.
    const auto gone = [&] { return (Passed && Passed()) || stillUp().empty(); };
    while (left() > 0) {
        for (const auto box : stillUp())
            if (!Passed || !Passed()) Press(box);
        // A press may have no effect, so it is repeated after at most a second. The wait is cut to
        // the time left, and the inner clamp keeps it from going negative when Press itself
        // outlasts the deadline.
        if (PollUntil(gone, std::min(1.0, std::max(0.0, left())))) return true;
    }
    return false;
}

double TDesktop::CpuSeconds(int Pid) const
{
    return ProcessCpuSeconds(Pid);
}

std::vector<TThreadWakeUps> TDesktop::ThreadWakeUps(int Pid) const
{
    return ProcessThreadWakeUps(Pid);
}

std::vector<unsigned long> TDesktop::WindowsOf(int Pid) const
{
    const unsigned long window = WindowOf(Pid);
    return window != 0 ? std::vector<unsigned long>{window} : std::vector<unsigned long>{};
}

bool TDesktop::HasBoxFonts() const
{
    // The pattern SDL 2's X11 message box loads its font set with.
    int code = 0;
    const std::string fonts =
        Run("xlsfonts -fn '-*-*-medium-r-normal--*-120-*-*-*-*-*-*' 2>/dev/null", &code);
    return code == 0 && !Trim(fonts).empty();
}

TImage TDesktop::Screenshot() const
{
    int code = 0;
    const std::string data = Run("import -window root -depth 8 ppm:-", &code);
    if (code != 0) return {};
    return ParsePpm(data);
}

TImage ParsePpm(const std::string& Data)
{
    TImage image;
    std::size_t at = 0;
    // Skips white space and # comments before a word. At the end of the data it returns an empty
    // string, which atoi turns into 0, so a header cut short is rejected below.
    auto token = [&]() -> std::string {
        for (;;) {
            while (at < Data.size() && std::isspace(static_cast<unsigned char>(Data[at])) != 0)
                ++at;
            if (at < Data.size() && Data[at] == '#') {
                while (at < Data.size() && Data[at] != '\n')
                    ++at;
                continue;
            }
            break;
        }
        const std::size_t start = at;
        while (at < Data.size() && std::isspace(static_cast<unsigned char>(Data[at])) == 0)
            ++at;
        return Data.substr(start, at - start);
    };
    if (token() != "P6") return image;
    const int width = std::atoi(token().c_str());
    const int height = std::atoi(token().c_str());
    const int maxval = std::atoi(token().c_str());
    if (width <= 0 || height <= 0 || maxval != 255 || at >= Data.size()) return image;
    // Skipping more than one would lose pixels, since a colour byte can itself equal a space or
    // newline.
    ++at; // the single white-space character before the pixels
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    // A 2 by 2 image needs 12 bytes. Size fields are set only after this check, so rejected data
    // yields the untouched image; surplus bytes are ignored.
    if (Data.size() - at < size) return image;
    image.Width = width;
    image.Height = height;
    image.Rgb.assign(Data.begin() + static_cast<std::ptrdiff_t>(at),
                     Data.begin() + static_cast<std::ptrdiff_t>(at + size));
    return image;
}

std::array<int, 3> TImage::Pixel(int X, int Y) const
{
    // No colour byte can be -1, so a point outside the image never matches a real colour.
    if (X < 0 || Y < 0 || X >= Width || Y >= Height) return {-1, -1, -1};
    // Rows are stored top to bottom without padding: in an image 4 wide, X 1 and Y 2 give (2 * 4 +
    // 1) * 3 = 27.
    const std::size_t at =
        (static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X)) * 3;
    return {Rgb[at], Rgb[at + 1], Rgb[at + 2]};
}

void TImage::WritePpm(const std::string& Path) const
{
    std::ofstream file(Path, std::ios::binary);
    file << "P6\n" << Width << " " << Height << "\n255\n";
    file.write(reinterpret_cast<const char*>(Rgb.data()), static_cast<std::streamsize>(Rgb.size()));
}

void TImage::WritePng(const std::string& Path) const
{
    const std::string ppm = Path + ".ppm";
    WritePpm(ppm);
    TLaunch launch = Launching({"convert", ppm, Path});
    int code = 0;
    Capture(launch, &code);
    // The intermediate file stays when the conversion fails, so the picture is still there to look
    // at.
    if (code == 0) std::remove(ppm.c_str());
}

TOtherWindow::TOtherWindow(const TDesktop& Desktop, const std::string& Geometry, unsigned long Near,
                           TDesktop::TNear How)
    : Desktop_(Desktop)
{
    Window_ = Desktop.OpenOtherWindow(Geometry, Near, How, Pid_);
}

TOtherWindow::~TOtherWindow()
{
    KillAndReap(Pid_, SIGTERM, 2);
}

void TOtherWindow::Focus() const
{
    if (Window_ != 0) Desktop_.Focus(Window_);
}

} // namespace windowtest
