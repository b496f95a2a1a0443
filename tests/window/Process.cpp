#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace windowtest {

namespace {

using TClock = std::chrono::steady_clock;

// How often conditions are polled.
constexpr auto PollInterval = std::chrono::milliseconds(20);

// The process groups this test has started and not reaped yet. Each is a group of its own, which
// a Ctrl+C at the terminal or a signal to the test's group does not reach: when a signal ends the
// test, its handler kills them (SIGKILL: nothing in them needs to clean up after itself, and the
// desktop's pieces are in their script's group) before the test ends by the same signal.
std::array<std::atomic<pid_t>, 256> Groups{};

void EndGroupsAndDie(int Signal)
{
    for (auto& group : Groups) {
        const pid_t pid = group.load();
        if (pid > 0) kill(-pid, SIGKILL);
    }
    signal(Signal, SIG_DFL);
    raise(Signal);
}

void Track(pid_t Pid)
{
    static const bool handled = [] {
        for (const int each : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            sigaction(each, nullptr, &previous);
            // An ignored signal stays ignored (a shell's background job ignores SIGINT).
            if (previous.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = EndGroupsAndDie;
            sigemptyset(&action.sa_mask);
            sigaction(each, &action, nullptr);
        }
        return true;
    }();
    (void)handled;
    for (auto& group : Groups) {
        pid_t none = 0;
        if (group.compare_exchange_strong(none, Pid)) return;
    }
}

void Forget(pid_t Pid)
{
    for (auto& group : Groups) {
        pid_t pid = Pid;
        if (group.compare_exchange_strong(pid, 0)) return;
    }
}

} // namespace

int Reap(int Pid, int* Status, bool Wait)
{
    const pid_t reaped = waitpid(Pid, Status, Wait ? 0 : WNOHANG);
    if (reaped == Pid) Forget(Pid);
    return reaped;
}

// The condition is tested before the deadline, so it runs at least once even with a timeout of 0,
// and once more after the last sleep.
bool PollUntil(const std::function<bool()>& Condition, double TimeoutSeconds)
{
    const auto deadline = TClock::now() + std::chrono::duration<double>(TimeoutSeconds);
    for (;;) {
        if (Condition()) return true;
        if (TClock::now() >= deadline) return false;
        std::this_thread::sleep_for(PollInterval);
    }
}

std::vector<std::string> BaseEnvironment()
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // Without these a child has no display or probe setting of the caller's; the harness adds
        // the ones it wants.
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "SDL_VIDEODRIVER" ||
            name == "XAUTHORITY" || name.rfind("STARFIELD_PROBE_", 0) == 0)
            continue;
        result.push_back(text);
    }
    return result;
}

// Replaces an entry in place, so that the list does not get two values for one name.
void SetVariable(std::vector<std::string>& Environment, const std::string& Name, const std::string& Value)
{
    for (auto& entry : Environment) {
        if (entry.rfind(Name + "=", 0) == 0) {
            entry = Name + "=" + Value;
            return;
        }
    }
    Environment.push_back(Name + "=" + Value);
}

void UnsetVariable(std::vector<std::string>& Environment, const std::string& Name)
{
    std::erase_if(Environment, [&Name](const std::string& Entry) { return Entry.rfind(Name + "=", 0) == 0; });
}

TLaunch Launching(std::vector<std::string> Arguments)
{
    TLaunch launch;
    launch.Arguments = std::move(Arguments);
    launch.Environment = BaseEnvironment();
    return launch;
}

int Spawn(const TLaunch& Launch)
{
    std::vector<char*> argv;
    for (const auto& argument : Launch.Arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : Launch.Environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const pid_t parent = getpid();
    // No signal between the fork and Track: its handler must know every group there is.
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    const pid_t pid = fork();
    if (pid != 0) {
        if (pid > 0) Track(pid);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        return pid;
    }
    // The child: only async-signal-safe calls from here to exec.
    setpgid(0, 0);
    // Ended if the test is killed outright (SIGKILL, a hang's time-out), so nothing outlives it;
    // SIGTERM, so that a desktop's script stops its pieces.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(Launch.Stdout >= 0 ? Launch.Stdout : null, 1);
    dup2(Launch.Stderr >= 0 ? Launch.Stderr : null, 2);
    if (Launch.Extra >= 0) dup2(Launch.Extra, 3);
    // The child starts with only what it is given, not with whatever the test inherited (ctest's
    // log, say): a test of the descriptor limit counts on it.
    close_range(Launch.Extra >= 0 ? 4 : 3, ~0u, 0);
    if (!Launch.Directory.empty() && chdir(Launch.Directory.c_str()) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Follows the shell's convention: a child ended by SIGKILL, signal 9, gives 137.
int ExitCodeOf(int Status)
{
    if (WIFEXITED(Status)) return WEXITSTATUS(Status);
    if (WIFSIGNALED(Status)) return 128 + WTERMSIG(Status);
    return -1;
}

bool Ended(int Pid)
{
    int status = 0;
    return Pid > 0 && Reap(Pid, &status, false) == Pid;
}

void KillAndReap(int Pid, int Signal, double GraceSeconds)
{
    if (Pid <= 0) return;
    kill(-Pid, Signal);
    int status = 0;
    const bool gone = PollUntil([&] { return Reap(Pid, &status, false) == Pid; }, GraceSeconds);
    if (!gone) {
        kill(-Pid, SIGKILL);
        Reap(Pid, &status, true);
    }
}

// Ends when Done accepts the output, at end of file, or at the deadline; TimedOut is set in the
// last case alone. What was read so far is returned each time.
std::string ReadUntil(int Fd, double TimeoutSeconds, const std::function<bool(const std::string&)>& Done,
                      bool* TimedOut)
{
    std::string output;
    const auto deadline = TClock::now() + std::chrono::duration<double>(TimeoutSeconds);
    if (TimedOut != nullptr) *TimedOut = false;
    while (!Done(output)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0) {
            if (TimedOut != nullptr) *TimedOut = true;
            break;
        }
        pollfd entry{Fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        // A timeout or an interrupted poll goes back to the top, where the deadline decides.
        if (ready <= 0) continue;
        char buffer[65536];
        const ssize_t count = read(Fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    return output;
}

std::string Capture(const TLaunch& Launch, int* ExitCode, double TimeoutSeconds)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (ExitCode != nullptr) *ExitCode = -1;
        return {};
    }
    TLaunch launch = Launch;
    launch.Stdout = pipeFds[1];
    if (launch.Stderr < 0) launch.Stderr = 2;
    const pid_t pid = Spawn(launch);
    close(pipeFds[1]);
    bool timedOut = false;
    const std::string output = ReadUntil(
        pipeFds[0], TimeoutSeconds, [](const std::string&) { return false; }, &timedOut);
    close(pipeFds[0]);
    int status = 0;
    if (timedOut) {
        std::cerr << "harness: killed after " << TimeoutSeconds << " s: " << Launch.Arguments.back() << "\n";
        kill(-pid, SIGKILL);
    }
    if (pid > 0) Reap(pid, &status, true);
    if (ExitCode != nullptr) *ExitCode = pid > 0 && !timedOut ? ExitCodeOf(status) : -1;
    return output;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& Path)
{
    std::ifstream file(Path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Blank lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& Text)
{
    std::vector<std::string> lines;
    std::stringstream stream(Text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string Trim(const std::string& Text)
{
    const auto first = Text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = Text.find_last_not_of(" \t\r\n");
    // For " \tx y\n" the ends are 2 and 4, so three characters, "x y", remain.
    return Text.substr(first, last - first + 1);
}

unsigned long FirstWindowId(const std::string& Output)
{
    for (const auto& line : SplitLines(Output)) {
        const std::string id = Trim(line);
        if (id.empty()) continue;
        char* end = nullptr;
        // Base 0 accepts both "0x1a" and "26". Text after the number is ignored, and a line that
        // does not start with one, or gives 0, is passed over.
        const unsigned long value = std::strtoul(id.c_str(), &end, 0);
        if (end != id.c_str() && value != 0) return value;
    }
    return 0;
}

std::string Hex(unsigned long Window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", Window);
    return text;
}

} // namespace windowtest
