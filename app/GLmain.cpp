#include "app/GLmain.h"

#include "platform/Dialogs.h"
#include "render/Frame.h"
#include "render/GLView.h"
#include "render/Scene.h"
#include "render/StarModel.h"

using namespace platform;

TFormMain* FormMain = nullptr;

namespace {

constexpr TFormDescription<TFormMain> TFORMMAIN{
    .Properties = {.Left = 110, .Top = 46, .Width = 648, .Height = 507},
    .OnCreate = &TFormMain::FormCreate,
    .OnDestroy = &TFormMain::FormDestroy,
    .OnKeyDown = &TFormMain::FormKeyDown,
    .OnPaint = &TFormMain::FormPaint,
    .OnResize = &TFormMain::FormResize,
};

constexpr std::uint8_t ColorBits = 24;
constexpr float TiltStep = 0.5f;
constexpr float DistanceStep = 0.2f;

} // namespace

TFormMain::TFormMain() : TForm(TFORMMAIN.Stream(this))
{
    Application->OnIdle = [this](TObject* Sender, bool& Done) { ApplicationIdle(Sender, Done); };
}

TFormMain::~TFormMain()
{
    // The idle handler is this form's: it goes with it.
    Application->OnIdle = nullptr;
}

void TFormMain::FormCreate(TObject* /*Sender*/)
{
    DeviceContext = GetDeviceContext(Handle());
    // Not yet the main form, so a close here only hides the window until Run shows it.
    if (!render::ConfigurePixelFormat(DeviceContext, ColorBits)) Close();
    RenderContext = CreateRenderContext(DeviceContext);
    if (RenderContext == nullptr) ShowMessage(":-)~ hRC == NULL");
    if (!MakeCurrent(DeviceContext, RenderContext)) ShowMessage("Could not MakeCurrent");
    // The window system sends no size event when the window is first shown, so the
    // projection is set here, once the context is current and before the first frame.
    FormResize(this);
    if (!render::InitializeScene(StarTexture)) ShowMessage("GL initialization failed.");
}

void TFormMain::FormDestroy(TObject* /*Sender*/)
{
    MakeCurrent(nullptr, nullptr);
    DeleteRenderContext(RenderContext);
}

void TFormMain::FormResize(TObject* /*Sender*/)
{
    render::SetViewportAndProjection(ClientWidth(), ClientHeight());
}

void TFormMain::FormPaint(TObject* /*Sender*/)
{
    render::PaintFrame(StarTexture);
}

void TFormMain::ApplicationIdle(TObject* /*Sender*/, bool& Done)
{
    // Unless the form's own rendering context is current there is nothing to draw with: sleep
    // until the next event, as while the window is inactive, rather than spin through frames that
    // show nothing. (Another context may be current: SDL's own, behind a window surface.)
    if (!Active() || RenderContext == nullptr || GetCurrentContext() != RenderContext) return;
    Done = false;
    render::RenderFrame(StarTexture);
    SwapBuffers(DeviceContext);
}

void TFormMain::FormKeyDown(TObject* /*Sender*/, TKey& Key, TShiftState /*Shift*/)
{
    // Each test on its own, whatever modifiers are held; the key goes on unconsumed.
    auto& scene = render::SceneParameters;
    if (Key == VK_ESCAPE) Close();
    if (Key == VK_F1) scene.MirrorTint = scene.MirrorTint == 0 ? 1 : 0;
    if (Key == VK_UP) scene.ViewTilt -= TiltStep;
    if (Key == VK_DOWN) scene.ViewTilt += TiltStep;
    if (Key == VK_PRIOR) scene.ViewDistance -= DistanceStep;
    if (Key == VK_NEXT) scene.ViewDistance += DistanceStep;
}
