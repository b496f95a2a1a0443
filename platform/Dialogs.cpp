#include "platform/Dialogs.h"

#include "platform/DisplayLoss.h"
#include "platform/ModalBox.h"
#include "platform/Printable.h"
#include "platform/ProgramName.h"
#include "platform/TestSeam.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace platform {

void ShowModalBox(TBoxIcon Icon, const std::string& Caption, const std::string& Text)
{
    auto& hooks = testing::Hooks();
    if (hooks.MessageBox && !hooks.MessageBox(Caption, Text)) return;
    // After SIGTERM or SIGINT nobody is waiting to read a box, and it would hold up the shutdown.
    if (QuitRequested()) return;
    const Uint32 flags = Icon == TBoxIcon::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    int result = 0;
    {
        // Blocks in the box's own loop until it is dismissed.
        const TBoxUp box;
        result = SDL_ShowSimpleMessageBox(flags, Caption.c_str(), Text.c_str(), nullptr);
        if (const std::string lost = box.LostDisplay(); !lost.empty()) ExitForLostDisplay(lost);
    }
    if (result == 0 || QuitRequested()) return;
    // No box could be shown (no display, or an X server without the fonts a box needs): the
    // text goes to standard error, on one line, and the caller goes on as after a dismissed box.
    std::string line = Text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), Printable(line).c_str());
}

void ShowMessage(const std::string& Message)
{
    ShowModalBox(TBoxIcon::Information, Application->Title(), Message);
}

void ShowMessageBox(TWindowHandle /*Owner*/, const std::string& Text, const std::string& Caption,
                    TMessageBoxButtons /*Buttons*/)
{
    // A simple box has exactly one OK button, and no box here is ever given an owner.
    ShowModalBox(TBoxIcon::Information, Caption, Text);
}

} // namespace platform
