#pragma once

// The system's OpenGL 1.1 and GLU headers. Included by render/ sources only, never by headers
// that app/ sees, so that the window system's own headers stay out of the rest of the program.

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h turns MessageBox into MessageBoxA; the test hook of that name keeps its own.
#undef MessageBox
#endif

#if defined(__APPLE__)
#define GL_SILENCE_DEPRECATION
#include <OpenGL/gl.h>
#include <OpenGL/glu.h>
#else
#include <GL/gl.h>
#include <GL/glu.h>
#endif
