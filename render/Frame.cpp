#include "render/Frame.h"

#include "render/OpenGL.h"
#include "render/StarField.h"

namespace render {

void RenderFrame(unsigned StarTexture)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawStars(StarTexture);
    glFlush();
}

void PaintFrame(unsigned StarTexture)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFlush();
    DrawStars(StarTexture);
}

} // namespace render
