// Put before SDL in the program (LD_PRELOAD): counts the program's calls of
// SDL_GetWindowBordersSize, one line each in the file STARFIELD_BORDER_CALLS names (relative to
// the program's working directory), then hands the call to SDL.

#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int SDL_GetWindowBordersSize(SDL_Window* Window, int* Top, int* Left, int* Bottom, int* Right)
{
    if (const char* path = std::getenv("STARFIELD_BORDER_CALLS")) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            constexpr char Line[] = "SDL_GetWindowBordersSize\n";
            [[maybe_unused]] const ssize_t written = write(fd, Line, sizeof Line - 1);
            close(fd);
        }
    }
    using TCall = int (*)(SDL_Window*, int*, int*, int*, int*);
    static const auto sdl = reinterpret_cast<TCall>(dlsym(RTLD_NEXT, "SDL_GetWindowBordersSize"));
    return sdl != nullptr ? sdl(Window, Top, Left, Bottom, Right) : -1;
}
