// A Command Prompt for the window tests: starts a program from a console as one does, then writes
// what the console shows to a file, so that a test driving Wine from Linux can read what a
// program started from a console wrote to it.
//
// Usage: starfield_from_console OUTPUT PROGRAM [ARGUMENTS...]
//
// It has a console of its own and starts PROGRAM as a Command Prompt starts a program of the
// Windows subsystem: with no standard handles, in the same folder and environment. Once PROGRAM
// has ended (or after 60 s), the console's lines up to the cursor, trailing blanks removed, go to
// OUTPUT, and its exit code is PROGRAM's (1 if PROGRAM could not be started, 2 on bad usage).

#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: starfield_from_console OUTPUT PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    // A console of its own, whatever this program was started with.
    FreeConsole();
    if (AllocConsole() == 0) return 1;
    const HANDLE console =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return 1;
    // Wide enough that no line of a test is wrapped.
    SetConsoleScreenBufferSize(console, COORD{1000, 200});

    std::string command;
    for (int i = 2; i < argc; ++i)
        command += (i > 2 ? " \"" : "\"") + std::string(argv[i]) + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // What a program of the Windows subsystem gets: no standard input, output or error.
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == 0)
        return 1;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (GetConsoleScreenBufferInfo(console, &screen) == 0) return 1;
    FILE* output = std::fopen(argv[1], "wb");
    if (output == nullptr) return 1;
    for (SHORT row = 0; row <= screen.dwCursorPosition.Y; ++row) {
        std::string line(static_cast<std::size_t>(screen.dwSize.X), ' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterA(console, line.data(), static_cast<DWORD>(line.size()), COORD{0, row},
                                    &read);
        line.resize(read);
        line.erase(line.find_last_not_of(' ') + 1);
        std::fprintf(output, "%s\n", line.c_str());
    }
    std::fclose(output);
    return static_cast<int>(code);
}
