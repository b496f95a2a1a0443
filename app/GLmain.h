#pragma once

// The main window: its stored description, its event handlers, the idle handler that drives
// the animation, and the key handler.

#include "platform/Forms.h"
#include "platform/GLContext.h"

class TFormMain : public platform::TForm {
public:
    TFormMain();
    ~TFormMain() override;

    void FormCreate(platform::TObject* Sender);
    void FormDestroy(platform::TObject* Sender);
    void FormKeyDown(platform::TObject* Sender, platform::TKey& Key, platform::TShiftState Shift);
    void FormPaint(platform::TObject* Sender);
    void FormResize(platform::TObject* Sender);
    void ApplicationIdle(platform::TObject* Sender, bool& Done);

    // Taken in FormCreate and kept for the life of the window.
    platform::TDeviceContext DeviceContext = nullptr;
    // Created in FormCreate, deleted in FormDestroy.
    platform::TRenderContext RenderContext = nullptr;
    // Generated at start-up and bound by every frame; never deleted.
    unsigned StarTexture = 0;
};

extern TFormMain* FormMain;
