// Linked into `starfield_trace`: the program exactly as shipped, with the tests' recording
// stand-in in place of GL and GLU, plus this file. It runs the program until its Nth swap and
// then writes every GL call it made, in the recorder's text, to a file: a "swap" line where each
// frame was presented, and after glTexImage2D its texels in hexadecimal. The browser tests
// compare the browser build's calls with these.
//
//   STARFIELD_TRACE=FILE:N         where to write, and after how many swaps to end the program
//   STARFIELD_TRACE_TEXTURE=NAME   the name glGenTextures hands out first (the GL's choice, so
//                                  a comparison with another GL gives the same)
//
// The page never asks for a paint (a canvas keeps its picture), while a desktop window's first
// showing does, and a paint advances the field. So paints are refused here, as an exception
// escaping the paint handler, and the run shows the frames a run without paints draws.

#include "GLRecorder.h"
#include "platform/Forms.h"
#include "platform/TestSeam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TTrace {
    TTrace()
    {
        const char* setting = std::getenv("STARFIELD_TRACE");
        const char* colon = setting != nullptr ? std::strrchr(setting, ':') : nullptr;
        if (colon == nullptr) return;
        Path.assign(setting, colon);
        Frames = std::atol(colon + 1);
        if (const char* name = std::getenv("STARFIELD_TRACE_TEXTURE"))
            glrecorder::SetNextTextureName(static_cast<unsigned>(std::atol(name)));
        auto& hooks = platform::testing::Hooks();
        hooks.MessageBox = [](const std::string&, const std::string&) { return false; };
        hooks.BeforeHandler = [](const char* Handler) {
            if (std::strcmp(Handler, "OnPaint") == 0) throw platform::Exception("no paints in a trace");
        };
        hooks.BeforeSwap = [this] { OnSwap(); };
    }

    void OnSwap()
    {
        const auto& calls = glrecorder::Calls();
        for (std::size_t i = Written; i < calls.size(); ++i) {
            Text += calls[i] + "\n";
            if (calls[i].rfind("glTexImage2D(", 0) == 0) {
                Text += "texels ";
                for (const unsigned char byte : glrecorder::LastTexImage()) {
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02x", byte);
                    Text += hex;
                }
                Text += "\n";
            }
        }
        Written = calls.size();
        Text += "swap\n";
        if (++Swaps != Frames) return;
        if (FILE* file = std::fopen(Path.c_str(), "wb")) {
            std::fputs(Text.c_str(), file);
            std::fclose(file);
        }
        platform::Application->Terminate();
    }

    std::string Path;
    long Frames = 0;
    long Swaps = 0;
    std::size_t Written = 0;
    std::string Text;
};

// Never destroyed: the hooks are set before main runs and must last until the process ends.
TTrace* const Trace = new TTrace;

} // namespace
