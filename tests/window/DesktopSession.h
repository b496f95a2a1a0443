#pragma once

// The processes of a private test desktop: an Xvfb, openbox on it and weston inside it, each
// started by tests/support/desktop (so that the scripts and this harness share one readiness rule for
// each) in a process group of its own, and ended in the destructor. Their logs are kept in a
// folder of the session's own, shown when the test has failed.

#include <string>
#include <vector>

namespace windowtest {

class TDesktopSession {
public:
    TDesktopSession();
    ~TDesktopSession();
    TDesktopSession(const TDesktopSession&) = delete;
    TDesktopSession& operator=(const TDesktopSession&) = delete;

    // Each returns false once a piece has not started; Why() then says why, with its log.
    // A private Xvfb with a screen WidthxHeightxDepth; CoreFonts false: only the server's
    // built-in fonts, as an X server without xfonts-base has.
    bool StartServer(int Width, int Height, int Depth, bool CoreFonts);
    // A display that is already running (":N"), used as it is and left running.
    bool Attach(const std::string& Display);
    bool StartWindowManager();
    // weston's X11 backend on the server, a 1280x1024 output at the scale.
    bool StartCompositor(int Scale);

    const std::string& Why() const { return Why_; }
    // ":N".
    const std::string& Display() const { return Display_; }
    // The compositor's socket and runtime directory, for its clients.
    const std::string& WaylandDisplay() const { return WaylandDisplay_; }
    const std::string& RuntimeDirectory() const { return RuntimeDirectory_; }

    // Kills the window manager and the server at once (SIGKILL), as a crash or a lost remote
    // session ends them.
    void KillServer();
    // Ends the compositor with the signal: SIGKILL as a crash would, SIGTERM as it ends itself.
    void KillCompositor(int Signal);
    // The pieces' logs.
    std::string Logs() const;

private:
    // Runs tests/support/desktop PIECE ARGUMENTS...; its pid in Pid and its NAME=VALUE lines in
    // Variables once it says it is ready.
    bool Start(const std::vector<std::string>& Arguments, int& Pid, std::vector<std::string>& Variables);

    std::string Directory_;
    std::string Why_;
    std::string Display_;
    std::string WaylandDisplay_;
    std::string RuntimeDirectory_;
    int ServerPid_ = -1;
    int WindowManagerPid_ = -1;
    int CompositorPid_ = -1;
};

} // namespace windowtest
