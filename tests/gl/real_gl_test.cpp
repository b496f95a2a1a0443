// The texture, the scene state and a frame in a real GL context on the current display: a
// window of 648 x 507 made through the platform layer as the program makes its own, read
// back with glGet*, glGetTexImage and glReadPixels (from the back buffer, before any swap).

#include "platform/Forms.h"
#include "platform/GLContext.h"
#include "render/Frame.h"
#include "render/GLView.h"
#include "render/OpenGL.h"
#include "render/Scene.h"
#include "render/StarModel.h"
#include "render/StarTexture.h"
#include "tests/support/BmpWriter.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

// Read by AddressSanitizer when the build has it: the GL driver and D-Bus leave allocations at
// exit (some in modules already unloaded, so no suppression can name them).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

constexpr int Width = 648;
constexpr int Height = 507;

using TPixels = std::vector<std::uint8_t>;

// Why no GL window can be had here, or empty when one can.
std::string WhyNoDisplay()
{
#if defined(_WIN32)
    // Windows always has a desktop to open a window on.
    return {};
#else
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return "DISPLAY is not set (scripts/test provides an Xvfb)";
    // The platform ends the process when it cannot open the display, so ask first.
    if (std::system("command -v xdpyinfo >/dev/null 2>&1") == 0 &&
        std::system("xdpyinfo >/dev/null 2>&1") != 0)
        return std::string("no X server answers on DISPLAY=") + display;
    return {};
#endif
}

// A new, empty directory of the test's own; empty if none could be made.
std::string MakeTemporaryDirectory()
{
#if defined(_WIN32)
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto path =
            base / ("starfield-gl-test-" + std::to_string(_getpid()) + "-" + std::to_string(attempt));
        std::error_code error;
        if (std::filesystem::create_directory(path, error)) return path.string();
    }
    return {};
#else
    char directory[] = "/tmp/starfield-gl-test-XXXXXX";
    return mkdtemp(directory) != nullptr ? directory : "";
#endif
}

// A hidden window with the program's pixel format, made once for the test program.
struct TGLWindow {
    TGLWindow()
    {
        platform::Application->Initialize();
        platform::TFormProperties properties;
        properties.Width = Width;
        properties.Height = Height;
        Form = std::make_unique<platform::TForm>(std::pair{properties, platform::TFormEvents{}});
        DeviceContext = platform::GetDeviceContext(Form->Handle());
        HasPixelFormat = render::ConfigurePixelFormat(DeviceContext, 24);
    }
    std::unique_ptr<platform::TForm> Form;
    platform::TDeviceContext DeviceContext = nullptr;
    bool HasPixelFormat = false;
};

// Every test gets a fresh context, current, with the program's viewport and projection, in a
// fresh working directory; the star field and scene parameters are put back afterwards.
class RealGL : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        StartDirectory = std::filesystem::current_path();
        Why = WhyNoDisplay();
        if (Why.empty()) Window = new TGLWindow;
    }
    static void TearDownTestSuite()
    {
        delete Window;
        Window = nullptr;
    }

    void SetUp() override
    {
        if (!Why.empty()) GTEST_SKIP() << Why;
        ASSERT_TRUE(Window->HasPixelFormat) << "the display offers no 24-bit double-buffered GL format";
        Context = platform::CreateRenderContext(Window->DeviceContext);
        ASSERT_NE(Context, nullptr);
        ASSERT_TRUE(platform::MakeCurrent(Window->DeviceContext, Context));
        render::SetViewportAndProjection(Width, Height);
        SavedStars = render::Stars;
        SavedScene = render::SceneParameters;
        Directory = MakeTemporaryDirectory();
        ASSERT_FALSE(Directory.empty());
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Directory);
    }

    void TearDown() override
    {
        if (!Why.empty()) return;
        render::Stars = SavedStars;
        render::SceneParameters = SavedScene;
        if (!Previous.empty()) std::filesystem::current_path(Previous);
        if (!Directory.empty()) std::filesystem::remove_all(Directory);
        if (Context != nullptr) {
            platform::MakeCurrent(nullptr, nullptr);
            platform::DeleteRenderContext(Context);
        }
    }

    static void WriteStarBitmap(const bmptest::TPicture& Picture)
    {
        const auto bytes = bmptest::Encode(Picture, {});
        std::ofstream file("star.bmp", std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static void CopyShippedStarBitmap()
    {
        std::filesystem::copy_file(std::string(STARFIELD_ASSETS_DIR) + "/star.bmp", "star.bmp");
    }

    // The back buffer, bottom row first, three bytes a pixel.
    static TPixels ReadBackBuffer()
    {
        TPixels pixels(static_cast<std::size_t>(Width) * Height * 3);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, Width, Height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Written next to the test's output for a look when a pixel check fails.
    static std::string Dump(const TPixels& Pixels, const std::string& Name)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->name()) + "-" + Name + ".ppm";
        std::replace(name.begin(), name.end(), '/', '_');
        const std::string path = (StartDirectory / name).string();
        std::ofstream file(path, std::ios::binary);
        file << "P6\n" << Width << " " << Height << "\n255\n";
        for (int row = Height - 1; row >= 0; --row)
            file.write(reinterpret_cast<const char*>(&Pixels[static_cast<std::size_t>(row) * Width * 3]),
                       Width * 3);
        return path;
    }

    static inline std::string Why;
    static inline std::filesystem::path StartDirectory;
    static inline TGLWindow* Window = nullptr;
    platform::TRenderContext Context = nullptr;
    std::array<render::Star, render::StarCount> SavedStars{};
    render::TSceneParameters SavedScene{};
    std::string Directory;
    std::filesystem::path Previous;
};

std::array<int, 3> PixelAt(const TPixels& Pixels, int X, int Y)
{
    const std::size_t at = (static_cast<std::size_t>(Y) * Width + static_cast<std::size_t>(X)) * 3;
    return {Pixels[at], Pixels[at + 1], Pixels[at + 2]};
}

bool IsBlack(const std::array<int, 3>& Pixel)
{
    return Pixel[0] == 0 && Pixel[1] == 0 && Pixel[2] == 0;
}

struct TTextureCase {
    const char* Name;
    int PictureWidth, PictureHeight;
};

void PrintTo(const TTextureCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class StarTexture : public RealGL, public ::testing::WithParamInterface<TTextureCase> {};

} // namespace

// The texture is the picture's top-left 64 x 64 pixels, transposed: picture pixel (x, y) is
// texel row x, column y. A lone pixel at x=10, y=2 shows where each axis goes, two more pin
// the far corners, and in a larger picture a pixel just outside the 64 x 64 block stays out.
TEST_P(StarTexture, HoldsTheTopLeftBlockTransposedWithNearestFiltering)
{
    const auto& which = GetParam();
    bmptest::TPicture picture(which.PictureWidth, which.PictureHeight);
    picture.At(10, 2) = bmptest::Rgb(0x11, 0x22, 0x33);
    picture.At(63, 0) = bmptest::Rgb(200, 100, 50);
    picture.At(0, 63) = bmptest::Rgb(1, 2, 3);
    if (which.PictureWidth > 64) picture.At(64, 2) = bmptest::White;
    if (which.PictureHeight > 64) picture.At(10, 64) = bmptest::White;
    WriteStarBitmap(picture);

    unsigned texture = 0;
    ASSERT_TRUE(render::LoadStarTexture(texture));
    ASSERT_NE(texture, 0u);
    ASSERT_EQ(glIsTexture(texture), GL_TRUE);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<unsigned>(bound), texture);
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);

    std::vector<std::uint8_t> texels(64 * 64 * 3, 0xEE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    std::vector<std::uint8_t> expected(64 * 64 * 3, 0);
    auto put = [&expected](int Row, int Column, std::array<std::uint8_t, 3> Rgb) {
        std::copy(Rgb.begin(), Rgb.end(), expected.begin() + (Row * 64 + Column) * 3);
    };
    put(10, 2, {0x11, 0x22, 0x33});
    put(63, 0, {200, 100, 50});
    put(0, 63, {1, 2, 3});
    std::string wrong;
    int wrongCount = 0;
    for (int row = 0; row < 64; ++row)
        for (int column = 0; column < 64; ++column) {
            const std::size_t at = static_cast<std::size_t>(row * 64 + column) * 3;
            if (std::equal(&texels[at], &texels[at] + 3, &expected[at])) continue;
            if (++wrongCount <= 5)
                wrong += " (row " + std::to_string(row) + ", column " + std::to_string(column) + ") is " +
                         std::to_string(texels[at]) + "," + std::to_string(texels[at + 1]) + "," +
                         std::to_string(texels[at + 2]) + ";";
        }
    EXPECT_EQ(wrongCount, 0) << "texels differ, among them" << wrong;

    GLint minFilter = 0;
    GLint magFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    EXPECT_EQ(minFilter, GL_NEAREST);
    EXPECT_EQ(magFilter, GL_NEAREST);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Gl, StarTexture,
                         ::testing::Values(TTextureCase{"Exact", 64, 64}, TTextureCase{"Larger", 80, 70}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// InitializeScene with the shipped star leaves the fixed state every frame relies on.
TEST_F(RealGL, InitializeSceneSetsTheFixedState)
{
    CopyShippedStarBitmap();
    unsigned texture = 0;
    ASSERT_TRUE(render::InitializeScene(texture));
    ASSERT_EQ(glIsTexture(texture), GL_TRUE);

    struct TCapability {
        const char* Name;
        GLenum Capability;
        GLboolean Enabled;
    };
    for (const auto& [name, capability, enabled] :
         {TCapability{"GL_TEXTURE_2D", GL_TEXTURE_2D, GL_TRUE}, TCapability{"GL_BLEND", GL_BLEND, GL_TRUE},
          TCapability{"GL_LIGHTING", GL_LIGHTING, GL_FALSE}, TCapability{"GL_LIGHT1", GL_LIGHT1, GL_TRUE},
          TCapability{"GL_DEPTH_TEST", GL_DEPTH_TEST, GL_FALSE}})
        EXPECT_EQ(glIsEnabled(capability), enabled) << name;

    GLint value = 0;
    glGetIntegerv(GL_BLEND_SRC, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST, &value);
    EXPECT_EQ(value, GL_ONE);
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GL_SMOOTH);
    glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &value);
    EXPECT_EQ(value, GL_NICEST);

    using TVector = std::array<GLfloat, 4>;
    TVector vector{};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, vector.data());
    EXPECT_EQ(vector, (TVector{0.0f, 0.0f, 0.0f, 0.5f}));
    GLfloat depth = 0;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_EQ(depth, 1.0f);
    // The position comes back in eye coordinates: the model-view was the identity when it was set.
    for (const auto& [name, parameter, expected] :
         {std::tuple{"GL_AMBIENT", GL_AMBIENT, TVector{0.5f, 0.5f, 0.5f, 1.0f}},
          std::tuple{"GL_DIFFUSE", GL_DIFFUSE, TVector{1.0f, 1.0f, 1.0f, 1.0f}},
          std::tuple{"GL_POSITION", GL_POSITION, TVector{0.0f, 0.0f, 2.0f, 1.0f}}}) {
        glGetLightfv(GL_LIGHT1, parameter, vector.data());
        EXPECT_EQ(vector, expected) << name;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The first frame after start-up: 50 textured squares along the +X axis, added onto black.
// Each star is also drawn alone (the others moved far off the screen, everything else as in the
// full frame), and the full frame must be exactly the clamped sum of those 50 pictures.
TEST_F(RealGL, FirstFrameIsTexturedStarsAddedOntoBlack)
{
    CopyShippedStarBitmap();
    unsigned texture = 0;
    ASSERT_TRUE(render::InitializeScene(texture));
    const auto startStars = render::Stars;
    const auto startScene = render::SceneParameters;

    render::RenderFrame(texture);
    const TPixels frame = ReadBackBuffer();

    // Black corners, and black everywhere a little above and below the band of squares.
    const double unit = (Height / 2.0) / (15.0 * std::tan(22.5 * std::numbers::pi / 180.0));
    const int centreX = Width / 2;
    const int centreY = Height / 2;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{Width - 1, 0}, std::pair{0, Height - 1},
                               std::pair{Width - 1, Height - 1}})
        EXPECT_TRUE(IsBlack(PixelAt(frame, x, y)))
            << "corner " << x << "," << y << "; " << Dump(frame, "frame");
    int litOutsideBand = 0;
    for (const int y : {centreY + static_cast<int>(1.2 * unit), centreY - static_cast<int>(1.2 * unit) - 1})
        for (int x = 0; x < Width; ++x)
            litOutsideBand += IsBlack(PixelAt(frame, x, y)) ? 0 : 1;
    EXPECT_EQ(litOutsideBand, 0) << Dump(frame, "frame");

    std::vector<int> sum(frame.size(), 0);
    std::vector<int> litBy(frame.size() / 3, 0);
    std::vector<int> brightest(frame.size(), 0);
    int texturedStars = 0;
    int solidStars = 0;
    for (int k = 0; k < render::StarCount; ++k) {
        render::Stars = startStars;
        render::SceneParameters = startScene;
        for (int other = 0; other < render::StarCount; ++other)
            if (other != k) render::Stars[other].Distance = 1000.0f;
        render::RenderFrame(texture);
        const TPixels alone = ReadBackBuffer();
        for (std::size_t i = 0; i < alone.size(); ++i) {
            sum[i] += alone[i];
            brightest[i] = std::max<int>(brightest[i], alone[i]);
        }
        for (std::size_t p = 0; p < litBy.size(); ++p)
            litBy[p] += (alone[p * 3] | alone[p * 3 + 1] | alone[p * 3 + 2]) != 0 ? 1 : 0;

        // Textured, not a solid square: lit at its centre, black just inside its corners
        // (the star picture is black there).
        const int x = centreX + static_cast<int>(std::lround(k / 10.0 * unit));
        const int inset = static_cast<int>(0.85 * unit);
        const bool litCentre = !IsBlack(PixelAt(alone, x, centreY));
        const bool blackCorners = IsBlack(PixelAt(alone, x - inset, centreY - inset)) &&
                                  IsBlack(PixelAt(alone, x + inset, centreY - inset)) &&
                                  IsBlack(PixelAt(alone, x - inset, centreY + inset)) &&
                                  IsBlack(PixelAt(alone, x + inset, centreY + inset));
        if (litCentre && blackCorners) ++texturedStars;
        if (!blackCorners && ++solidStars == 1)
            ADD_FAILURE() << "star " << k << " is lit just inside its corners; "
                          << Dump(alone, "star" + std::to_string(k));
    }
    // A star's colour can be dark enough to vanish at the centre texel; nearly all are not.
    EXPECT_GE(texturedStars, 45);
    EXPECT_EQ(solidStars, 0);

    int mismatches = 0;
    int added = 0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (frame[i] != std::min(255, sum[i])) ++mismatches;
        if (litBy[i / 3] >= 2 && frame[i] > brightest[i]) ++added;
    }
    EXPECT_EQ(mismatches, 0) << "the frame is not the sum of its stars; " << Dump(frame, "frame");
    // Overlapping squares are not merely drawn over each other: where two or more lie, the
    // frame is brighter than any one of them.
    EXPECT_GT(added, 1000) << Dump(frame, "frame");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
