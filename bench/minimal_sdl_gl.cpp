// The baseline for start-up: the least an SDL program with a GL window does before its first
// frame is on screen. It opens a GL window of the program's size, makes a context, clears, swaps,
// and reports the moments and its memory as the program's first-frame harness does.
//
// With --squares its first frame also carries the GL work of the program's first frame: a 64 x 64
// texture made here, additive blending, and 50 textured squares on a perspective projection.
// That splits what the program costs at start-up from what its drawing costs the GL driver.

#include "bench/StartupReport.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int Width = 648;
constexpr int Height = 507;

// Texture, blending and projection as the program sets them, then 50 squares on a spiral.
void DrawSquares()
{
    constexpr int Size = 64;
    std::vector<GLubyte> texels(Size * Size * 3);
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const double dx = x - Size / 2 + 0.5;
            const double dy = y - Size / 2 + 0.5;
            const auto level = static_cast<GLubyte>(255.0 * std::exp(-(dx * dx + dy * dy) / 100.0));
            std::memset(&texels[static_cast<std::size_t>(y * Size + x) * 3], level, 3);
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, Size, Size, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);

    glViewport(0, 0, Width, Height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double nearPlane = 0.1;
    const double top = nearPlane * std::tan(22.5 * 3.14159265358979 / 180.0);
    const double right = top * Width / Height;
    glFrustum(-right, right, -top, top, nearPlane, 100.0);
    glMatrixMode(GL_MODELVIEW);
    for (int i = 0; i < 50; ++i) {
        glLoadIdentity();
        glTranslatef(0.0f, 0.0f, -15.0f);
        glRotatef(static_cast<float>(i) * 37.0f, 0.0f, 0.0f, 1.0f);
        glTranslatef(static_cast<float>(i) / 10.0f, 0.0f, 0.0f);
        glColor4ub(static_cast<GLubyte>(i * 5), 200, static_cast<GLubyte>(255 - i * 5), 255);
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
}

} // namespace

int main(int argc, char** argv)
{
    const long long loaded = bench::MonotonicNs();
    const bool squares = argc > 1 && std::strcmp(argv[1], "--squares") == 0;
    if (argc > 1 && !squares) std::fprintf(stderr, "minimal_sdl_gl: unknown argument %s ignored\n", argv[1]);
    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "minimal_sdl_gl: SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    const long long initialised = bench::MonotonicNs();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window =
        SDL_CreateWindow("minimal_sdl_gl", 110, 46, Width, Height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        std::fprintf(stderr, "minimal_sdl_gl: no window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    const long long windowMade = bench::MonotonicNs();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        std::fprintf(stderr, "minimal_sdl_gl: no GL context: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    const long long contextMade = bench::MonotonicNs();
    const long contextKb = bench::StatusKb("VmHWM:");
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (squares) DrawSquares();
    SDL_GL_SwapWindow(window);
    const long long presented = bench::MonotonicNs();
    bench::WriteReport(bench::Word("loaded_ns", loaded) + bench::Word("init_ns", initialised) +
                       bench::Word("window_ns", windowMade) + bench::Word("context_ns", contextMade) +
                       bench::Word("presented_ns", presented) + bench::Word("context_kb", contextKb));
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
