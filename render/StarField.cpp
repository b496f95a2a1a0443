/*
 * Draws the stars as textured squares and steps the model in the same loop, so drawing a frame
 * also changes Stars and SceneParameters. Each star's matrix is rebuilt from the identity, which
 * keeps one star's transforms out of the next.
 */
#include "render/StarField.h"

#include "render/OpenGL.h"

namespace render {

namespace {

void SetColour(const Star& S)
{
    glColor4ub(static_cast<GLubyte>(S.Red), static_cast<GLubyte>(S.Green), static_cast<GLubyte>(S.Blue), 255);
}

} // namespace

void DrawStarQuad()
{
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glEnd();
}

void DrawStars(unsigned StarTexture)
{
    // A reference, not a copy: StepStar raises SpinAngle after each star, so the next star in the
    // same frame is already spun 0.01 degrees further.
    const TSceneParameters& scene = SceneParameters;
    glBindTexture(GL_TEXTURE_2D, StarTexture);
    for (int i = 0; i < StarCount; ++i) {
        const Star& s = Stars[i];
        glLoadIdentity();
        glTranslatef(0.0f, 0.0f, scene.ViewDistance);
        glRotatef(scene.ViewTilt, 1.0f, 0.0f, 0.0f);
        glRotatef(s.Angle, 0.0f, 1.0f, 0.0f);
        glTranslatef(s.Distance, 0.0f, 0.0f);
        // Undo both rotations so that the square faces the viewer whatever the tilt and angle.
        glRotatef(-s.Angle, 0.0f, 1.0f, 0.0f);
        glRotatef(-scene.ViewTilt, 1.0f, 0.0f, 0.0f);
        if (scene.MirrorTint != 0) {
            // The pairing runs from both ends: star 0 borrows the colour of star 49, and star 49
            // that of star 0.
            SetColour(Stars[StarCount - 1 - i]);
            DrawStarQuad();
        }
        glRotatef(scene.SpinAngle, 0.0f, 0.0f, 1.0f);
        SetColour(s);
        DrawStarQuad();
        StepStar(i);
    }
}

} // namespace render
