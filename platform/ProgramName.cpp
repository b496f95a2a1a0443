/*
 * Takes the running executable's path from the operating system and reduces it to a printable
 * name, kept for the life of the process.
 */
#include "platform/ProgramName.h"

#include "platform/Printable.h"

#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace platform {

namespace {

std::filesystem::path ProgramPath()
{
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, length));
#elif defined(__APPLE__)
    char buffer[4096] = {};
    uint32_t size = sizeof buffer;
    // Nonzero when the path does not fit; the empty path leads to the fallback name.
    if (_NSGetExecutablePath(buffer, &size) != 0) return {};
    return std::filesystem::path(buffer);
#else
    char buffer[PATH_MAX] = {};
    // readlink adds no terminating null, so the length it returns bounds the string.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(length)));
#endif
}

} // namespace

const std::string& ProgramName()
{
    // Computed on the first call; later calls return the same string.
    static const std::string name = [] {
        const std::string stem = ProgramPath().stem().string();
        return stem.empty() ? std::string("starfield") : Printable(stem);
    }();
    return name;
}

} // namespace platform
