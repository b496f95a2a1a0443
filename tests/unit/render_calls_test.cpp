#include "FreshProcess.h"
#include "GLRecorder.h"
#include "Reference.h"
#include "platform/GLContext.h"
#include "platform/TestSeam.h"
#include "render/Frame.h"
#include "render/GLView.h"
#include "render/Scene.h"
#include "render/StarField.h"
#include "render/StarModel.h"
#include "render/StarTexture.h"
#include "tests/support/BmpWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <stdio.h>
#include <unistd.h>

namespace {

using render::Star;
using render::StarCount;
using render::Stars;
using render::TSceneParameters;
using TField = std::array<Star, StarCount>;
using TCalls = std::vector<std::string>;

std::string Colour(const Star& S)
{
    return "glColor4ub(" + std::to_string(S.Red) + ", " + std::to_string(S.Green) + ", " +
           std::to_string(S.Blue) + ", 255)";
}

// A square as the record draws it: the texture bound, the colour set, and each corner where
// the modelview matrix put it (in eye space) with its texture coordinates.
struct TSquare {
    int Texture = 0;
    std::array<int, 4> Colour{};
    std::vector<std::array<double, 5>> Corners;
};

// Replays a record through the little of GL's fixed-function state that drawing the stars
// touches: the modelview matrix, the colour, the bound texture and glBegin(GL_QUADS) ...
// glEnd. Any other call, or a vertex or primitive out of place, is a failure.
std::vector<TSquare> Replay(const TCalls& Calls)
{
    using TMatrix = std::array<double, 16>; // column-major, as GL keeps it
    const TMatrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    TMatrix matrix = identity;
    auto multiply = [&matrix](const TMatrix& By) {
        TMatrix product{};
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row)
                for (int k = 0; k < 4; ++k)
                    product[column * 4 + row] += matrix[k * 4 + row] * By[column * 4 + k];
        matrix = product;
    };
    std::vector<TSquare> squares;
    TSquare current;
    bool inside = false;
    std::array<double, 2> texCoord{};
    for (const std::string& call : Calls) {
        const std::string name = call.substr(0, call.find('('));
        std::vector<std::string> words;
        std::string arguments = call.substr(name.size() + 1, call.size() - name.size() - 2);
        for (std::size_t at = 0; !arguments.empty();) {
            const std::size_t comma = arguments.find(", ", at);
            words.push_back(arguments.substr(at, comma - at));
            if (comma == std::string::npos) break;
            at = comma + 2;
        }
        auto number = [&words](std::size_t I) { return std::stod(words.at(I)); };
        if (name == "glLoadIdentity") {
            matrix = identity;
        } else if (name == "glTranslatef") {
            multiply({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, number(0), number(1), number(2), 1});
        } else if (name == "glRotatef") {
            const double radians = number(0) * std::acos(-1.0) / 180.0;
            const double length = std::hypot(number(1), number(2), number(3));
            const double x = number(1) / length, y = number(2) / length, z = number(3) / length;
            const double c = std::cos(radians), s = std::sin(radians), t = 1 - c;
            multiply({x * x * t + c, y * x * t + z * s, x * z * t - y * s, 0, x * y * t - z * s,
                      y * y * t + c, y * z * t + x * s, 0, x * z * t + y * s, y * z * t - x * s,
                      z * z * t + c, 0, 0, 0, 0, 1});
        } else if (name == "glColor4ub") {
            current.Colour = {std::stoi(words.at(0)), std::stoi(words.at(1)), std::stoi(words.at(2)),
                              std::stoi(words.at(3))};
        } else if (name == "glBindTexture") {
            current.Texture = std::stoi(words.at(1));
        } else if (name == "glBegin" && !inside && words == std::vector<std::string>{"GL_QUADS"}) {
            inside = true;
            current.Corners.clear();
        } else if (name == "glTexCoord2f" && inside) {
            texCoord = {number(0), number(1)};
        } else if (name == "glVertex3f" && inside) {
            std::array<double, 5> corner{0, 0, 0, texCoord[0], texCoord[1]};
            for (int row = 0; row < 3; ++row)
                corner[row] = matrix[row] * number(0) + matrix[4 + row] * number(1) +
                              matrix[8 + row] * number(2) + matrix[12 + row];
            current.Corners.push_back(corner);
        } else if (name == "glEnd" && inside) {
            inside = false;
            squares.push_back(current);
        } else {
            ADD_FAILURE() << "a call out of place in drawing the stars: " << call;
        }
    }
    EXPECT_FALSE(inside) << "a primitive was never ended";
    return squares;
}

// A square of side 2 facing the viewer, centred on Centre and turned by Spin degrees about
// the line of sight, its texture's corners on its own, drawn anticlockwise from the bottom left.
TSquare Facing(const std::array<double, 3>& Centre, double Spin, int Texture, const Star& Tint)
{
    const double radians = Spin * std::acos(-1.0) / 180.0;
    TSquare square{Texture, {Tint.Red, Tint.Green, Tint.Blue, 255}, {}};
    for (const auto& [x, y] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}})
        square.Corners.push_back({Centre[0] + x * std::cos(radians) - y * std::sin(radians),
                                  Centre[1] + x * std::sin(radians) + y * std::cos(radians), Centre[2],
                                  (x + 1) / 2.0, (y + 1) / 2.0});
    return square;
}

// What one frame must show, from the field as it was before it (Before) and after it (After)
// and the scene before it: star i, in turn, at its distance and angle in the plane of the
// orbits, which is tilted about the horizontal axis and lies at the view distance, seen face
// on and spun by the spin the stars before it have left; its mirror copy first, unspun, in
// the colour the opposite star has at that moment (already moved on if it was drawn before).
std::vector<TSquare> ExpectedSquares(int Texture, const TField& Before, const TField& After,
                                     const TSceneParameters& Scene)
{
    const double degrees = std::acos(-1.0) / 180.0;
    const double tilt = Scene.ViewTilt * degrees;
    std::vector<TSquare> squares;
    for (int i = 0; i < StarCount; ++i) {
        const Star& s = Before[i];
        const double angle = s.Angle * degrees;
        const std::array<double, 3> centre{
            s.Distance * std::cos(angle), s.Distance * std::sin(angle) * std::sin(tilt),
            Scene.ViewDistance - s.Distance * std::sin(angle) * std::cos(tilt)};
        const int opposite = StarCount - 1 - i;
        if (Scene.MirrorTint != 0)
            squares.push_back(Facing(centre, 0, Texture, opposite < i ? After[opposite] : Before[opposite]));
        squares.push_back(Facing(centre, reference::SpinAfterSteps(Scene.SpinAngle, i), Texture, s));
    }
    return squares;
}

void ExpectSquares(const std::vector<TSquare>& Actual, const std::vector<TSquare>& Expected)
{
    ASSERT_EQ(Actual.size(), Expected.size()) << "squares drawn";
    int wrong = 0;
    for (std::size_t n = 0; n < Actual.size() && wrong < 5; ++n) {
        const TSquare& a = Actual[n];
        const TSquare& e = Expected[n];
        bool same = a.Texture == e.Texture && a.Colour == e.Colour && a.Corners.size() == e.Corners.size();
        for (std::size_t c = 0; same && c < e.Corners.size(); ++c)
            for (std::size_t k = 0; k < 5; ++k)
                same = same && std::abs(a.Corners[c][k] - e.Corners[c][k]) < 1e-5;
        if (same) continue;
        ++wrong;
        std::string corners;
        for (std::size_t c = 0; c < std::max(a.Corners.size(), e.Corners.size()); ++c) {
            auto text = [](const std::vector<std::array<double, 5>>& Corners, std::size_t C) {
                if (C >= Corners.size()) return std::string("(none)");
                char line[128];
                std::snprintf(line, sizeof line, "(%.5f, %.5f, %.5f | %.2f, %.2f)", Corners[C][0],
                              Corners[C][1], Corners[C][2], Corners[C][3], Corners[C][4]);
                return std::string(line);
            };
            corners += "    " + text(a.Corners, c) + "   expected " + text(e.Corners, c) + "\n";
        }
        ADD_FAILURE() << "square " << n << " (star " << n / (Actual.size() / StarCount) << "): texture "
                      << a.Texture << " colour " << a.Colour[0] << "," << a.Colour[1] << "," << a.Colour[2]
                      << "," << a.Colour[3] << "; expected texture " << e.Texture << " colour " << e.Colour[0]
                      << "," << e.Colour[1] << "," << e.Colour[2] << "," << e.Colour[3] << "\n"
                      << corners;
    }
}

// The first difference, with the calls around it, rather than two lists of a thousand lines.
void ExpectCalls(const TCalls& Actual, const TCalls& Expected)
{
    const auto mismatch = std::mismatch(Actual.begin(), Actual.end(), Expected.begin(), Expected.end());
    if (mismatch.first == Actual.end() && mismatch.second == Expected.end()) return;
    const std::size_t at = static_cast<std::size_t>(mismatch.first - Actual.begin());
    std::string context;
    for (std::size_t i = at >= 3 ? at - 3 : 0; i < at + 4; ++i) {
        context += "  [" + std::to_string(i) + "] " + (i < Actual.size() ? Actual[i] : "(none)") +
                   "   expected " + (i < Expected.size() ? Expected[i] : "(none)") + "\n";
    }
    ADD_FAILURE() << Actual.size() << " calls, " << Expected.size() << " expected; first difference at " << at
                  << ":\n"
                  << context;
}

// Distinct colours, distances and angles; only star 0 is close enough to the centre to go
// back to the rim in the next frame.
void ArrangeField()
{
    for (int i = 0; i < StarCount; ++i)
        Stars[i] = {i * 5, 255 - i * 5, (i * 37) % 256, 0.25f + i * 0.09f, i * 7.25f};
    Stars[0].Distance = 0.004f;
    Stars[0].Red = 1;
    Stars[0].Green = 2;
    Stars[0].Blue = 3;
}

// Every test starts from the star field's load-time state, generator included. The pixel format
// request is built once per process and cannot be rewound: under ctest every test has a process
// of its own, and in a run of the whole binary the test that needs it unbuilt hands itself to a
// new process when another test went first.
class RenderCalls : public testing::Test {
protected:
    void SetUp() override
    {
        ++freshprocess::TestsStarted();
        render::StarField = {};
        glrecorder::Reset();
        glrecorder::SetRecording(true);
    }

    static bool RanInFreshProcess() { return freshprocess::RanInFreshProcess(); }
};

struct TDrawCase {
    const char* Name;
    std::function<void()> Arrange;
    int MirrorTint;
};

// Each star is drawn where the model has it, then moved on by the model: the field after the
// frame is the field a pass of the model makes from the same start, generator and all.
TEST_F(RenderCalls, DrawStarsDrawsEachStarWhereTheModelHasItThenStepsIt)
{
    const TDrawCase cases[] = {
        {"arranged", ArrangeField, 0},
        {"arranged, mirrored", ArrangeField, 1},
        {"arranged, MirrorTint -1", ArrangeField, -1},
        {"zero-filled, mirrored", [] { Stars = {}; }, 1},
    };
    for (const TDrawCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Arrange();
        const TSceneParameters scene{
            .ViewDistance = -12.5f, .ViewTilt = 37.75f, .SpinAngle = 3.0f, .MirrorTint = c.MirrorTint};
        render::SceneParameters = scene;
        const render::TStarField start = render::StarField;
        for (int i = 0; i < StarCount; ++i)
            render::StepStar(i);
        const render::TStarField stepped = render::StarField;
        render::StarField = start;
        glrecorder::Reset();

        render::DrawStars(7);

        ASSERT_EQ(glrecorder::Calls().front(), "glBindTexture(GL_TEXTURE_2D, 7)");
        ExpectSquares(Replay(glrecorder::Calls()), ExpectedSquares(7, start.Stars, Stars, scene));
        EXPECT_EQ(render::SceneParameters.SpinAngle, stepped.SceneParameters.SpinAngle);
        EXPECT_EQ(render::SceneParameters.SpinAngle, reference::SpinAfter(scene.SpinAngle, 1));
        for (int i = 0; i < StarCount; ++i) {
            EXPECT_EQ(Stars[i].Distance, stepped.Stars[i].Distance) << i;
            EXPECT_EQ(Stars[i].Angle, stepped.Stars[i].Angle) << i;
            EXPECT_EQ(Colour(Stars[i]), Colour(stepped.Stars[i])) << i;
        }
    }
}

// The colour lines of one mirrored frame: star i's mirror colour at 2 i, its own at 2 i + 1.
TEST_F(RenderCalls, MirrorColoursComeFromTheOppositeStarAsItIsThen)
{
    ArrangeField();
    render::SceneParameters = {.SpinAngle = 0.0f, .MirrorTint = 1};
    const TField before = Stars;
    render::DrawStars(1);
    ASSERT_EQ(Stars[0].Distance, 5.0f) << "star 0 should have gone back to the rim";
    ASSERT_NE(Colour(Stars[0]), Colour(before[0])) << "star 0 kept its colour: no test of the order";

    TCalls colours;
    TCalls spins;
    for (const std::string& call : glrecorder::Calls()) {
        if (call.starts_with("glColor4ub(")) colours.push_back(call);
        if (call.starts_with("glRotatef(") && call.ends_with(", 0, 0, 1)")) spins.push_back(call);
    }
    ASSERT_EQ(colours.size(), 2u * StarCount);
    EXPECT_EQ(colours[0], Colour(before[49])) << "star 0 is mirrored in star 49's colour";
    EXPECT_EQ(colours[1], Colour(before[0]));
    EXPECT_EQ(colours[2 * 30], Colour(before[19]));
    EXPECT_EQ(colours[2 * 49], Colour(Stars[0])) << "star 49 is mirrored in star 0's colour of this frame";
    EXPECT_EQ(colours[2 * 49 + 1], Colour(before[49]));

    // Each star's spin includes the increments of the stars drawn before it.
    ASSERT_EQ(spins.size(), static_cast<std::size_t>(StarCount));
    EXPECT_EQ(spins[0], "glRotatef(0, 0, 0, 1)");
    EXPECT_EQ(spins[1], "glRotatef(0.00999999978, 0, 0, 1)");
    EXPECT_EQ(spins[2], "glRotatef(0.0199999996, 0, 0, 1)");
    EXPECT_EQ(spins[25], "glRotatef(0.25000003, 0, 0, 1)");
    EXPECT_EQ(spins[49], "glRotatef(0.489999801, 0, 0, 1)");
}

struct TFrameCase {
    const char* Name;
    void (*Frame)(unsigned);
};

// Without the flushes: where a flush comes in a frame makes no difference to its picture (the
// swap that follows presents the whole back buffer).
TCalls WithoutFlushes(TCalls Calls)
{
    std::erase(Calls, std::string("glFlush()"));
    return Calls;
}

// A frame and a paint each clear the picture, then draw the stars as DrawStars does, advancing
// the field once (a paint's advance is the one the next frame starts from).
TEST_F(RenderCalls, FramesClearThenDrawTheFieldOnce)
{
    for (const TFrameCase& c :
         {TFrameCase{"RenderFrame", render::RenderFrame}, TFrameCase{"PaintFrame", render::PaintFrame}}) {
        SCOPED_TRACE(c.Name);
        ArrangeField();
        render::SceneParameters = {.MirrorTint = 1};
        const render::TStarField start = render::StarField;
        glrecorder::Reset();
        render::DrawStars(3);
        TCalls expected{"glClear(GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT)"};
        expected.insert(expected.end(), glrecorder::Calls().begin(), glrecorder::Calls().end());
        const render::TStarField stepped = render::StarField;
        render::StarField = start;
        glrecorder::Reset();

        c.Frame(3);

        ExpectCalls(WithoutFlushes(glrecorder::Calls()), expected);
        EXPECT_EQ(render::SceneParameters.SpinAngle, stepped.SceneParameters.SpinAngle);
        for (int i = 0; i < StarCount; ++i) {
            EXPECT_EQ(Stars[i].Angle, stepped.Stars[i].Angle) << i;
            EXPECT_EQ(Stars[i].Distance, stepped.Stars[i].Distance) << i;
        }
    }
}

struct TViewportCase {
    int Width;
    int Height;
    const char* Viewport;
    double Aspect;
};

TEST_F(RenderCalls, ViewportAndProjectionFollowTheClientArea)
{
    const TViewportCase cases[] = {
        {640, 480, "glViewport(0, 0, 640, 480)", 4.0 / 3.0},
        {640, 481, "glViewport(0, 0, 640, 481)", 640.0 / 481.0},
        // The main window's client area, and its drawable on a high-density screen (twice the
        // pixels each way): the viewport covers every pixel, and the projection's aspect is the
        // same, so the picture is the same scene at twice the detail.
        {648, 507, "glViewport(0, 0, 648, 507)", 648.0 / 507.0},
        {1296, 1014, "glViewport(0, 0, 1296, 1014)", 648.0 / 507.0},
        // Three times, and a fractional scale of 1.5 (972 x 760.5, rounded down by the system).
        {1944, 1521, "glViewport(0, 0, 1944, 1521)", 648.0 / 507.0},
        {972, 760, "glViewport(0, 0, 972, 760)", 972.0 / 760.0},
        {300, 0, "glViewport(0, 0, 300, 1)", 300.0},
        {0, 200, "glViewport(0, 0, 0, 200)", 0.0},
        {0, 0, "glViewport(0, 0, 0, 1)", 0.0},
        {1, 1, "glViewport(0, 0, 1, 1)", 1.0},
        // Sizes pass through float: 16777217 has no float and becomes 16777216.
        {16777217, 3, "glViewport(0, 0, 16777216, 3)", 16777216.0 / 3.0},
        {3, 16777217, "glViewport(0, 0, 3, 16777216)", 3.0 / 16777216.0},
    };
    for (const TViewportCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
        glrecorder::Reset();
        render::SetViewportAndProjection(c.Width, c.Height);
        ExpectCalls(glrecorder::Calls(),
                    {
                        c.Viewport,
                        "glMatrixMode(GL_PROJECTION)",
                        "glLoadIdentity()",
                        "gluPerspective(45, " + glrecorder::Number(c.Aspect) + ", 0.10000000149011612, 100)",
                        "glMatrixMode(GL_MODELVIEW)",
                        "glLoadIdentity()",
                    });
    }
}

// A folder of its own as the current directory, for "star.bmp".
class StarFile : public RenderCalls {
protected:
    void SetUp() override
    {
        RenderCalls::SetUp();
        Previous_ = std::filesystem::current_path();
        Folder_ = std::filesystem::path(testing::TempDir()) /
                  ("starfield_unit_" + std::to_string(::getpid()) + "_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Folder_);
        std::filesystem::create_directories(Folder_);
        std::filesystem::current_path(Folder_);
        glrecorder::SetNextTextureName(7);
    }

    void TearDown() override
    {
        std::filesystem::current_path(Previous_);
        std::error_code ignored;
        std::filesystem::remove_all(Folder_, ignored);
    }

    static void Write(const bmptest::TBytes& Bytes)
    {
        std::ofstream out("star.bmp", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    }

    static bmptest::TBytes Picture(int Width, int Height, const std::vector<std::pair<int, int>>& Lit = {})
    {
        bmptest::TPicture picture(Width, Height, bmptest::Black);
        for (const auto& [x, y] : Lit)
            picture.At(x, y) = bmptest::Rgb(0x11, 0x22, 0x33);
        return bmptest::Encode(picture, {});
    }

private:
    std::filesystem::path Previous_;
    std::filesystem::path Folder_;
};

const TCalls TextureCalls = {
    "glGenTextures(1)",
    "glBindTexture(GL_TEXTURE_2D, 7)",
    "glTexImage2D(GL_TEXTURE_2D, 0, 3, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE)",
    "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST)",
    "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST)",
};

constexpr std::size_t TexelBytes = 64 * 64 * 3;

// Byte offset of the texel that bitmap pixel (X, Y) lands on: bitmap x selects the row.
constexpr std::size_t TexelOf(int X, int Y)
{
    return static_cast<std::size_t>(X * 64 + Y) * 3;
}

struct TTexelCase {
    const char* Name;
    bmptest::TBytes File;
    // The texel of bitmap pixel (x, y): what it must hold.
    std::function<std::array<unsigned char, 3>(int X, int Y)> Expected;
};

TEST_F(StarFile, TextureHoldsTheTopLeftOfTheBitmapTransposed)
{
    using TTexel = std::array<unsigned char, 3>;
    const TTexel black = {0, 0, 0};
    const TTexel white = {0xFF, 0xFF, 0xFF};
    const TTexel lit = {0x11, 0x22, 0x33};
    const TTexelCase cases[] = {
        {"one pixel at (10, 2)", Picture(64, 64, {{10, 2}}),
         [&](int X, int Y) { return X == 10 && Y == 2 ? lit : black; }},
        {"zero-length file", {}, [&](int, int) { return white; }},
        {"3 x 2 picture", Picture(3, 2, {{2, 0}}),
         [&](int X, int Y) { return (X >= 3 || Y >= 2)   ? white
                                    : (X == 2 && Y == 0) ? lit
                                                         : black; }},
        {"100 x 70 picture", Picture(100, 70, {{63, 63}, {64, 0}, {0, 64}}),
         [&](int X, int Y) { return X == 63 && Y == 63 ? lit : black; }},
    };
    for (const TTexelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(c.File);
        glrecorder::Reset();
        glrecorder::SetNextTextureName(7);
        unsigned texture = 0;
        ASSERT_TRUE(render::LoadStarTexture(texture));
        EXPECT_EQ(texture, 7u);
        ExpectCalls(glrecorder::Calls(), TextureCalls);
        const std::vector<unsigned char>& texels = glrecorder::LastTexImage();
        ASSERT_EQ(texels.size(), TexelBytes);
        int wrong = 0;
        for (int x = 0; x < 64 && wrong < 5; ++x) {
            for (int y = 0; y < 64 && wrong < 5; ++y) {
                const std::size_t at = TexelOf(x, y);
                const TTexel actual = {texels[at], texels[at + 1], texels[at + 2]};
                if (actual != c.Expected(x, y)) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") at byte " << at << ": "
                                  << int{actual[0]} << "," << int{actual[1]} << "," << int{actual[2]};
                    ++wrong;
                }
            }
        }
    }
}

struct TBadFile {
    const char* Name;
    std::function<void()> Make;
};

// Nothing is read before the name is generated, and nothing follows a file that cannot be read.
TEST_F(StarFile, UnreadableFileStopsAfterTheTextureName)
{
    const TBadFile cases[] = {
        {"no file", [] {}},
        {"5-byte file",
         [] {
             Write({'B', 'M', 0, 0, 0});
         }},
        {"no BM signature",
         [] {
             bmptest::TBmpFile file = bmptest::Describe(bmptest::TPicture(64, 64), {});
             file.Signature = {'M', 'B'};
             Write(bmptest::Build(file));
         }},
        {"a folder", [] { std::filesystem::create_directory("star.bmp"); }},
    };
    for (const TBadFile& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all("star.bmp");
        c.Make();
        for (const bool wholeScene : {false, true}) {
            SCOPED_TRACE(wholeScene ? "InitializeScene" : "LoadStarTexture");
            Stars = {};
            glrecorder::Reset();
            glrecorder::SetNextTextureName(7);
            unsigned texture = 0;
            EXPECT_FALSE(wholeScene ? render::InitializeScene(texture) : render::LoadStarTexture(texture));
            ExpectCalls(glrecorder::Calls(), {"glGenTextures(1)"});
            EXPECT_EQ(texture, 7u);
            for (int i = 0; i < StarCount; ++i) {
                EXPECT_EQ(Stars[i].Distance, 0.0f) << i;
                EXPECT_EQ(Colour(Stars[i]), "glColor4ub(0, 0, 0, 255)") << i;
            }
        }
    }
}

// Once the texture is made the field starts afresh: the stars at their tenths, at angle zero, in
// the generator's first colours. (The GL state the scene sets is read back from a real GL by
// RealGL.InitializeSceneSetsTheFixedState.)
TEST_F(StarFile, InitializeSceneResetsTheField)
{
    Write(Picture(64, 64));
    unsigned texture = 0;
    ASSERT_TRUE(render::InitializeScene(texture));
    EXPECT_EQ(texture, 7u);

    EXPECT_EQ(Colour(Stars[0]), "glColor4ub(130, 230, 66, 255)");
    EXPECT_EQ(Colour(Stars[1]), "glColor4ub(136, 205, 187, 255)");
    for (int i = 0; i < StarCount; ++i) {
        EXPECT_EQ(Stars[i].Distance, static_cast<float>(i / 10.0)) << i;
        EXPECT_EQ(Stars[i].Angle, 0.0f) << i;
    }
}

TEST_F(RenderCalls, PixelFormatRequestIsBuiltOnceAndFailureIsBoxed)
{
    if (RanInFreshProcess()) return;
    std::vector<std::pair<std::string, std::string>> boxes;
    platform::testing::Hooks().MessageBox = [&boxes](const std::string& Caption, const std::string& Text) {
        boxes.emplace_back(Caption, Text);
        return false;
    };
    const platform::TPixelFormatDescriptor zero{};
    EXPECT_EQ(std::memcmp(&render::PixelFormatRequest(), &zero, sizeof zero), 0)
        << "built before the first call";

    platform::TPixelFormatDescriptor expected{};
    expected.Size = 40;
    expected.Version = 1;
    expected.Flags = 0x25;
    expected.PixelType = 0;
    expected.ColorBits = 24;
    expected.DepthBits = 16;
    expected.LayerType = 0;
    for (const std::uint8_t bits : {24, 32}) {
        SCOPED_TRACE(int{bits});
        boxes.clear();
        EXPECT_FALSE(render::ConfigurePixelFormat(nullptr, bits));
        const platform::TPixelFormatDescriptor& request = render::PixelFormatRequest();
        EXPECT_EQ(request.Size, 40);
        EXPECT_EQ(request.Version, 1);
        EXPECT_EQ(request.Flags, 0x25u);
        EXPECT_EQ(int{request.ColorBits}, 24);
        EXPECT_EQ(int{request.DepthBits}, 16);
        EXPECT_EQ(std::memcmp(&request, &expected, sizeof expected), 0)
            << "a field other than those above is set";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, "Error");
        EXPECT_EQ(boxes[0].second, "ChoosePixelFormat failed");
    }
    platform::testing::Hooks().MessageBox = nullptr;
    EXPECT_TRUE(glrecorder::Calls().empty());
}

} // namespace
