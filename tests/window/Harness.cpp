/*
 * Runs the program under test as a child process in a temporary directory of its own and watches
 * it through what it leaves outside: its log, its standard error, its window and its entries in
 * /proc. The TProgram constructor prepares the directory, builds the command line and environment
 * and spawns the process; the destructor kills it if its exit has not been collected, and removes
 * the directory unless the test has failed. The waiting methods keep no position in the log: each
 * poll reads it again from the start and hands the lines to the free functions that count and
 * parse them. The exit status can be reaped once, so WaitForExit stores it in ExitCode_, which
 * later signals and the destructor consult before using the pid.
 */
#include "Harness.h"

#include "Process.h"
#include "Rows.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

namespace windowtest {

namespace {

// Parameterized tests have slashes in their names; they become underscores so that ArtifactPath
// gets one file name and not a path through missing folders: "Rows/Window.Opens/0" gives
// "Rows_Window.Opens_0". Outside a running test the name is "harness".
std::string CurrentTestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) return "harness";
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

} // namespace

std::string ProbeExecutable()
{
    return STARFIELD_PROBE_EXECUTABLE;
}

std::string ShippedExecutable()
{
    return STARFIELD_SHIPPED_EXECUTABLE;
}

std::string AssetsDirectory()
{
    return STARFIELD_ASSETS_DIR;
}

// Makes up to three attempts. A new one follows only if the program ended within 0.3 seconds with
// a nonzero code and StartAgainIf in its standard error; a program still running, a clean exit or
// another error is returned to the caller as it is. Each attempt gets its own copy of Options, so
// Prepare runs again in a new directory. The third program is returned unexamined, and without a
// StartAgainIf text the first is, with no wait.
std::unique_ptr<TProgram> StartOn(const TDesktop& Desktop, const TBuild& Build, TProgramOptions Options)
{
    // An executable the caller names is kept, but the launcher is always the build's, whatever
    // Options held.
    if (Options.Executable.empty()) Options.Executable = Build.Probe;
    Options.Launcher = Build.Launcher;
    for (int attempt = 1;; ++attempt) {
        auto program = std::make_unique<TProgram>(Desktop, Options);
        if (Build.StartAgainIf.empty() || attempt == 3) return program;
        const auto code = program->WaitForExit(0.3);
        if (!code || *code == 0 || program->Stderr().find(Build.StartAgainIf) == std::string::npos)
            return program;
    }
}

// Only a pointer to the desktop is kept, so the desktop must outlive the calls to Window,
// CpuSeconds and ThreadWakeUps.
TProgram::TProgram(const TDesktop& Desktop, TProgramOptions Options) : TProgram(&Desktop, std::move(Options))
{
}

TProgram::TProgram(TProgramOptions Options) : TProgram(nullptr, std::move(Options)) {}

// Failures are recorded in the running test, not thrown, so the object exists even when nothing
// was started. Pid_ is then not positive, which the methods that wait, signal or look for a window
// check first.
TProgram::TProgram(const TDesktop* Desktop, TProgramOptions Options) : Desktop_(Desktop)
{
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char directory[] = "/tmp/starfield-window-test-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        ADD_FAILURE() << "cannot make a working directory";
        return;
    }
    Directory_ = directory;
    if (Options.WithStarBitmap) {
        std::error_code error;
        std::filesystem::copy_file(AssetsDirectory() + "/star.bmp", Directory_ + "/star.bmp", error);
        if (error) ADD_FAILURE() << "cannot copy " << AssetsDirectory() << "/star.bmp: " << error.message();
    }
    // Runs after the copy, so that it can replace or remove star.bmp, and before the spawn, so
    // that the program finds the result.
    if (Options.Prepare) Options.Prepare(Directory_);
    TLaunch launch;
    // The launcher comes first and so becomes the command itself: {"wine64"} gives wine64, the
    // executable, then its arguments.
    launch.Arguments = Options.Launcher;
    launch.Arguments.push_back(Options.Executable.empty() ? ProbeExecutable() : Options.Executable);
    launch.Arguments.insert(launch.Arguments.end(), Options.Arguments.begin(), Options.Arguments.end());
    launch.Environment = BaseEnvironment();
    // The order from here on decides who wins: the desktop's variables, the harness's own, then
    // the test's, and last the removals, which can take away even what the desktop has set.
    if (Desktop_ != nullptr) Desktop_->Enter(launch.Environment);
    SetVariable(launch.Environment, "STARFIELD_PROBE_LOG", LogPath());
    SetVariable(launch.Environment, "LP_NUM_THREADS", "1");
#if defined(STARFIELD_SANITIZED)
    // The GL driver and D-Bus leave allocations at exit (some in modules already unloaded, so
    // no suppression can name them); unless the test's runner says otherwise, leaks go unchecked.
    if (std::getenv("ASAN_OPTIONS") == nullptr)
        SetVariable(launch.Environment, "ASAN_OPTIONS", "detect_leaks=0");
#endif
    for (const auto& [name, value] : Options.Environment)
        SetVariable(launch.Environment, name, value);
    for (const auto& name : Options.Unset)
        UnsetVariable(launch.Environment, name);
    launch.Directory = Options.WorkingDirectory.empty() ? Directory_ : Options.WorkingDirectory;
    const int out =
        open((Directory_ + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err =
        open((Directory_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    launch.Stdout = out;
    launch.Stderr = err;
    Pid_ = Spawn(launch);
    // The parent needs its copies only for the spawn; left open, they would add up over a run of
    // many tests.
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    if (Pid_ <= 0) ADD_FAILURE() << "cannot start " << launch.Arguments[0];
}

TProgram::~TProgram()
{
    // Once the exit code is known the process has been reaped and its pid may belong to another
    // one, so it must not be killed then.
    if (Pid_ > 0 && !ExitCode_) KillAndReap(Pid_, SIGKILL, 5);
    if (Directory_.empty()) return;
    if (::testing::Test::HasFailure()) {
        // Left in place for a look, and the essentials shown with the failure.
        std::cerr << "Program directory kept: " << Directory_
                  << "\n--- probe log (swap lines: the first, the last and their count) ---\n";
        // A run can log a great many swaps. The first is printed where it stands among the other
        // lines, the last after the loop if there is more than one, then the count.
        const auto log = Log();
        const auto swaps = LinesWithPrefix(log, "swap ");
        bool firstSwap = true;
        for (const auto& line : log) {
            if (line.rfind("swap ", 0) != 0) {
                std::cerr << line << "\n";
            } else if (firstSwap) {
                std::cerr << line << "\n";
                firstSwap = false;
            }
        }
        if (swaps.size() > 1) std::cerr << swaps.back() << "\n";
        std::cerr << swaps.size() << " swaps\n--- stderr ---\n" << Stderr() << "---\n";
        return;
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(Directory_, error);
}

std::string TProgram::LogPath() const
{
    return Directory_ + "/probe.log";
}

std::vector<std::string> TProgram::Log() const
{
    std::string text = ReadFile(LogPath());
    // A line being written has no newline yet; it is left for the next read.
    const auto lastNewline = text.rfind('\n');
    // Keeps the text up to and including the last newline: "a\nsw" becomes "a\n", and text without
    // a newline gives an empty log.
    text.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
    return SplitLines(text);
}

// The predicate gets the whole log each time, so lines written before the call count too.
bool TProgram::WaitForLog(const std::function<bool(const std::vector<std::string>&)>& Predicate,
                          double TimeoutSeconds) const
{
    return PollUntil([&] { return Predicate(Log()); }, TimeoutSeconds);
}

bool TProgram::WaitForLogLine(const std::string& Prefix, double TimeoutSeconds) const
{
    return WaitForLog([&Prefix](const auto& Lines) { return CountPrefix(Lines, Prefix) > 0; },
                      TimeoutSeconds);
}

bool TProgram::WaitForMoreSwaps(long Count, double TimeoutSeconds) const
{
    // The count is taken at the call: with 12 swaps logged and Count 3, the wait ends at 15.
    const auto now = static_cast<long>(CountPrefix(Log(), "swap "));
    return WaitForLog(
        [now, Count](const auto& Lines) {
            return static_cast<long>(CountPrefix(Lines, "swap ")) >= now + Count;
        },
        TimeoutSeconds);
}

// Each poll tests only the newest swap, so Predicate should describe a state that lasts over
// several swaps. The swap returned is the latest after the second wait and need not satisfy
// Predicate itself. With two waits, the call can take twice the timeout.
std::optional<TSwap> TProgram::WaitForSwap(const std::function<bool(const TSwap&)>& Predicate, long Then,
                                           double TimeoutSeconds) const
{
    const bool seen = WaitForLog(
        [&Predicate](const auto& Lines) {
            const auto swaps = Swaps(Lines);
            return !swaps.empty() && Predicate(swaps.back());
        },
        TimeoutSeconds);
    if (!seen || !WaitForMoreSwaps(Then, TimeoutSeconds)) return std::nullopt;
    return Swaps(Log()).back();
}

std::optional<int> TProgram::WaitForExit(double TimeoutSeconds)
{
    if (ExitCode_) return ExitCode_;
    if (Pid_ <= 0) return std::nullopt;
    PollUntil(
        [this] {
            int status = 0;
            // Any other result counts as not ended yet and is tried again until the timeout.
            if (Reap(Pid_, &status, false) != Pid_) return false;
            ExitCode_ = ExitCodeOf(status);
            return true;
        },
        TimeoutSeconds);
    return ExitCode_;
}

// Goes through WaitForExit, which may reap the program and store its code, so this is not const. A
// program that never started has no exit code either, hence the check of Pid_.
bool TProgram::Running()
{
    return !WaitForExit(0).has_value() && Pid_ > 0;
}

void TProgram::Signal(int Number) const
{
    if (Pid_ > 0 && !ExitCode_) kill(Pid_, Number);
}

std::string TProgram::Stderr() const
{
    return ReadFile(Directory_ + "/stderr.txt");
}

// Polls for the window alone, so a program that has already ended still costs the full timeout.
unsigned long TProgram::Window(double TimeoutSeconds) const
{
    if (Desktop_ == nullptr || Pid_ <= 0) return 0;
    unsigned long window = 0;
    PollUntil(
        [&] {
            window = Desktop_->WindowOf(Pid_);
            return window != 0;
        },
        TimeoutSeconds);
    return window;
}

double TProgram::CpuSeconds() const
{
    return Desktop_ != nullptr ? Desktop_->CpuSeconds(Pid_) : ProcessCpuSeconds(Pid_);
}

double ProcessCpuSeconds(int Pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(Pid) + "/stat");
    // The command name stands in parentheses and may itself contain spaces or a ")", so the fields
    // are counted from the last one.
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::stringstream fields(stat.substr(paren + 2));
    // After the command come state (field 3) ... utime (14) and stime (15).
    std::vector<std::string> values;
    for (std::string value; fields >> value && values.size() < 13;)
        values.push_back(value);
    if (values.size() < 13) return -1;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    // values[0] is field 3, so fields 14 and 15 are at 11 and 12. With 100 ticks a second, 250 and
    // 50 ticks make 3 seconds.
    return (std::stod(values[11]) + std::stod(values[12])) / ticks;
}

std::vector<TThreadWakeUps> TProgram::ThreadWakeUps() const
{
    return Desktop_ != nullptr ? Desktop_->ThreadWakeUps(Pid_) : ProcessThreadWakeUps(Pid_);
}

std::vector<TThreadWakeUps> ProcessThreadWakeUps(int Pid)
{
    std::vector<TThreadWakeUps> threads;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(Pid) + "/task";
    // With the error code, a process whose task folder cannot be opened gives an empty list, not
    // an exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        TThreadWakeUps thread;
        thread.Id = std::strtol(task.path().filename().c_str(), nullptr, 10);
        std::istringstream status(ReadFile(task.path().string() + "/status"));
        for (std::string line; std::getline(status, line);) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string key = line.substr(0, colon);
            const std::string value = Trim(line.substr(colon + 1));
            if (key == "Name") thread.Name = value;
            // The two counters are added up: 40 voluntary and 2 involuntary switches make 42.
            if (key == "voluntary_ctxt_switches" || key == "nonvoluntary_ctxt_switches")
                thread.WakeUps += std::strtol(value.c_str(), nullptr, 10);
        }
        threads.push_back(thread);
    }
    // Directory order is unspecified; sorting by id makes two readings easy to compare.
    std::sort(threads.begin(), threads.end(), [](const auto& A, const auto& B) { return A.Id < B.Id; });
    return threads;
}

// Threads are matched by id, and one that has ended since Before is left out. With thread 7 at 100
// before, and 7 at 130 and 9 at 4 after, the result is 30 for 7 and 4 for 9.
std::vector<TThreadWakeUps> WakeUpsBetween(const std::vector<TThreadWakeUps>& Before,
                                           const std::vector<TThreadWakeUps>& After)
{
    std::vector<TThreadWakeUps> between;
    for (TThreadWakeUps thread : After) {
        const auto before = std::find_if(Before.begin(), Before.end(),
                                         [&thread](const auto& Earlier) { return Earlier.Id == thread.Id; });
        if (before != Before.end()) thread.WakeUps -= before->WakeUps;
        between.push_back(thread);
    }
    return between;
}

TImage Crop(const TImage& Screen, const TGeometry& Window)
{
    TImage image;
    image.Width = Window.Width;
    image.Height = Window.Height;
    for (int y = 0; y < Window.Height; ++y)
        for (int x = 0; x < Window.Width; ++x)
            for (const int channel : Screen.Pixel(Window.X + x, Window.Y + y))
                image.Rgb.push_back(static_cast<unsigned char>(std::max(channel, 0)));
    return image;
}

TImage ReadPpm(const std::string& Path)
{
    return ParsePpm(ReadFile(Path));
}

// The same Name used twice in one test gives the same path, so the later image replaces the
// earlier.
std::string ArtifactPath(const std::string& Name)
{
    const std::filesystem::path directory = std::filesystem::current_path() / "window-artifacts";
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    return (directory / (CurrentTestName() + "-" + Name)).string();
}

std::vector<TSwap> Swaps(const std::vector<std::string>& Log)
{
    std::vector<TSwap> swaps;
    for (const auto& line : Log) {
        TSwap swap;
        // All five fields must be read, so other log lines and incomplete swap lines are skipped.
        if (std::sscanf(line.c_str(), "swap %ld spin=%f tilt=%f distance=%f mirror=%d", &swap.Number,
                        &swap.Spin, &swap.Tilt, &swap.Distance, &swap.Mirror) == 5)
            swaps.push_back(swap);
    }
    return swaps;
}

int CountLines(const std::vector<std::string>& Log, const std::string& Line)
{
    return static_cast<int>(std::count(Log.begin(), Log.end(), Line));
}

// rfind from position 0 can match only at the start of the line, without searching the rest.
int CountPrefix(const std::vector<std::string>& Log, const std::string& Prefix)
{
    return static_cast<int>(std::count_if(
        Log.begin(), Log.end(), [&Prefix](const std::string& L) { return L.rfind(Prefix, 0) == 0; }));
}

std::vector<std::string> LinesWithPrefix(const std::vector<std::string>& Log, const std::string& Prefix)
{
    std::vector<std::string> lines;
    for (const auto& line : Log)
        if (line.rfind(Prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// The directory is given with symbolic links resolved and must still exist, so call this while
// Program is alive. The newline at the end belongs to the line, for comparison with the whole of
// standard error.
std::string MissingBitmapLine(const TProgram& Program)
{
    return "starfield_probe: cannot read star.bmp in " +
           std::filesystem::canonical(Program.Directory()).string() + ": no such file\n";
}

// The space at the end keeps swap 1 from matching swap 10.
std::string SwapPrefix(long Number)
{
    return "swap " + std::to_string(Number) + " ";
}

// If swap Number is not in the log, all its paints are counted.
int PaintsBefore(const std::vector<std::string>& Log, long Number)
{
    int paints = 0;
    for (const auto& line : Log) {
        if (line.rfind(SwapPrefix(Number), 0) == 0) break;
        if (line == "handler OnPaint") ++paints;
    }
    return paints;
}

int Brightest(const std::array<int, 3>& Pixel)
{
    return std::max({Pixel[0], Pixel[1], Pixel[2]});
}

std::string Dump(const TImage& Image, const std::string& Name)
{
    const std::string path = ArtifactPath(Name + ".png");
    Image.WritePng(path);
    return path;
}

// Looks every 50 ms and wants ten looks in a row without a new swap, about half a second of quiet;
// a new swap starts the count again. It gives up after 100 looks, about five seconds. A program
// that has logged no swap at all also gives an empty result.
std::vector<TSwap> WaitUntilFrozen(const TProgram& Program)
{
    std::size_t count = Swaps(Program.Log()).size();
    for (int quiet = 0, round = 0; round < 100; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::size_t now = Swaps(Program.Log()).size();
        quiet = now == count ? quiet + 1 : 0;
        count = now;
        if (quiet == 10) return Swaps(Program.Log());
    }
    return {};
}

double PixelsPerUnit(int ClientHeight)
{
    // The view at distance 15 is 2 * 15 * tan(22.5 degrees), about 12.43 units high, so 768 pixels
    // give about 61.8 a unit. acos(-1) is pi.
    return ClientHeight / (2.0 * 15.0 * std::tan(22.5 * std::acos(-1.0) / 180.0));
}

// Takes a copy, so sorting leaves the caller's order alone. For an even count it is the upper of
// the middle two, not their mean: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> Seconds)
{
    if (Seconds.empty()) return 0;
    std::sort(Seconds.begin(), Seconds.end());
    return Seconds[Seconds.size() / 2];
}

std::string TimesSummary(std::vector<double> Seconds)
{
    if (Seconds.empty()) return "no trials";
    std::sort(Seconds.begin(), Seconds.end());
    // Adding 0.5 before the cut rounds to the nearest millisecond: 0.0126 s gives 13.
    auto ms = [](double S) { return std::to_string(static_cast<int>(S * 1000 + 0.5)); };
    return ms(Seconds.front()) + " / " + ms(Median(Seconds)) + " / " + ms(Seconds.back()) +
           " ms (min / median / max of " + std::to_string(Seconds.size()) + ")";
}

void PrintExitTimes(const std::string& Row, const std::string& Case, const std::vector<double>& Seconds)
{
    std::cerr << "exit time, " << Row << " " << Case << ": " << TimesSummary(Seconds) << "\n";
}

// Start must come from the steady clock, which changes to the system's time do not move.
double SecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

} // namespace windowtest
