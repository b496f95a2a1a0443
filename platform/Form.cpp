#include "platform/Forms.h"

#include "platform/NativeWindow.h"

namespace platform {

TForm::TForm(std::pair<TFormProperties, TFormEvents> Stream)
    : TFormEvents(std::move(Stream.second)), Properties_(Stream.first)
{
}

TForm::~TForm() = default;

void TForm::Close()
{
    // No close query is ever made: a close always proceeds.
    if (Application->MainForm() == this)
        Application->Terminate();
    else
        Hide();
}

void TForm::Show()
{
    Handle()->Show();
    Visible_ = true;
}

void TForm::Hide()
{
    if (Window_ != nullptr) SDL_HideWindow(Window_->Window());
    Visible_ = false;
}

TWindowHandle TForm::Handle()
{
    if (Window_ != nullptr) return Window_.get();
    // A window the window system refused is not asked for again: the first refusal went to
    // whoever asked, and was reported there, so asking again only ends what is under way.
    if (WindowRefused_) throw EAbort();
    try {
        Window_ = std::make_unique<TNativeWindow>(Properties_);
    } catch (...) {
        WindowRefused_ = true;
        throw;
    }
    return Window_.get();
}

int TForm::ClientWidth() const
{
    return ClientSize().first;
}

int TForm::ClientHeight() const
{
    return ClientSize().second;
}

std::pair<int, int> TForm::ClientSize() const
{
    if (Window_ == nullptr) return {Properties_.Width, Properties_.Height};
    std::pair<int, int> size;
    Window_->ClientSize(size.first, size.second);
    return size;
}

void TForm::AfterConstruction()
{
    if (OnCreate) Application->Guard(this, "OnCreate", [this] { OnCreate(this); });
}

void TForm::BeforeDestruction()
{
    Hide();
    if (OnDestroy) Application->Guard(this, "OnDestroy", [this] { OnDestroy(this); });
}

} // namespace platform
