#include "render/StarTexture.h"

#include "bitmap/Bitmap.h"
#include "platform/MissingFile.h"
#include "platform/Printable.h"
#include "platform/ProgramName.h"
#include "render/OpenGL.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <type_traits>

namespace render {

namespace {

// The box only says "GL initialization failed."; this line on standard error says which file in
// which folder could not be read, and why, so that a user started from the wrong folder sees it.
void ReportUnreadable(const char* Why)
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    // The folder's name as it is could split the line, or reach the terminal as a command.
    const std::string where =
        error ? std::string("the current folder") : platform::Printable(folder.string());
    std::fprintf(stderr, "%s: cannot read %s in %s: %s\n", platform::ProgramName().c_str(), StarBitmapFile,
                 where.c_str(), Why);
}

} // namespace

static_assert(std::is_same_v<GLuint, unsigned>);

bool LoadStarTexture(unsigned& StarTexture)
{
    glGenTextures(1, &StarTexture);

    // Holds only the pixels the texture takes, whatever size the file claims.
    platform::TBitmap StarBitmap(StarTextureSize, StarTextureSize);
    try {
        StarBitmap.LoadFromFile(StarBitmapFile);
    } catch (const platform::EBitmapError& E) {
        const std::string missing = E.Kind() == platform::TBitmapError::NotFound
                                        ? platform::MissingFileReason(StarBitmapFile)
                                        : std::string();
        ReportUnreadable(missing.empty() ? platform::Describe(E.Kind()) : missing.c_str());
        return false;
    } catch (const std::exception& E) {
        ReportUnreadable(E.what());
        return false;
    } catch (...) {
        ReportUnreadable("unknown error");
        return false;
    }

    // 64 rows of 192 bytes: the default unpack alignment of 4 fits.
    std::array<GLubyte, StarTextureSize * StarTextureSize * 3> texels;
    for (int x = 0; x < StarTextureSize; ++x) {
        for (int y = 0; y < StarTextureSize; ++y) {
            const std::uint32_t colour = StarBitmap.Pixels(x, y);
            GLubyte* texel = &texels[static_cast<std::size_t>(x * StarTextureSize + y) * 3];
            texel[0] = static_cast<GLubyte>(colour & 0xFFu);
            texel[1] = static_cast<GLubyte>((colour >> 8) & 0xFFu);
            texel[2] = static_cast<GLubyte>((colour >> 16) & 0xFFu);
        }
    }

    glBindTexture(GL_TEXTURE_2D, StarTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, StarTextureSize, StarTextureSize, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return true;
}

} // namespace render
