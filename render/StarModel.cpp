#include "render/StarModel.h"

namespace render {

TStarField StarField{};

int RandomByte()
{
    return StarField.Random.Next() % 256;
}

namespace {

void NewColour(Star& S)
{
    S.Red = RandomByte();
    S.Green = RandomByte();
    S.Blue = RandomByte();
}

} // namespace

void ResetStarField()
{
    for (int i = 0; i < StarCount; ++i) {
        Star& s = Stars[i];
        s.Angle = 0.0f;
        // Formed in double and rounded once: the float nearest to i / 10.
        s.Distance = static_cast<float>(i * OrbitStep * RimDistance);
        NewColour(s);
    }
}

void StepStar(int Index)
{
    Star& s = Stars[Index];
    SceneParameters.SpinAngle += SpinStep;
    // The product and the sum in double, rounded to float only when stored.
    s.Angle = static_cast<float>(static_cast<double>(s.Angle) + Index * OrbitStep);
    s.Distance -= DriftStep;
    if (s.Distance < 0.0f) {
        // Back to the rim at the angle where it vanished, in a new colour.
        s.Distance = RimDistance;
        NewColour(s);
    }
}

} // namespace render
