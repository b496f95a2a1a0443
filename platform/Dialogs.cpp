#include "platform/Dialogs.h"

#include "platform/ModalBox.h"
#include "platform/TestSeam.h"

#include <SDL.h>

#include <cstdio>

namespace platform {

void ShowModalBox(TBoxIcon Icon, const std::string& Caption, const std::string& Text)
{
    auto& hooks = testing::Hooks();
    if (hooks.MessageBox && !hooks.MessageBox(Caption, Text)) return;
    const Uint32 flags = Icon == TBoxIcon::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    // Blocks in the box's own loop until it is dismissed. With no display to show it on, the
    // text goes to standard error so that it is not lost.
    if (SDL_ShowSimpleMessageBox(flags, Caption.c_str(), Text.c_str(), nullptr) != 0)
        std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Text.c_str());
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
