#include "platform/Dialogs.h"

#include "platform/ModalBox.h"
#include "platform/Printable.h"
#include "platform/ProgramName.h"
#include "platform/Session.h"
#include "platform/TestSeam.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace platform {

void ShowModalBox(TBoxIcon Icon, const std::string& Caption, const std::string& Text)
{
    auto& hooks = testing::Hooks();
    if (hooks.MessageBox && !hooks.MessageBox(Caption, Text)) return;
    auto& windowSystem = RunningWindowSystem();
    // After SIGTERM or SIGINT nobody is waiting to read a box, and it would hold up the shutdown.
    if (windowSystem.QuitRequested()) return;
    const Uint32 flags = Icon == TBoxIcon::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    // Blocks in the box's own loop until it is dismissed.
    const int result = windowSystem.ShowBox(flags, Caption, Text);
    if (result == 0 || windowSystem.QuitRequested()) return;
    // No box could be shown (no display, or an X server without the fonts a box needs): the
    // text goes to standard error, on one line, and the caller goes on as after a dismissed box.
    std::string line = Text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), Printable(line).c_str());
}

int TWindowSystem::ShowBox(Uint32 Flags, const std::string& Caption, const std::string& Text)
{
    return SDL_ShowSimpleMessageBox(Flags, Caption.c_str(), Text.c_str(), nullptr);
}

void ShowMessage(const std::string& Message)
{
    ShowModalBox(TBoxIcon::Information, Application->Title(), Message);
}

void ShowMessageBox(const std::string& Text, const std::string& Caption)
{
    ShowModalBox(TBoxIcon::Information, Caption, Text);
}

} // namespace platform
