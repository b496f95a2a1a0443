// The process-wide guards of the Linux window systems, in the test's own process: the quit
// signals passed on to whatever handled them before, and the test for a display connection
// the server has closed.

#include "platform/unix/BoxChild.h"
#include "platform/unix/CrashGuard.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>

// SDL's events subsystem, which the guards start, opens a D-Bus connection; what libdbus keeps
// of it after SDL_Quit is the library's, not the program's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

volatile sig_atomic_t CalledWith = 0;
volatile sig_atomic_t SentBy = 0;

void PlainHandler(int Signal)
{
    CalledWith = Signal;
}

void InfoHandler(int Signal, siginfo_t* Info, void* Context)
{
    CalledWith = Signal;
    SentBy = Info != nullptr && Context != nullptr && Info->si_signo == Signal ? Info->si_pid : -1;
}

enum class TPrevious { Plain, WithInfo, Ignored, Default };

struct TChainCase {
    const char* Name;
    int Signal;
    TPrevious Previous;
};

void PrintTo(const TChainCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

void SetPrevious(int Signal, TPrevious Previous)
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    switch (Previous) {
    case TPrevious::Plain: action.sa_handler = PlainHandler; break;
    case TPrevious::WithInfo:
        action.sa_sigaction = InfoHandler;
        action.sa_flags = SA_SIGINFO;
        break;
    case TPrevious::Ignored: action.sa_handler = SIG_IGN; break;
    case TPrevious::Default: action.sa_handler = SIG_DFL; break;
    }
    sigaction(Signal, &action, nullptr);
}

class QuitSignal : public ::testing::TestWithParam<TChainCase> {
protected:
    void TearDown() override { SetPrevious(GetParam().Signal, TPrevious::Default); }
};

// SIGTERM and SIGINT reach whatever handled them before the guards, as it expects them: a
// handler that takes the signal's details gets them, an ignored signal stays ignored, and where
// the default was in place (and SDL is told to install no handler of its own) the process ends
// by the signal, at once, as the default would.
TEST_P(QuitSignal, GoesOnToWhatHandledItBefore)
{
    const auto& which = GetParam();
    SetPrevious(which.Signal, which.Previous);
    CalledWith = 0;
    SentBy = 0;
    platform::TBoxChildWindowSystem guards;
    if (which.Previous == TPrevious::Default) {
        EXPECT_EXIT(
            {
                SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
                guards.Prepare();
                guards.Open();
                guards.FirstShown(nullptr, false);
                raise(which.Signal);
                // Not reached when the signal ends the process as it should.
                _exit(0);
            },
            ::testing::KilledBySignal(which.Signal), "");
        return;
    }
    guards.Prepare();
    guards.Open();
    // Start-up over: the signal is handled on this thread, as it is raised.
    guards.FirstShown(nullptr, false);
    raise(which.Signal);
    EXPECT_EQ(guards.QuitRequested(), which.Previous != TPrevious::Ignored);
    guards.Close();
    guards.Release();
    // What the events subsystem started (libdbus's connection) goes with SDL.
    SDL_Quit();
    switch (which.Previous) {
    case TPrevious::Plain: EXPECT_EQ(CalledWith, which.Signal); break;
    case TPrevious::WithInfo:
        EXPECT_EQ(CalledWith, which.Signal);
        EXPECT_EQ(SentBy, getpid()) << "the handler did not get the signal's details";
        break;
    default: EXPECT_EQ(CalledWith, 0); break;
    }
    // Released, the guards leave the previous disposition in place.
    struct sigaction now {};
    sigaction(which.Signal, nullptr, &now);
    if (which.Previous == TPrevious::WithInfo)
        EXPECT_EQ(now.sa_sigaction, InfoHandler);
    else
        EXPECT_EQ(now.sa_handler, which.Previous == TPrevious::Plain ? PlainHandler : SIG_IGN);
}

INSTANTIATE_TEST_SUITE_P(Guards, QuitSignal,
                         ::testing::Values(TChainCase{"SigtermPlain", SIGTERM, TPrevious::Plain},
                                           TChainCase{"SigtermWithInfo", SIGTERM, TPrevious::WithInfo},
                                           TChainCase{"SigtermIgnored", SIGTERM, TPrevious::Ignored},
                                           TChainCase{"SigtermDefault", SIGTERM, TPrevious::Default},
                                           TChainCase{"SigintWithInfo", SIGINT, TPrevious::WithInfo},
                                           TChainCase{"SigintIgnored", SIGINT, TPrevious::Ignored},
                                           TChainCase{"SigintDefault", SIGINT, TPrevious::Default}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// From the guards' preparation on, before the video subsystem (SDL_Init) is open: a quit signal
// holds back every later box and reaches SDL's handler, which queues the quit event the message
// loop ends with. A signal that queued the event alone would leave the start-up box that
// follows waiting for its OK.
TEST(QuitSignalAtStart, HoldsBackBoxesAndQueuesTheQuitEvent)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        platform::TBoxChildWindowSystem guards;
        guards.Prepare();
        // To the process, as a signal from outside comes: start-up holds it back on this thread,
        // so another handles it.
        kill(getpid(), signal);
        for (int i = 0; i < 500 && !guards.QuitRequested(); ++i)
            usleep(10000);
        EXPECT_TRUE(guards.QuitRequested());
        SDL_PumpEvents();
        EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 1);
        // Released with SDL's events, the default is back.
        guards.Release();
        SDL_Quit();
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

// A quit signal ends the process by itself some seconds later, whatever the program is then
// waiting on: a display server that does not answer, or a read of a file system that waits in
// the kernel, where no handler of the thread can run (here: every signal held back).
TEST(QuitSignalAtStart, EndsTheProcessIfItHasNotEndedSecondsLater)
{
    EXPECT_EXIT(
        {
            // SDL's handler in place, as after SDL_Init: alone, it only queues the quit event.
            SDL_InitSubSystem(SDL_INIT_EVENTS);
            platform::TBoxChildWindowSystem guards;
            guards.Prepare();
            guards.Open();
            kill(getpid(), SIGTERM);
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            timespec second{};
            second.tv_sec = 1;
            for (int i = 0; i < 10; ++i)
                nanosleep(&second, nullptr);
            // Not reached when the signal ends the process as it should.
            _exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

struct TConnectionCase {
    const char* Name;
    // The kind of socket: a local one, or TCP (a display reached over the network).
    bool Tcp;
    // Bytes the server sent that the program has not read yet.
    bool Unread;
    bool ServerGone;
};

void PrintTo(const TConnectionCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class Connection : public ::testing::TestWithParam<TConnectionCase> {};

// A connected pair of sockets, [0] the program's end and [1] the server's; false if none.
bool Connect(bool Tcp, int (&Ends)[2])
{
    if (!Tcp) return socketpair(AF_UNIX, SOCK_STREAM, 0, Ends) == 0;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool listening = listener >= 0 &&
                           bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                           listen(listener, 1) == 0;
    Ends[0] = listening ? socket(AF_INET, SOCK_STREAM, 0) : -1;
    const bool connected =
        Ends[0] >= 0 && connect(Ends[0], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    Ends[1] = connected ? accept(listener, nullptr, nullptr) : -1;
    if (listener >= 0) close(listener);
    return Ends[1] >= 0;
}

// A server that has gone is seen as gone, even when what it sent before is still unread; a
// server that is there is not, whether or not it has sent anything.
TEST_P(Connection, ClosedByTheServerIsSeenAsClosed)
{
    const auto& which = GetParam();
    int ends[2] = {-1, -1};
    ASSERT_TRUE(Connect(which.Tcp, ends)) << "no socket pair";
    if (which.Unread) {
        ASSERT_EQ(write(ends[1], "reply", 5), 5);
    }
    if (which.ServerGone) close(ends[1]);
    EXPECT_EQ(platform::PeerClosed(ends[0]), which.ServerGone);
    close(ends[0]);
    if (!which.ServerGone) close(ends[1]);
}

INSTANTIATE_TEST_SUITE_P(Display, Connection,
                         ::testing::Values(TConnectionCase{"LocalOpen", false, false, false},
                                           TConnectionCase{"LocalOpenWithUnreadBytes", false, true, false},
                                           TConnectionCase{"LocalClosed", false, false, true},
                                           TConnectionCase{"LocalClosedWithUnreadBytes", false, true, true},
                                           TConnectionCase{"TcpOpenWithUnreadBytes", true, true, false},
                                           TConnectionCase{"TcpClosed", true, false, true},
                                           TConnectionCase{"TcpClosedWithUnreadBytes", true, true, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
