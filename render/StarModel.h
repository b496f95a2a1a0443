#pragma once

// The star field's state and its step, apart from any drawing, so that they can be exercised
// without a GL context.

#include "render/Random.h"

#include <array>
#include <cstdint>

namespace render {

struct Star {
    std::int32_t Red = 0;
    std::int32_t Green = 0;
    std::int32_t Blue = 0;
    // From the orbit centre along the star's own X axis; 5.0 at the rim, below 0 at the centre.
    float Distance = 0.0f;
    // Orbit angle in degrees; only ever grows.
    float Angle = 0.0f;
};

inline constexpr int StarCount = 50;

struct TSceneParameters {
    float ViewDistance = -15.0f;
    // Degrees; at 90 the plane of the orbits faces the viewer.
    float ViewTilt = 90.0f;
    float SpinAngle = 0.0f;
    std::int32_t MirrorTint = 0;
};

// Everything the star field keeps from one frame to the next, as one value: the stars (zero-filled
// until ResetStarField gives them their starting state), the scene parameters and the generator
// of the stars' colours.
struct TStarField {
    std::array<Star, StarCount> Stars{};
    TSceneParameters SceneParameters{};
    TRandomGenerator Random{};
};

// The program's star field, one per process, in its load-time state until the program starts.
extern TStarField StarField;
// Its stars and its scene parameters, by the names the rest of the program uses.
inline std::array<Star, StarCount>& Stars = StarField.Stars;
inline TSceneParameters& SceneParameters = StarField.SceneParameters;

inline constexpr float RimDistance = 5.0f;
inline constexpr float SpinStep = 0.01f;
inline constexpr float DriftStep = 0.01f;
// Star i orbits i * OrbitStep degrees per frame.
inline constexpr double OrbitStep = 0.02;

// The next star colour component, 0..255, from the star field's generator.
int RandomByte();

// Star i at distance i / 10, angle 0, with the next three random bytes as its colour.
void ResetStarField();

// Advances star Index by one frame, and the spin by one star's share.
void StepStar(int Index);

} // namespace render
