#include "Reference.h"
#include "render/Random.h"
#include "render/StarModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using render::Star;
using render::StarCount;
using render::Stars;
using render::StepStar;

using TReferenceRandom = reference::TRandom;

// Every test starts from the program's load-time state, generator included.
class Model : public testing::Test {
protected:
    void SetUp() override { render::StarField = {}; }
};

void StepFrame()
{
    for (int i = 0; i < StarCount; ++i)
        StepStar(i);
}

TEST_F(Model, LoadTimeState)
{
    for (int i = 0; i < StarCount; ++i) {
        const Star& s = Stars[i];
        EXPECT_EQ(s.Red, 0) << i;
        EXPECT_EQ(s.Green, 0) << i;
        EXPECT_EQ(s.Blue, 0) << i;
        EXPECT_EQ(s.Distance, 0.0f) << i;
        EXPECT_EQ(s.Angle, 0.0f) << i;
    }
    const render::TSceneParameters& scene = render::SceneParameters;
    EXPECT_EQ(scene.ViewDistance, -15.0f);
    EXPECT_EQ(scene.ViewTilt, 90.0f);
    EXPECT_EQ(scene.SpinAngle, 0.0f);
    EXPECT_EQ(scene.MirrorTint, 0);
}

// The reset takes the generator's first values three to a star: the first ones known by heart,
// and on along the sequence as the reference generator has it.
TEST_F(Model, ResetStarFieldTakesTheFirstRandomBytes)
{
    render::ResetStarField();
    EXPECT_EQ(Stars[0].Red, 130);
    EXPECT_EQ(Stars[0].Green, 230);
    EXPECT_EQ(Stars[0].Blue, 66);
    EXPECT_EQ(Stars[1].Red, 136);
    EXPECT_EQ(Stars[1].Green, 205);
    EXPECT_EQ(Stars[1].Blue, 187);

    // Later resets go on along the sequence, over enough values to meet every byte.
    TReferenceRandom reference;
    for (int reset = 0; reset < 40; ++reset) {
        if (reset > 0) render::ResetStarField();
        for (int i = 0; i < StarCount; ++i) {
            ASSERT_EQ(Stars[i].Red, reference.NextByte()) << "reset " << reset << " star " << i;
            ASSERT_EQ(Stars[i].Green, reference.NextByte()) << "reset " << reset << " star " << i;
            ASSERT_EQ(Stars[i].Blue, reference.NextByte()) << "reset " << reset << " star " << i;
        }
    }
    // The shared generator goes on from where the reset left it.
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(render::RandomByte(), reference.NextByte()) << "value " << 6000 + n;
}

// Each distance is the float nearest to i / 10 (a float product i * 0.02f * 5.0f misses it
// for 23 of the 50 stars, among them 1, 2 and 49).
TEST_F(Model, ResetStarFieldPlacesStarsAtTenthsAtAngleZero)
{
    for (int i = 0; i < StarCount; ++i) {
        Stars[i].Angle = 77.0f;
        Stars[i].Distance = -3.0f;
    }
    render::SceneParameters.SpinAngle = 12.5f;
    render::ResetStarField();
    for (int i = 0; i < StarCount; ++i) {
        EXPECT_EQ(Stars[i].Distance, static_cast<float>(i / 10.0)) << i;
        EXPECT_EQ(Stars[i].Angle, 0.0f) << i;
    }
    EXPECT_EQ(Stars[1].Distance, 0.1f);
    EXPECT_EQ(Stars[2].Distance, 0.2f);
    EXPECT_EQ(Stars[49].Distance, 4.9f);
    EXPECT_EQ(render::SceneParameters.SpinAngle, 12.5f) << "the reset leaves the spin alone";
}

struct TStepCase {
    int Index;
    float Angle;
    float Distance;
    float ExpectedAngle;
    float ExpectedDistance;
};

// Angles are advanced in double and rounded once (a float sum gives the last digit wrong in
// every row with a non-zero step), distances by a float 0.01f; only a distance below zero goes
// back to the rim, at the angle just reached.
TEST_F(Model, StepStarAdvancesOneStar)
{
    const TStepCase cases[] = {
        {1, 0.0640955418f, 1.0f, 0.0840955451f, 0.99000001f},
        {13, 5.14613485f, 0.0508973822f, 5.40613508f, 0.0408973843f},
        {37, 4.5571456f, 2.5f, 5.29714537f, 2.49000001f},
        {0, 123.5f, 2.0f, 123.5f, 1.99000001f},
        {3, 10.0f, 0.01f, 10.0600004f, 0.0f},
        {49, 100.0f, 0.005f, 100.980003f, 5.0f},
    };
    for (const TStepCase& c : cases) {
        SCOPED_TRACE(c.Index);
        render::StarField = {};
        for (int i = 0; i < StarCount; ++i)
            Stars[i] = {i, i + 1, i + 2, 2.0f + i * 0.125f, i * 0.5f};
        Stars[c.Index] = {300, 301, 302, c.Distance, c.Angle};
        render::SceneParameters.SpinAngle = 1.0f;

        StepStar(c.Index);

        const Star& s = Stars[c.Index];
        EXPECT_EQ(s.Angle, c.ExpectedAngle);
        EXPECT_EQ(s.Distance, c.ExpectedDistance);
        const bool reset = c.ExpectedDistance == 5.0f;
        if (reset) {
            // The generator's next three values, here its first.
            EXPECT_EQ(s.Red, 130);
            EXPECT_EQ(s.Green, 230);
            EXPECT_EQ(s.Blue, 66);
        } else {
            EXPECT_EQ(s.Red, 300);
            EXPECT_EQ(s.Green, 301);
            EXPECT_EQ(s.Blue, 302);
        }
        EXPECT_EQ(render::SceneParameters.SpinAngle, 1.00999999f);
        for (int i = 0; i < StarCount; ++i) {
            if (i == c.Index) continue;
            EXPECT_EQ(Stars[i].Distance, 2.0f + i * 0.125f) << "star " << i << " moved";
            EXPECT_EQ(Stars[i].Angle, i * 0.5f) << "star " << i << " moved";
            EXPECT_EQ(Stars[i].Red, i) << "star " << i << " recoloured";
        }
    }
}

TEST_F(Model, OneFrameSpinsByFiftyFloatIncrements)
{
    render::ResetStarField();
    render::SceneParameters.SpinAngle = 0.0f;
    StepFrame();
    EXPECT_EQ(render::SceneParameters.SpinAngle, 0.49999979f);
    EXPECT_NE(render::SceneParameters.SpinAngle, 0.5f);
    for (int i = 0; i < StarCount; ++i)
        EXPECT_EQ(Stars[i].Angle, static_cast<float>(i * 0.02)) << i;
}

// Star i starts at i / 10 and drifts 0.01 a frame; float drift makes star 2 arrive a frame
// early and stars 42..49 one frame early too.
TEST_F(Model, FirstArrivalFrameOfEveryStar)
{
    render::ResetStarField();
    int arrival[StarCount] = {};
    for (int frame = 1; frame <= 600; ++frame) {
        for (int i = 0; i < StarCount; ++i) {
            const Star before = Stars[i];
            StepStar(i);
            if (arrival[i] != 0) continue;
            const Star& s = Stars[i];
            EXPECT_EQ(s.Angle, static_cast<float>(static_cast<double>(before.Angle) + i * 0.02))
                << "star " << i << " frame " << frame;
            if (s.Distance == 5.0f) {
                arrival[i] = frame;
                EXPECT_LT(before.Distance, 0.01f) << "star " << i << " arrived early";
            } else {
                EXPECT_EQ(s.Distance, before.Distance - 0.01f) << "star " << i << " frame " << frame;
                EXPECT_EQ(s.Red, before.Red) << "star " << i << " recoloured in flight";
                EXPECT_EQ(s.Green, before.Green);
                EXPECT_EQ(s.Blue, before.Blue);
            }
        }
    }
    for (int i = 0; i < StarCount; ++i) {
        int expected = 10 * i + 1;
        if (i == 2) expected = 20;
        if (i >= 42) expected = 10 * i;
        EXPECT_EQ(arrival[i], expected) << "star " << i;
    }
}

// Zero-filled stars are all below the drift step, so the very first frame sends every one to
// the rim, recoloured with the generator's first 150 values in star order.
TEST_F(Model, ZeroFilledStarsAllGoToTheRimInTheFirstFrame)
{
    StepFrame();
    TReferenceRandom reference;
    for (int i = 0; i < StarCount; ++i) {
        EXPECT_EQ(Stars[i].Distance, 5.0f) << i;
        EXPECT_EQ(Stars[i].Angle, static_cast<float>(i * 0.02)) << i;
        EXPECT_EQ(Stars[i].Red, reference.NextByte()) << i;
        EXPECT_EQ(Stars[i].Green, reference.NextByte()) << i;
        EXPECT_EQ(Stars[i].Blue, reference.NextByte()) << i;
    }
    EXPECT_EQ(Stars[0].Red, 130);
    EXPECT_EQ(Stars[0].Green, 230);
    EXPECT_EQ(Stars[0].Blue, 66);
    EXPECT_EQ(render::SceneParameters.SpinAngle, 0.49999979f);

    // From then on they move as one, through two more trips to the rim.
    for (int frame = 2; frame <= 1100; ++frame) {
        StepFrame();
        for (int i = 1; i < StarCount; ++i)
            ASSERT_EQ(Stars[i].Distance, Stars[0].Distance) << "star " << i << " frame " << frame;
    }
}

struct TStopCase {
    const char* Name;
    int Index;
    float Start;
    float Stop;
};

// Once half a float step exceeds the increment, a value stops growing, for good.
TEST_F(Model, GrowthStopsWhereTheIncrementIsLostInRounding)
{
    {
        SCOPED_TRACE("SpinAngle");
        render::SceneParameters.SpinAngle = 262143.9f;
        for (int n = 0; n < 100 && render::SceneParameters.SpinAngle < 262144.0f; ++n)
            StepStar(0);
        EXPECT_EQ(render::SceneParameters.SpinAngle, 262144.0f);
        for (int n = 0; n < 10000; ++n)
            StepStar(0);
        EXPECT_EQ(render::SceneParameters.SpinAngle, 262144.0f);
    }
    const TStopCase cases[] = {
        {"star 1 (0.02)", 1, 524287.9f, 524288.0f},
        {"star 2 (0.04)", 2, 1048575.9f, 1048576.0f},
        // 0.5 a frame: from 2^23 on every sum is a tie, which rounds to the even 2^23.
        {"star 25 (0.5)", 25, 8388600.0f, 8388608.0f},
        {"star 49 (0.98)", 49, 16777200.0f, 16777216.0f},
    };
    for (const TStopCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Stars[c.Index].Angle = c.Start;
        for (int n = 0; n < 1000 && Stars[c.Index].Angle < c.Stop; ++n)
            StepStar(c.Index);
        EXPECT_EQ(Stars[c.Index].Angle, c.Stop);
        for (int n = 0; n < 10000; ++n)
            StepStar(c.Index);
        EXPECT_EQ(Stars[c.Index].Angle, c.Stop);
    }
}

// A long run stays inside its ranges; the spin reaches its ceiling after about 458,000 frames.
TEST_F(Model, MillionFrameSoakStaysInRange)
{
    render::ResetStarField();
    render::SceneParameters.SpinAngle = 0.0f;
    float previousSpin = 0.0f;
    float previousAngle[StarCount] = {};
    int ceilingFrame = 0;
    int faults = 0;
    for (int frame = 1; frame <= 1000000 && faults < 10; ++frame) {
        StepFrame();
        const float spin = render::SceneParameters.SpinAngle;
        if (!std::isfinite(spin) || spin < previousSpin) {
            ADD_FAILURE() << "spin " << spin << " after " << previousSpin << " at frame " << frame;
            ++faults;
        }
        if (ceilingFrame == 0 && spin == 262144.0f) ceilingFrame = frame;
        if (ceilingFrame != 0 && spin != 262144.0f) {
            ADD_FAILURE() << "spin left its ceiling: " << spin << " at frame " << frame;
            ++faults;
        }
        previousSpin = spin;
        for (int i = 0; i < StarCount; ++i) {
            const Star& s = Stars[i];
            const bool ok = std::isfinite(s.Angle) && s.Angle >= previousAngle[i] &&
                            std::isfinite(s.Distance) && s.Distance >= 0.0f && s.Distance <= 5.0f;
            if (!ok) {
                ADD_FAILURE() << "star " << i << " at frame " << frame << ": distance " << s.Distance
                              << " angle " << s.Angle << " colour " << s.Red << "," << s.Green << ","
                              << s.Blue;
                ++faults;
            }
            previousAngle[i] = s.Angle;
        }
    }
    EXPECT_NE(ceilingFrame, 0) << "the spin never reached 2^18";
    EXPECT_EQ(render::SceneParameters.SpinAngle, 262144.0f);
    std::printf("spin reached 2^18 after %d frames\n", ceilingFrame);
}

} // namespace
