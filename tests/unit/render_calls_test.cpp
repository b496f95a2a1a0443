#include "FreshProcess.h"
#include "GLRecorder.h"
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

// As the recorder prints them: floats with 9 significant digits, doubles with 17.
std::string F(float Value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(Value));
    return text;
}

std::string D(double Value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", Value);
    return text;
}

std::string Colour(const Star& S)
{
    return "glColor4ub(" + std::to_string(S.Red) + ", " + std::to_string(S.Green) + ", " +
           std::to_string(S.Blue) + ", 255)";
}

const TCalls Quad = {
    "glBegin(GL_QUADS)",     "glTexCoord2f(0, 0)",
    "glVertex3f(-1, -1, 0)", "glTexCoord2f(1, 0)",
    "glVertex3f(1, -1, 0)",  "glTexCoord2f(1, 1)",
    "glVertex3f(1, 1, 0)",   "glTexCoord2f(0, 1)",
    "glVertex3f(-1, 1, 0)",  "glEnd()",
};

// The calls one DrawStars makes, from a copy of the state before it, which is stepped here as
// the stars are drawn. A star that goes back to the rim takes its new colour from After, the
// state the real call left (the colours come from the generator).
TCalls ExpectedDrawStars(unsigned Texture, TField& Field, TSceneParameters& Scene, const TField& After)
{
    TCalls calls = {"glBindTexture(GL_TEXTURE_2D, " + std::to_string(Texture) + ")"};
    const auto append = [&calls](const TCalls& More) { calls.insert(calls.end(), More.begin(), More.end()); };
    for (int i = 0; i < StarCount; ++i) {
        Star& s = Field[i];
        append({
            "glLoadIdentity()",
            "glTranslatef(0, 0, " + F(Scene.ViewDistance) + ")",
            "glRotatef(" + F(Scene.ViewTilt) + ", 1, 0, 0)",
            "glRotatef(" + F(s.Angle) + ", 0, 1, 0)",
            "glTranslatef(" + F(s.Distance) + ", 0, 0)",
            "glRotatef(" + F(-s.Angle) + ", 0, 1, 0)",
            "glRotatef(" + F(-Scene.ViewTilt) + ", 1, 0, 0)",
        });
        if (Scene.MirrorTint != 0) {
            calls.push_back(Colour(Field[StarCount - 1 - i]));
            append(Quad);
        }
        calls.push_back("glRotatef(" + F(Scene.SpinAngle) + ", 0, 0, 1)");
        calls.push_back(Colour(s));
        append(Quad);

        Scene.SpinAngle += 0.01f;
        s.Angle = static_cast<float>(static_cast<double>(s.Angle) + i * 0.02);
        s.Distance -= 0.01f;
        if (s.Distance < 0.0f) {
            s.Distance = 5.0f;
            s.Red = After[i].Red;
            s.Green = After[i].Green;
            s.Blue = After[i].Blue;
        }
    }
    return calls;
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

TEST_F(RenderCalls, DrawStarsDrawsAndStepsEachStarInTurn)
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
        render::SceneParameters = {
            .ViewDistance = -12.5f, .ViewTilt = 37.75f, .SpinAngle = 3.0f, .MirrorTint = c.MirrorTint};
        TField field = Stars;
        TSceneParameters scene = render::SceneParameters;
        glrecorder::Reset();

        render::DrawStars(7);

        ExpectCalls(glrecorder::Calls(), ExpectedDrawStars(7, field, scene, Stars));
        EXPECT_EQ(render::SceneParameters.SpinAngle, scene.SpinAngle);
        for (int i = 0; i < StarCount; ++i) {
            EXPECT_EQ(Stars[i].Distance, field[i].Distance) << i;
            EXPECT_EQ(Stars[i].Angle, field[i].Angle) << i;
            EXPECT_EQ(Colour(Stars[i]), Colour(field[i])) << i;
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
    TCalls Before;
    TCalls After;
};

TEST_F(RenderCalls, FramesClearDrawAndFlush)
{
    const std::string clear = "glClear(GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT)";
    const TFrameCase cases[] = {
        {"RenderFrame", render::RenderFrame, {clear}, {"glFlush()"}},
        {"PaintFrame", render::PaintFrame, {clear, "glFlush()"}, {}},
    };
    for (const TFrameCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ArrangeField();
        render::SceneParameters = {.MirrorTint = 1};
        TField field = Stars;
        TSceneParameters scene = render::SceneParameters;
        glrecorder::Reset();

        c.Frame(3);

        TCalls expected = c.Before;
        const TCalls draw = ExpectedDrawStars(3, field, scene, Stars);
        expected.insert(expected.end(), draw.begin(), draw.end());
        expected.insert(expected.end(), c.After.begin(), c.After.end());
        ExpectCalls(glrecorder::Calls(), expected);
        EXPECT_EQ(render::SceneParameters.SpinAngle, 0.49999979f);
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
    EXPECT_EQ(D(4.0 / 3.0), "1.3333333333333333");
    EXPECT_EQ(D(16777216.0 / 3.0), "5592405.333333333");
    for (const TViewportCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
        glrecorder::Reset();
        render::SetViewportAndProjection(c.Width, c.Height);
        ExpectCalls(glrecorder::Calls(),
                    {
                        c.Viewport,
                        "glMatrixMode(GL_PROJECTION)",
                        "glLoadIdentity()",
                        "gluPerspective(45, " + D(c.Aspect) + ", 0.10000000149011612, 100)",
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
    EXPECT_EQ(TexelOf(10, 2), 1926u);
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

TEST_F(StarFile, InitializeSceneSetsEverythingThenResetsTheField)
{
    Write(Picture(64, 64));
    unsigned texture = 0;
    ASSERT_TRUE(render::InitializeScene(texture));
    EXPECT_EQ(texture, 7u);
    TCalls expected = TextureCalls;
    for (const char* call : {
             "glEnable(GL_TEXTURE_2D)",
             "glShadeModel(GL_SMOOTH)",
             "glClearColor(0, 0, 0, 0.5)",
             "glClearDepth(1)",
             "glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST)",
             "glLightfv(GL_LIGHT1, GL_AMBIENT, 0.5, 0.5, 0.5, 1)",
             "glLightfv(GL_LIGHT1, GL_DIFFUSE, 1, 1, 1, 1)",
             "glLightfv(GL_LIGHT1, GL_POSITION, 0, 0, 2, 1)",
             "glEnable(GL_LIGHT1)",
             "glBlendFunc(GL_SRC_ALPHA, GL_ONE)",
             "glEnable(GL_BLEND)",
         })
        expected.push_back(call);
    ExpectCalls(glrecorder::Calls(), expected);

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
