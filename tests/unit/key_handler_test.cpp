#include "app/GLmain.h"
#include "render/StarModel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::TKey;
using platform::TShiftState;
using render::SceneParameters;

constexpr TShiftState NoShift{};
constexpr TShiftState ShiftHeld{.Shift = true};
constexpr TShiftState CtrlHeld{.Ctrl = true};
constexpr TShiftState AllHeld{.Shift = true, .Alt = true, .Ctrl = true};

// A main window made directly: no native window exists until its handle is read, and a close
// only hides it, as it is not the application's main form.
class KeyHandler : public testing::Test {
protected:
    void SetUp() override { SceneParameters = {}; }

    // The key as the application delivers it, through the handler the form's description bound.
    void Press(TKey Key, TShiftState Shift = NoShift, int Times = 1)
    {
        ASSERT_TRUE(Form.OnKeyDown) << "OnKeyDown is not bound";
        for (int n = 0; n < Times; ++n) {
            TKey key = Key;
            Form.OnKeyDown(&Form, key, Shift);
            ASSERT_EQ(key, Key) << "the handler changed the key";
        }
    }

    TFormMain Form;
};

struct TSceneValues {
    float ViewDistance = -15.0f;
    float ViewTilt = 90.0f;
    std::int32_t MirrorTint = 0;
};

void ExpectScene(const TSceneValues& Expected)
{
    EXPECT_EQ(SceneParameters.ViewDistance, Expected.ViewDistance);
    EXPECT_EQ(SceneParameters.ViewTilt, Expected.ViewTilt);
    EXPECT_EQ(SceneParameters.MirrorTint, Expected.MirrorTint);
    EXPECT_EQ(SceneParameters.SpinAngle, 0.0f);
}

struct TKeyCase {
    const char* Name;
    TKey Key;
    TShiftState Shift;
    TSceneValues Expected;
};

// One press from the starting scene; modifiers make no difference.
TEST_F(KeyHandler, EachKeyChangesOneValue)
{
    const TKeyCase cases[] = {
        {"F1", platform::VK_F1, NoShift, {.MirrorTint = 1}},
        {"Shift+F1", platform::VK_F1, ShiftHeld, {.MirrorTint = 1}},
        {"Up", platform::VK_UP, NoShift, {.ViewTilt = 89.5f}},
        {"Shift+Up", platform::VK_UP, ShiftHeld, {.ViewTilt = 89.5f}},
        {"Down", platform::VK_DOWN, NoShift, {.ViewTilt = 90.5f}},
        {"Ctrl+Alt+Shift+Down", platform::VK_DOWN, AllHeld, {.ViewTilt = 90.5f}},
        {"Page Up", platform::VK_PRIOR, NoShift, {.ViewDistance = -15.1999998f}},
        {"Page Down", platform::VK_NEXT, NoShift, {.ViewDistance = -14.8000002f}},
        {"Ctrl+Page Down", platform::VK_NEXT, CtrlHeld, {.ViewDistance = -14.8000002f}},
        {"Escape", platform::VK_ESCAPE, NoShift, {}},
        // Keys the handler does not know, including ones whose low byte is a known key's.
        {"A", 'A', NoShift, {}},
        {"Left", platform::VK_LEFT, NoShift, {}},
        {"Right", platform::VK_RIGHT, NoShift, {}},
        {"F2", platform::VK_F1 + 1, NoShift, {}},
        {"F12", platform::VK_F12, NoShift, {}},
        {"Return", platform::VK_RETURN, NoShift, {}},
        {"no key", 0, NoShift, {}},
        {"0x126", 0x126, NoShift, {}},
        {"0x170", 0x170, NoShift, {}},
        {"0xFF21", 0xFF21, AllHeld, {}},
    };
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SceneParameters = {};
        Press(c.Key, c.Shift);
        ExpectScene(c.Expected);
    }
}

struct TRepeatCase {
    const char* Name;
    TKey Key;
    int Times;
    TSceneValues Start;
    TSceneValues Expected;
};

// Single-precision steps, with no limits anywhere.
TEST_F(KeyHandler, RepeatedPressesAccumulateInFloat)
{
    const TRepeatCase cases[] = {
        {"180 x Up from 90", platform::VK_UP, 180, {}, {.ViewTilt = 0.0f}},
        {"180 x Down from 0", platform::VK_DOWN, 180, {.ViewTilt = 0.0f}, {.ViewTilt = 90.0f}},
        {"1000 x Up from 90", platform::VK_UP, 1000, {}, {.ViewTilt = -410.0f}},
        {"1000 x Down from 90", platform::VK_DOWN, 1000, {}, {.ViewTilt = 590.0f}},
        // The float sum of 75 steps of 0.2f misses zero: -0x1.49p-17 (about -0.0000098).
        {"75 x Page Down from -15", platform::VK_NEXT, 75, {}, {.ViewDistance = -0x1.49p-17f}},
        {"100 x Page Down from -15", platform::VK_NEXT, 100, {}, {.ViewDistance = 4.99998999f}},
        {"75 x Page Up from -15", platform::VK_PRIOR, 75, {}, {.ViewDistance = -30.0000515f}},
        {"F1 twice", platform::VK_F1, 2, {}, {}},
        {"F1 three times", platform::VK_F1, 3, {}, {.MirrorTint = 1}},
        {"F1 with MirrorTint 5", platform::VK_F1, 1, {.MirrorTint = 5}, {.MirrorTint = 0}},
        {"F1 with MirrorTint -1", platform::VK_F1, 1, {.MirrorTint = -1}, {.MirrorTint = 0}},
    };
    for (const TRepeatCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SceneParameters = {.ViewDistance = c.Start.ViewDistance,
                           .ViewTilt = c.Start.ViewTilt,
                           .MirrorTint = c.Start.MirrorTint};
        Press(c.Key, NoShift, c.Times);
        ExpectScene(c.Expected);
    }
}

// Mixed presses: each key moves only its own value.
TEST_F(KeyHandler, KeysCombine)
{
    Press(platform::VK_UP, NoShift, 3);
    Press(platform::VK_F1);
    Press(platform::VK_PRIOR, ShiftHeld);
    Press(platform::VK_DOWN);
    Press(platform::VK_NEXT, CtrlHeld, 2);
    ExpectScene({.ViewDistance = -14.8000002f, .ViewTilt = 89.0f, .MirrorTint = 1});
}

// Escape closes the form; one that is not the main form is hidden, and the application runs on.
TEST_F(KeyHandler, EscapeClosesTheFormOnly)
{
    Press(platform::VK_ESCAPE);
    Press(platform::VK_ESCAPE, AllHeld);
    EXPECT_FALSE(Form.Visible());
    EXPECT_FALSE(Form.HandleAllocated()) << "a key made a window";
    EXPECT_FALSE(platform::Application->Terminated());
    ExpectScene({});
}

} // namespace
