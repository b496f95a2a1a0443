#pragma once

// The X11 desktop: a private Xvfb, with openbox when asked. The program is an X client of it,
// watched with xwininfo and xprop and steered with xdotool. The Wine session is one too.

#include "Desktop.h"

namespace windowtest {

class TX11Desktop : public TDesktop {
public:
    explicit TX11Desktop(const TDesktopOptions& Options);

    void Enter(std::vector<std::string>& Environment) const override;
    unsigned long WindowOf(int Pid) const override;
    std::vector<unsigned long> WindowsOf(int Pid) const override;
    TGeometry Geometry(unsigned long Window) const override;
    TGeometry FrameGeometry(unsigned long Window) const override;
    bool FramesWindows() const override { return Options_.WindowManager; }
    std::string WindowClass(unsigned long Window) const override;
    std::vector<unsigned long> WindowsTitled(const std::string& Title) const override;
    bool DismissBox(const std::string& Title, double TimeoutSeconds,
                    const std::function<bool()>& Passed = {}) const override;
    bool RequestClose(unsigned long Window) const override;
    void Focus(unsigned long Window) const override;
    void Resize(unsigned long Window, int Width, int Height) const override;
    void Move(unsigned long Window, int X, int Y) const override;
    unsigned long OpenOtherWindow(const std::string& Geometry, unsigned long Near, TNear How,
                                  int& Pid) const override;

protected:
    // A desktop on a display already running, used as it is.
    struct TAttach {};
    TX11Desktop(TAttach, const std::string& Display, int Scale = 1);

private:
    TDesktopOptions Options_;
};

} // namespace windowtest
