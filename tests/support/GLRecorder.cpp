/*
 * Defines the GL and GLU functions as plain functions that draw nothing: each turns its arguments
 * into text with Number and Enum, and Record joins them into one line of a shared list. Tests read
 * that list through Calls and the copied texels through LastTexImage. The list, the texels, the
 * recording flag and the name counter are globals without a lock, so calls must not overlap across
 * threads. Reset empties the first two and leaves the flag and the counter as they are.
 */
#include "GLRecorder.h"

#if defined(_WIN32)
// Declares the GL entry points as our own rather than imported from opengl32.dll.
#define _GDI32_
#endif
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace glrecorder {

std::string Number(float Value)
{
    // %g drops trailing zeros, so 90 prints as "90", while 0.01f shows its rounding as
    // "0.00999999978". The longest result, with sign and exponent, is well under 32 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(Value));
    return text;
}

std::string Number(double Value)
{
    // Seventeen digits show a double's own rounding: 0.1 prints as "0.10000000000000001".
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", Value);
    return text;
}

std::string Number(long long Value)
{
    return std::to_string(Value);
}

// GLint and GLsizei arguments land here; without this overload an int would convert equally well
// to float, double or long long, and the call would be ambiguous.
std::string Number(int Value)
{
    return std::to_string(Value);
}

namespace {

std::vector<std::string> Recorded;
std::vector<unsigned char> TexImage;
bool Recording = true;
// Starts at 1 because GL reserves texture name 0 for the default texture.
unsigned NextName = 1;

// The value alone picks the name, and GL reuses small numbers: 1 reads "GL_ONE" even where a call
// means GL_LINES. Two constants with the same value cannot both be cases here, since the switch
// would not compile.
std::string Enum(GLenum Value)
{
    switch (Value) {
    case GL_TEXTURE_2D: return "GL_TEXTURE_2D";
    case GL_QUADS: return "GL_QUADS";
    case GL_PROJECTION: return "GL_PROJECTION";
    case GL_MODELVIEW: return "GL_MODELVIEW";
    case GL_RGB: return "GL_RGB";
    case GL_UNSIGNED_BYTE: return "GL_UNSIGNED_BYTE";
    case GL_TEXTURE_MIN_FILTER: return "GL_TEXTURE_MIN_FILTER";
    case GL_TEXTURE_MAG_FILTER: return "GL_TEXTURE_MAG_FILTER";
    case GL_NEAREST: return "GL_NEAREST";
    case GL_SMOOTH: return "GL_SMOOTH";
    case GL_PERSPECTIVE_CORRECTION_HINT: return "GL_PERSPECTIVE_CORRECTION_HINT";
    case GL_NICEST: return "GL_NICEST";
    case GL_LIGHT1: return "GL_LIGHT1";
    case GL_AMBIENT: return "GL_AMBIENT";
    case GL_DIFFUSE: return "GL_DIFFUSE";
    case GL_POSITION: return "GL_POSITION";
    case GL_SRC_ALPHA: return "GL_SRC_ALPHA";
    case GL_ONE: return "GL_ONE";
    case GL_BLEND: return "GL_BLEND";
    // Matches only this exact pair of bits; the depth bit alone falls to the default and prints
    // "0x100".
    case GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT: return "GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT";
    default: {
        // Values without a case stay readable as hex: GL_LINEAR gives "0x2601". Eight digits, the
        // prefix and the terminator take 11 characters.
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", Value);
        return text;
    }
    }
}

// Does not look at Recording: callers test it first, which also spares them building the argument
// strings. An empty list still gives parentheses, as in "glEnd()".
void Record(std::string_view Function, std::initializer_list<std::string> Arguments)
{
    std::string line(Function);
    line += '(';
    bool first = true;
    for (const auto& argument : Arguments) {
        if (!first) line += ", ";
        line += argument;
        first = false;
    }
    line += ')';
    Recorded.push_back(std::move(line));
}

} // namespace

const std::vector<std::string>& Calls()
{
    // This is the live list, not a copy: it grows with later calls, which may move its strings, so
    // keep an index rather than a reference to an element.
    return Recorded;
}

void Reset()
{
    Recorded.clear();
    TexImage.clear();
}

void SetRecording(bool On)
{
    Recording = On;
}

const std::vector<unsigned char>& LastTexImage()
{
    return TexImage;
}

void SetNextTextureName(unsigned Name)
{
    NextName = Name;
}

} // namespace glrecorder

using glrecorder::Enum;
using glrecorder::Number;
using glrecorder::Record;
using glrecorder::Recording;

// The entry points, with the signatures of the system's GL headers.
extern "C" {

void glBindTexture(GLenum target, GLuint texture)
{
    // The cast chooses an overload for the unsigned name, which would otherwise be ambiguous, and
    // keeps names above the int range positive.
    if (Recording) Record("glBindTexture", {Enum(target), Number(static_cast<long long>(texture))});
}

void glLoadIdentity()
{
    if (Recording) Record("glLoadIdentity", {});
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z)
{
    if (Recording) Record("glTranslatef", {Number(x), Number(y), Number(z)});
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    if (Recording) Record("glRotatef", {Number(angle), Number(x), Number(y), Number(z)});
}

void glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha)
{
    if (Recording)
        Record("glColor4ub", {Number(static_cast<long long>(red)), Number(static_cast<long long>(green)),
                              Number(static_cast<long long>(blue)), Number(static_cast<long long>(alpha))});
}

void glBegin(GLenum mode)
{
    if (Recording) Record("glBegin", {Enum(mode)});
}

void glEnd()
{
    if (Recording) Record("glEnd", {});
}

void glTexCoord2f(GLfloat s, GLfloat t)
{
    if (Recording) Record("glTexCoord2f", {Number(s), Number(t)});
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    if (Recording) Record("glVertex3f", {Number(x), Number(y), Number(z)});
}

void glClear(GLbitfield mask)
{
    if (Recording) Record("glClear", {Enum(mask)});
}

void glFlush()
{
    if (Recording) Record("glFlush", {});
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    if (Recording) Record("glViewport", {Number(x), Number(y), Number(width), Number(height)});
}

void glMatrixMode(GLenum mode)
{
    if (Recording) Record("glMatrixMode", {Enum(mode)});
}

void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar)
{
    if (Recording) Record("gluPerspective", {Number(fovy), Number(aspect), Number(zNear), Number(zFar)});
}

void glGenTextures(GLsizei n, GLuint* textures)
{
    // Runs even with recording off, since the caller goes on to use the names. With the counter at
    // 5 and n at 2 it hands out 5 and 6 and leaves 7; the recorded line holds only n.
    for (GLsizei i = 0; i < n; ++i)
        textures[i] = glrecorder::NextName++;
    if (Recording) Record("glGenTextures", {Number(static_cast<long long>(n))});
}

void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const GLvoid* pixels)
{
    // With recording off, the texels of the last recorded upload stay in place.
    if (!Recording) return;
    // internalformat goes in as a number because GL also accepts a plain component count there: 3
    // prints as "3", GL_RGB as "6407".
    Record("glTexImage2D", {Enum(target), Number(level), Number(internalformat), Number(width),
                            Number(height), Number(border), Enum(format), Enum(type)});
    // Copies the texels, so the caller may free its buffer afterwards. The size assumes three
    // bytes a texel and no row padding, whatever format and type say: 64 x 64 takes 12288 bytes,
    // and pixels must hold that many.
    const auto* bytes = static_cast<const unsigned char*>(pixels);
    glrecorder::TexImage.assign(bytes, bytes + static_cast<std::size_t>(width) *
                                                   static_cast<std::size_t>(height) * 3);
}

void glTexParameteri(GLenum target, GLenum pname, GLint param)
{
    if (Recording) Record("glTexParameteri", {Enum(target), Enum(pname), Enum(static_cast<GLenum>(param))});
}

void glEnable(GLenum cap)
{
    if (Recording) Record("glEnable", {Enum(cap)});
}

void glShadeModel(GLenum mode)
{
    if (Recording) Record("glShadeModel", {Enum(mode)});
}

void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha)
{
    if (Recording) Record("glClearColor", {Number(red), Number(green), Number(blue), Number(alpha)});
}

void glClearDepth(GLclampd depth)
{
    if (Recording) Record("glClearDepth", {Number(depth)});
}

void glHint(GLenum target, GLenum mode)
{
    if (Recording) Record("glHint", {Enum(target), Enum(mode)});
}

void glLightfv(GLenum light, GLenum pname, const GLfloat* params)
{
    // Reads four floats whatever pname is, as ambient, diffuse and position each have; params must
    // point to at least four.
    if (Recording)
        Record("glLightfv", {Enum(light), Enum(pname), Number(params[0]), Number(params[1]),
                             Number(params[2]), Number(params[3])});
}

void glBlendFunc(GLenum sfactor, GLenum dfactor)
{
    if (Recording) Record("glBlendFunc", {Enum(sfactor), Enum(dfactor)});
}

} // extern "C"

#if defined(_WIN32)
// Code compiled against the Windows GL header calls each entry point through the import
// pointer __imp_NAME that opengl32's import library would provide; these point at ours.
// GLU's functions are declared without the import attribute and need none.
#define STARFIELD_IMPORT_POINTER(Name) decltype(&Name) __imp_##Name = &Name;
extern "C" {
// A GL function added above needs its own line in this list for callers built against the Windows
// header to link. decltype gives each pointer its function's exact type, calling convention
// included, and extern "C" keeps the __imp_ names unmangled.
STARFIELD_IMPORT_POINTER(glBindTexture)
STARFIELD_IMPORT_POINTER(glLoadIdentity)
STARFIELD_IMPORT_POINTER(glTranslatef)
STARFIELD_IMPORT_POINTER(glRotatef)
STARFIELD_IMPORT_POINTER(glColor4ub)
STARFIELD_IMPORT_POINTER(glBegin)
STARFIELD_IMPORT_POINTER(glEnd)
STARFIELD_IMPORT_POINTER(glTexCoord2f)
STARFIELD_IMPORT_POINTER(glVertex3f)
STARFIELD_IMPORT_POINTER(glClear)
STARFIELD_IMPORT_POINTER(glFlush)
STARFIELD_IMPORT_POINTER(glViewport)
STARFIELD_IMPORT_POINTER(glMatrixMode)
STARFIELD_IMPORT_POINTER(glGenTextures)
STARFIELD_IMPORT_POINTER(glTexImage2D)
STARFIELD_IMPORT_POINTER(glTexParameteri)
STARFIELD_IMPORT_POINTER(glEnable)
STARFIELD_IMPORT_POINTER(glShadeModel)
STARFIELD_IMPORT_POINTER(glClearColor)
STARFIELD_IMPORT_POINTER(glClearDepth)
STARFIELD_IMPORT_POINTER(glHint)
STARFIELD_IMPORT_POINTER(glLightfv)
STARFIELD_IMPORT_POINTER(glBlendFunc)
} // extern "C"
#undef STARFIELD_IMPORT_POINTER
#endif
