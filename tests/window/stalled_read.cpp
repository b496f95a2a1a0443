// Preloaded into the program (LD_PRELOAD): the system's read as a file system that never answers
// serves it for "star.bmp". Such a read waits in the kernel, where no signal handler of the
// thread runs; here every signal is held back instead, and the read never returns. Once it is
// waiting, the file STARFIELD_STALLED_READ_MARK names is made, for the test to know.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" ssize_t read(int Handle, void* Buffer, size_t Count)
{
    using TRead = ssize_t (*)(int, void*, size_t);
    static const auto next = reinterpret_cast<TRead>(dlsym(RTLD_NEXT, "read"));
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", Handle);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    constexpr char Name[] = "/star.bmp";
    constexpr size_t NameLength = sizeof Name - 1;
    if (length < static_cast<ssize_t>(NameLength) ||
        std::memcmp(target + length - NameLength, Name, NameLength) != 0)
        return next(Handle, Buffer, Count);
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    if (const char* mark = std::getenv("STARFIELD_STALLED_READ_MARK")) {
        const int made = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (made >= 0) close(made);
    }
    for (;;)
        pause();
}
