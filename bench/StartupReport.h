#pragma once

// What a start-up benchmark child tells its parent: moments on the monotonic clock, which parent
// and child share, and its memory so far, as "KEY=VALUE" words on one line written to the file
// descriptor named by STARFIELD_BENCH_REPORT_FD (standard output when that is not set).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace bench {

inline long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A "VmHWM:" style line of /proc/self/status, in kB; 0 where it cannot be read.
inline long StatusKb(const char* Field)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long value = 0;
    const std::size_t length = std::strlen(Field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, Field, length) == 0) {
            value = std::strtol(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// Writes the report line: the words given, then the peak and current resident memory.
inline void WriteReport(const std::string& Words)
{
    const std::string line = Words + " hwm_kb=" + std::to_string(StatusKb("VmHWM:")) +
                             " rss_kb=" + std::to_string(StatusKb("VmRSS:")) + "\n";
    const char* fdText = std::getenv("STARFIELD_BENCH_REPORT_FD");
    const int fd = fdText != nullptr ? std::atoi(fdText) : STDOUT_FILENO;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = write(fd, line.data() + done, line.size() - done);
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    if (fd != STDOUT_FILENO) close(fd);
}

inline std::string Word(const char* Key, long long Value)
{
    return std::string(" ") + Key + "=" + std::to_string(Value);
}

} // namespace bench
