// GL and GLU entry points that do nothing, linked in place of the real libraries so that a
// benchmark times the calling code alone. Every function render/ calls is here, so any piece of
// render/ links against it.

#include <GL/gl.h>
#include <GL/glu.h>

extern "C" {

void GLAPIENTRY glBegin(GLenum) {}
void GLAPIENTRY glBindTexture(GLenum, GLuint) {}
void GLAPIENTRY glBlendFunc(GLenum, GLenum) {}
void GLAPIENTRY glClear(GLbitfield) {}
void GLAPIENTRY glClearColor(GLclampf, GLclampf, GLclampf, GLclampf) {}
void GLAPIENTRY glClearDepth(GLclampd) {}
void GLAPIENTRY glColor4ub(GLubyte, GLubyte, GLubyte, GLubyte) {}
void GLAPIENTRY glEnable(GLenum) {}
void GLAPIENTRY glEnd() {}
void GLAPIENTRY glFlush() {}
void GLAPIENTRY glGenTextures(GLsizei Count, GLuint* Names)
{
    for (GLsizei i = 0; i < Count; ++i)
        Names[i] = static_cast<GLuint>(i + 1);
}
GLenum GLAPIENTRY glGetError()
{
    return GL_NO_ERROR;
}
void GLAPIENTRY glHint(GLenum, GLenum) {}
void GLAPIENTRY glLightfv(GLenum, GLenum, const GLfloat*) {}
void GLAPIENTRY glLoadIdentity() {}
void GLAPIENTRY glMatrixMode(GLenum) {}
void GLAPIENTRY glRotatef(GLfloat, GLfloat, GLfloat, GLfloat) {}
void GLAPIENTRY glShadeModel(GLenum) {}
void GLAPIENTRY glTexCoord2f(GLfloat, GLfloat) {}
void GLAPIENTRY glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*) {}
void GLAPIENTRY glTexParameteri(GLenum, GLenum, GLint) {}
void GLAPIENTRY glTranslatef(GLfloat, GLfloat, GLfloat) {}
void GLAPIENTRY glVertex3f(GLfloat, GLfloat, GLfloat) {}
void GLAPIENTRY glViewport(GLint, GLint, GLsizei, GLsizei) {}
void GLAPIENTRY gluPerspective(GLdouble, GLdouble, GLdouble, GLdouble) {}

} // extern "C"
