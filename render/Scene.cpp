/*
 * Loads the star texture, then sets the GL state that frames share and resets the stars. A GL
 * context must be current, and the texture comes first because its failure ends the set-up.
 */
#include "render/Scene.h"

#include "render/OpenGL.h"
#include "render/StarModel.h"
#include "render/StarTexture.h"

namespace render {

namespace {

constexpr GLfloat LightAmbient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
constexpr GLfloat LightDiffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr GLfloat LightPosition[4] = {0.0f, 0.0f, 2.0f, 1.0f};

} // namespace

void ConfigureLight()
{
    glLightfv(GL_LIGHT1, GL_AMBIENT, LightAmbient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, LightDiffuse);
    // GL transforms the position by the model-view matrix current at this call; only under the
    // identity does it stay at z = 2 in eye space.
    glLightfv(GL_LIGHT1, GL_POSITION, LightPosition);
    glEnable(GL_LIGHT1);
}

bool InitializeScene(unsigned& StarTexture)
{
    if (!LoadStarTexture(StarTexture)) return false;
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClearDepth(1.0);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    ConfigureLight();
    // Every colour goes out with alpha 255, so each square adds to what is already there.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
    ResetStarField();
    return true;
}

} // namespace render
