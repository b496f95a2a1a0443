// The display that scripts/test shares between the GL tests: while other tests come and go on it,
// every client that connects must get in. An X server that resets itself whenever its last client
// leaves refuses whoever connects during the reset, so a test would now and then find no display.

// gtest first: Xlib defines macros (None, Bool) that gtest's own names would collide with.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

TEST(SharedDisplay, AcceptsEveryClientWhileOthersComeAndGo)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        GTEST_SKIP() << "DISPLAY is not set (scripts/test provides an Xvfb)";
    ASSERT_NE(XInitThreads(), 0);

    // Many short connections at once, as parallel tests make them; each one leaves the server
    // with no client for a moment, which is when a resetting server refuses the next.
    constexpr int Clients = 8;
    constexpr int ConnectionsEach = 500;
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < Clients; ++c) {
        clients.emplace_back([&refused] {
            for (int i = 0; i < ConnectionsEach; ++i) {
                Display* connection = XOpenDisplay(nullptr);
                if (connection == nullptr) {
                    ++refused;
                    continue;
                }
                XSync(connection, False);
                XCloseDisplay(connection);
            }
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(refused.load(), 0) << "of " << Clients * ConnectionsEach << " connections to " << display
                                 << ": an X server that resets when its last client leaves (Xvfb without"
                                    " -noreset, as xvfb-run starts it) refuses clients during each reset";
}

} // namespace
