// The Windows program's resources as Windows itself reads them (under Wine in the tests): the
// version information Explorer's Properties show, the icon at each size Windows asks for, the same
// pictures as assets/windows/starfield.ico, and the manifest Windows starts the program with.

#define UNICODE
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::wstring Wide(const std::string& Text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, Text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.c_str(), -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size) - 1);
    return wide;
}

std::string Narrow(const wchar_t* Text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text, -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(size) - 1);
    return narrow;
}

std::uint32_t LittleEndian(const std::string& Bytes, std::size_t At, int Count)
{
    std::uint32_t value = 0;
    for (int i = Count - 1; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(Bytes.at(At + static_cast<std::size_t>(i)));
    return value;
}

// The image of the given size in an icon file, as stored there.
std::string IconFileImage(const std::string& Icon, int Size)
{
    const std::uint32_t count = LittleEndian(Icon, 4, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
        const int side = static_cast<int>(LittleEndian(Icon, entry, 1));
        if ((side == 0 ? 256 : side) != Size) continue;
        return Icon.substr(LittleEndian(Icon, entry + 12, 4), LittleEndian(Icon, entry + 8, 4));
    }
    return {};
}

// The luminance of a pixel, from 0 to 1 (Rec. 709's weights).
double Luminance(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue)
{
    return (0.2126 * Red + 0.7152 * Green + 0.0722 * Blue) / 255.0;
}

// The luminances of an icon's picture as Windows gives it to a program, rows top-down.
std::vector<double> IconLuminances(HICON Icon, int Size)
{
    ICONINFO parts{};
    if (GetIconInfo(Icon, &parts) == 0) return {};
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = Size;
    format.bmiHeader.biHeight = -Size;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(Size) * static_cast<std::size_t>(Size) * 4);
    HDC screen = GetDC(nullptr);
    const int rows =
        GetDIBits(screen, parts.hbmColor, 0, static_cast<UINT>(Size), pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
    if (rows != Size) return {};
    std::vector<double> luminances;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        luminances.push_back(Luminance(pixels[i + 2], pixels[i + 1], pixels[i]));
    return luminances;
}

// The program file, loaded for its resources only.
class WindowsResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        Module = LoadLibraryExW(Wide(STARFIELD_PROGRAM).c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(Module, nullptr) << "cannot load " << STARFIELD_PROGRAM << ": error " << GetLastError();
    }
    void TearDown() override
    {
        if (Module != nullptr) FreeLibrary(Module);
    }

    // The bytes of resource Name of Type, or empty.
    std::string Resource(LPCWSTR Name, LPCWSTR Type) const
    {
        HRSRC found = FindResourceW(Module, Name, Type);
        if (found == nullptr) return {};
        HGLOBAL loaded = LoadResource(Module, found);
        const auto* data = static_cast<const char*>(LockResource(loaded));
        return data == nullptr ? std::string() : std::string(data, SizeofResource(Module, found));
    }

    HMODULE Module = nullptr;
};

} // namespace

// Properties -> Details shows the program's name, its version (the project's one version number)
// and the copyright line of its licence.
TEST_F(WindowsResources, VersionInformationNamesTheProgramItsVersionAndItsCopyright)
{
    const std::wstring program = Wide(STARFIELD_PROGRAM);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    std::ostringstream numeric;
    numeric << HIWORD(fixed->dwFileVersionMS) << '.' << LOWORD(fixed->dwFileVersionMS) << '.'
            << HIWORD(fixed->dwFileVersionLS);
    EXPECT_EQ(numeric.str(), STARFIELD_VERSION);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    std::string copyright;
    std::istringstream licence(ReadFile(STARFIELD_LICENSE));
    for (std::string line; copyright.empty() && std::getline(licence, line);)
        if (line.rfind("Copyright ", 0) == 0) copyright = line;
    ASSERT_FALSE(copyright.empty()) << "no copyright line in " << STARFIELD_LICENSE;

    const struct {
        const wchar_t* Name;
        std::string Value;
    } strings[] = {{L"ProductName", "starfield"},          {L"FileDescription", "starfield"},
                   {L"OriginalFilename", "starfield.exe"}, {L"FileVersion", STARFIELD_VERSION},
                   {L"ProductVersion", STARFIELD_VERSION}, {L"LegalCopyright", copyright}};
    for (const auto& [name, value] : strings) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        wchar_t* text = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &length))
            << Narrow(name) << " is missing";
        EXPECT_EQ(Narrow(text), value) << Narrow(name);
    }
}

// For every size Windows shows the icon at, the program's icon group holds an image of exactly
// that size (nothing is scaled), and it is the very image of assets/windows/starfield.ico; the
// first icon of the program, the one Explorer and the window show, is that group.
TEST_F(WindowsResources, IconHasTheArtworkAtEverySizeWindowsShows)
{
    const std::string iconFile = ReadFile(STARFIELD_ICON);
    ASSERT_FALSE(iconFile.empty()) << STARFIELD_ICON;
    EXPECT_EQ(ExtractIconExW(Wide(STARFIELD_PROGRAM).c_str(), -1, nullptr, nullptr, 0), 1u);

    const std::string group = Resource(MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_FALSE(group.empty()) << "no icon group 1";
    auto* directory = reinterpret_cast<PBYTE>(const_cast<char*>(group.data()));
    for (const int size : {16, 20, 24, 32, 40, 48, 64, 96, 256}) {
        SCOPED_TRACE(size);
        const int id = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(id, 0);
        const std::string image = Resource(MAKEINTRESOURCEW(id), RT_ICON);
        EXPECT_EQ(image, IconFileImage(iconFile, size)) << "not the image of " << STARFIELD_ICON;

        HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(image.data())),
                                              static_cast<DWORD>(image.size()), TRUE, 0x00030000, size, size,
                                              LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr) << "Windows cannot read the image";
        ICONINFO parts{};
        ASSERT_TRUE(GetIconInfo(icon, &parts));
        BITMAP colour{};
        ASSERT_NE(parts.hbmColor, nullptr);
        GetObjectW(parts.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmHeight, size);
        DeleteObject(parts.hbmColor);
        DeleteObject(parts.hbmMask);
        DestroyIcon(icon);
    }
}

// What the title bar, the taskbar, Alt+Tab and Explorer's lists show, 16 to 32 pixels, reads as
// the picture: at least a tenth of its pixels brighter than half, and of those inside its outer
// ring too (an averaged-down field is a dark square with about 1 % of them, and a bright edge
// alone would make the tenth at every size), and an outline that stands out from a light and from
// a dark background alike (the outer two rings of pixels a quarter of the full luminance or more
// from the background's, on average).
TEST_F(WindowsResources, SmallIconsAreBrightAndStandOutOnLightAndDark)
{
    const std::string group = Resource(MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_FALSE(group.empty()) << "no icon group 1";
    auto* directory = reinterpret_cast<PBYTE>(const_cast<char*>(group.data()));
    for (const int size : {16, 20, 24, 32}) {
        SCOPED_TRACE(size);
        const std::string image = Resource(
            MAKEINTRESOURCEW(LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR)),
            RT_ICON);
        HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(image.data())),
                                              static_cast<DWORD>(image.size()), TRUE, 0x00030000, size, size,
                                              LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr) << "Windows cannot read the image";
        const std::vector<double> luminances = IconLuminances(icon, size);
        DestroyIcon(icon);
        ASSERT_EQ(luminances.size(), static_cast<std::size_t>(size * size));

        // How far a pixel is from the icon's border: 0 on the outer ring.
        const auto ring = [size](int X, int Y) { return std::min({X, Y, size - 1 - X, size - 1 - Y}); };
        int bright = 0;
        int brightInside = 0;
        double sum = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const double luminance = luminances[static_cast<std::size_t>(y * size + x)];
                bright += luminance > 0.5 ? 1 : 0;
                brightInside += luminance > 0.5 && ring(x, y) > 0 ? 1 : 0;
                sum += luminance;
            }
        const double brightShare = static_cast<double>(bright) / static_cast<double>(luminances.size());
        const double brightInsideShare = static_cast<double>(brightInside) / ((size - 2) * (size - 2));
        std::printf("%2d x %2d: %.1f %% of the pixels brighter than half (%.1f %% inside the outer ring), "
                    "mean luminance %.1f %%\n",
                    size, size, 100 * brightShare, 100 * brightInsideShare,
                    100 * sum / static_cast<double>(luminances.size()));
        EXPECT_GE(brightShare, 0.1);
        EXPECT_GE(brightInsideShare, 0.1) << "only the edge is bright";

        const struct {
            const char* Name;
            double Luminance;
        } backgrounds[] = {{"light", 0.95}, {"dark", 0.1}};
        for (const auto& background : backgrounds) {
            double difference = 0;
            int outline = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    if (ring(x, y) < 2) {
                        difference += std::abs(luminances[static_cast<std::size_t>(y * size + x)] -
                                               background.Luminance);
                        ++outline;
                    }
            EXPECT_GE(difference / outline, 0.25)
                << "the outline vanishes on a " << background.Name << " background";
        }
    }
}

// Windows starts the program with its manifest: per-monitor awareness of pixel density (version 2,
// with version 1 and the older entry for earlier Windows), the current common controls, and every
// Windows version from Vista on as supported.
TEST_F(WindowsResources, ManifestDeclaresDensityAwarenessControlsAndWindowsVersions)
{
    const std::string manifest = Resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    for (const char* entry :
         {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
          "PerMonitor</dpiAwareness>",
          "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "version=\"" STARFIELD_VERSION ".0\""})
        EXPECT_NE(manifest.find(entry), std::string::npos) << "the manifest lacks " << entry;

    // Windows itself parses it: an activation context is made from it.
    const std::wstring program = Wide(STARFIELD_PROGRAM);
    ACTCTXW context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = program.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE made = CreateActCtxW(&context);
    EXPECT_NE(made, INVALID_HANDLE_VALUE) << "Windows rejects the manifest: error " << GetLastError();
    if (made != INVALID_HANDLE_VALUE) ReleaseActCtx(made);
}
