#include "platform/Session.h"

#include "platform/Descriptors.h"
#include "platform/DisplayLoss.h"
#include "platform/MissingFile.h"
#include "platform/Printable.h"
#include "platform/ProgramName.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

bool DriverRequested(const char* Driver)
{
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return requested != nullptr && SDL_strcasestr(requested, Driver) != nullptr;
}

// "DISPLAY is not set", "neither DISPLAY nor WAYLAND_DISPLAY is set", ...
std::string NoneSet(const std::vector<const char*>& Variables)
{
    if (Variables.size() == 1) return std::string(Variables[0]) + " is not set";
    if (Variables.size() == 2)
        return std::string("neither ") + Variables[0] + " nor " + Variables[1] + " is set";
    std::string names;
    for (const char* variable : Variables)
        names += (names.empty() ? "" : ", ") + std::string(variable);
    return "none of " + names + " is set";
}

// Standard input, output and error open, to /dev/null where they were closed (a program started
// with 2>&-): else the display's connection would take the lowest free descriptor, and the first
// line written to standard error would go into the display's protocol stream, where the program
// would then wait for ever for an answer.
void OpenStandardDescriptors()
{
#if defined(__unix__) || defined(__APPLE__)
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, as those below it are open.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
#endif
}

class TSession {
public:
    TSession();
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    TWindowSystem* Running() const { return Running_; }

private:
    [[noreturn]] void FailWithoutDisplay(const std::string& Reason) const;
    std::string ChooseDriver() const;

    TWindowSystems Systems_;
    TWindowSystem* Running_ = nullptr;
};

TSession* Session = nullptr;
// What runs outside the session, and for a driver the build has no special cases for. Its
// destructor does nothing, so it can be asked for until the process ends.
TWindowSystem NoSpecialCases;

TSession::TSession() : Systems_(MakeWindowSystems())
{
    OpenStandardDescriptors();
    // The program starts at its own main, not at SDL's.
    SDL_SetMainReady();
    // A desktop program should let the screen saver start as any other would.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The driver first: a window system's preparations may depend on whether it is the one asked
    // for (a watcher of the Wayland compositor is started only then). Where none can be asked
    // for, that is said after the preparations, as they set the dispositions of signals the
    // writing can raise (SIGPIPE, with standard error a closed pipe).
    const std::string noDriver = ChooseDriver();
    for (const auto& system : Systems_.Systems)
        system->Prepare();
    if (!noDriver.empty()) FailWithoutDisplay(noDriver);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        ExitIfDescriptorsRunOut();
        FailWithoutDisplay(SDL_GetError());
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) FailWithoutDisplay("no video driver");
    for (const auto& system : Systems_.Systems)
        if (Running_ == nullptr && system->Runs(driver)) Running_ = system.get();
    // SDL falls back to a driver that shows nothing when no display can be opened; only a caller
    // that asked for such a driver by name gets it.
    if (Running_ != nullptr && Running_->ShowsNothing() && !DriverRequested(driver)) {
        Running_ = nullptr;
        SDL_Quit();
        ExitIfDescriptorsRunOut();
        FailWithoutDisplay(Systems_.NoneAnswered);
    }
    if (Running_ != nullptr) Running_->Open();
}

TSession::~TSession()
{
    if (Running_ != nullptr) Running_->Close();
    Running_ = nullptr;
    SDL_Quit();
    // Last first. (Emscripten's C++ library has no ranges views.)
    for (auto system = Systems_.Systems.rbegin(); system != Systems_.Systems.rend(); ++system)
        (*system)->Release();
}

void TSession::FailWithoutDisplay(const std::string& Reason) const
{
    // A compositor that went away as SDL_Init ran may have been reported already.
    if (!ClaimLastWords()) AwaitEnd();
    // The reason may name what the caller chose (SDL_VIDEODRIVER's driver, say), as it is.
    std::fprintf(stderr, "%s: cannot open a display (%s)%s\n", ProgramName().c_str(),
                 Printable(Reason).c_str(), Systems_.Advice);
    std::exit(EXIT_FAILURE);
}

// Ask only for the window system the session names. With none named there is no desktop to
// ask, and asking one that is not there only adds its libraries' own complaints to the message,
// unless a window system of the build needs no name (a console's): then SDL tries its drivers.
// Where several are named SDL picks, in its own order; a driver the caller named is left alone.
// Returns why no driver can be asked for, or nothing.
std::string TSession::ChooseDriver() const
{
    if (SDL_GetHint(SDL_HINT_VIDEODRIVER) != nullptr) return {};
    std::vector<const char*> variables;
    std::vector<const TWindowSystem*> named;
    bool unnamed = false;
    for (const auto& system : Systems_.Systems) {
        if (system->ShowsNothing()) continue;
        const char* variable = system->DisplayVariable();
        unnamed = unnamed || variable == nullptr;
        if (variable == nullptr) continue;
        variables.push_back(variable);
        if (std::getenv(variable) != nullptr) named.push_back(system.get());
    }
    if (unnamed && named.empty()) return {};
    if (named.empty()) return NoneSet(variables);
    if (named.size() == 1) SDL_SetHint(SDL_HINT_VIDEODRIVER, named.front()->Driver());
    return {};
}

} // namespace

void OpenSession()
{
    if (Session == nullptr) Session = new TSession;
}

void CloseSession()
{
    delete Session;
    Session = nullptr;
}

TWindowSystem& RunningWindowSystem()
{
    if (Session != nullptr && Session->Running() != nullptr) return *Session->Running();
    return NoSpecialCases;
}

std::string MissingFileReason(const char* Name)
{
    return RunningWindowSystem().MissingFileReason(Name);
}

} // namespace platform
