#include "render/Frame.h"

#include "render/OpenGL.h"
#include "render/StarField.h"

#if defined(STARFIELD_GL_ERROR_CHECK)
#include <cstdio>
#endif

namespace render {

namespace {

// Debug builds made with STARFIELD_GL_ERROR_CHECK report every GL error once per frame; the
// program itself ignores the results of its GL calls.
void CheckGLErrors()
{
#if defined(STARFIELD_GL_ERROR_CHECK)
    // Bounded: with no current context some GLs report the same error for ever.
    for (int i = 0; i < 8; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        std::fprintf(stderr, "starfield: GL error 0x%04X in a frame\n", error);
    }
#endif
}

} // namespace

void RenderFrame(unsigned StarTexture)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawStars(StarTexture);
    glFlush();
    CheckGLErrors();
}

void PaintFrame(unsigned StarTexture)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFlush();
    DrawStars(StarTexture);
}

} // namespace render
