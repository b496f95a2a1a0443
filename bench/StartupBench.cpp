// Start-up of the program against a minimal SDL GL program: for each, the time from just before
// the process is forked to its first presented frame, and its peak resident memory by then.
// They run in turn, each in a folder that holds star.bmp, and the figures are medians. The
// baseline runs twice over: as it is, and with --squares, its first frame then carrying the GL
// work of the program's, which tells the driver's share of the difference from the program's.
//
// Usage: starfield_bench_startup PROGRAM BASELINE RUN_DIR [RUNS]
//   PROGRAM and BASELINE report on the file descriptor named by STARFIELD_BENCH_REPORT_FD
//   (starfield_bench_first_frame and starfield_bench_minimal_sdl_gl do).

#include "bench/StartupReport.h"
#include "bench/Stats.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// In milliseconds, and applied to each wait for more report data in RunOnce, not to the report as
// a whole.
constexpr int ReportTimeoutMs = 20000;
constexpr int ExitTimeoutMs = 10000;

// What RunOnce brings back from one child. Ok means that the report holds presented_ns; it says
// nothing about the exit status. Started is the parent's clock reading, which Since subtracts from
// the child's moments.
struct TRun {
    bool Ok = false;
    long long Started = 0;
    std::map<std::string, long long> Report;
    long MaxRssKb = 0;
};

// Splits on white space and then at the first '=': " swap_ns=5000 hwm_kb=2048" gives swap_ns 5000
// and hwm_kb 2048. Words without '=' are passed over, and a repeated key keeps its last value.
std::map<std::string, long long> ParseReport(const std::string& Line)
{
    std::map<std::string, long long> words;
    std::istringstream stream(Line);
    for (std::string word; stream >> word;) {
        const auto equals = word.find('=');
        if (equals == std::string::npos) continue;
        words[word.substr(0, equals)] = std::atoll(word.c_str() + equals + 1);
    }
    return words;
}

// Waits up to TimeoutMs for the child to end; kills it after that.
bool Reap(pid_t Child, int TimeoutMs, rusage& Usage)
{
    int status = 0;
    // Polls in 10 ms steps, so the 10000 ms limit allows 1000 tries. Usage is filled by the wait4
    // call that collects the child.
    for (int waited = 0; waited < TimeoutMs; waited += 10) {
        if (wait4(Child, &status, WNOHANG, &Usage) == Child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usleep(10000);
    }
    kill(Child, SIGKILL);
    // Waits without WNOHANG, so that the killed child is collected and its usage still filled in.
    wait4(Child, &status, 0, &Usage);
    return false;
}

// Starts one child with a pipe for its report, reads until the child closes its end or goes quiet
// too long, then collects the child. A failed pipe or fork returns a run with Ok false.
TRun RunOnce(const char* Path, const char* Argument, const char* Dir)
{
    TRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return run;
    // Taken before the fork, so the measured times include the fork and the exec.
    run.Started = bench::MonotonicNs();
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (child == 0) {
        close(fds[0]);
        // The pipe was made close-on-exec. Clearing the flag on the write end alone lets that
        // descriptor outlive execl, under the number the next line passes on.
        fcntl(fds[1], F_SETFD, 0);
        setenv("STARFIELD_BENCH_REPORT_FD", std::to_string(fds[1]).c_str(), 1);
        // From here a relative Path is looked up from Dir, not from the folder the benchmark was
        // started in. _exit leaves without flushing the output buffers copied from the parent.
        if (chdir(Dir) != 0) _exit(126);
        // A null Argument ends the list early, so the child then gets its own path alone.
        execl(Path, Path, Argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held a write end, read would not see end of file after the child closed its
    // own.
    close(fds[1]);
    std::string line;
    char buffer[512];
    pollfd wait{fds[0], POLLIN, 0};
    // The report may come in pieces. WriteReport closes the descriptor once done, which makes read
    // return 0 and ends the loop while the child may still be running.
    while (poll(&wait, 1, ReportTimeoutMs) > 0) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    rusage usage{};
    const bool exited = Reap(child, ExitTimeoutMs, usage);
    run.Report = ParseReport(line);
    run.MaxRssKb = usage.ru_maxrss;
    run.Ok = run.Report.count("presented_ns") != 0;
    if (!run.Ok) std::fprintf(stderr, "starfield_bench_startup: %s reported nothing\n", Path);
    if (!exited) std::fprintf(stderr, "starfield_bench_startup: %s did not end cleanly\n", Path);
    return run;
}

double Ms(long long Ns)
{
    return static_cast<double>(Ns) / 1e6;
}

// Milliseconds from the fork to the report's moment Key, for every run that has it.
std::vector<double> Since(const std::vector<TRun>& Runs, const char* Key)
{
    std::vector<double> values;
    for (const TRun& run : Runs) {
        const auto found = run.Report.find(Key);
        // A moment of 0 counts as not recorded. With Started at 1000000 and a moment of 3500000,
        // the value is 2.5 ms.
        if (found != run.Report.end() && found->second != 0)
            values.push_back(Ms(found->second - run.Started));
    }
    return values;
}

// The values as reported, for figures such as memory that are not measured from the fork. Unlike
// Since, it keeps zeros.
std::vector<double> Field(const std::vector<TRun>& Runs, const char* Key)
{
    std::vector<double> values;
    for (const TRun& run : Runs) {
        const auto found = run.Report.find(Key);
        if (found != run.Report.end()) values.push_back(static_cast<double>(found->second));
    }
    return values;
}

// Taken from wait4's figures for the child's whole life, so it can exceed hwm_kb, which is read
// when the report is written.
std::vector<double> MaxRss(const std::vector<TRun>& Runs)
{
    std::vector<double> values;
    for (const TRun& run : Runs)
        values.push_back(static_cast<double>(run.MaxRssKb));
    return values;
}

// A key that none of the runs reported prints as 0.0, the median of no samples.
void PrintMoments(const char* Name, const std::vector<TRun>& Runs, const std::vector<const char*>& Keys)
{
    std::printf("%s (median ms since fork):", Name);
    for (const char* key : Keys)
        std::printf("  %s %.1f", key, bench::Median(Since(Runs, key)));
    std::printf("\n");
}

void PrintMemory(const char* Name, const std::vector<TRun>& Runs, const std::vector<const char*>& Keys)
{
    std::printf("%s (median peak resident kB):", Name);
    for (const char* key : Keys)
        std::printf("  %s %.0f", key, bench::Median(Field(Runs, key)));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PROGRAM BASELINE RUN_DIR [RUNS]\n", argv[0]);
        return 2;
    }
    // Text that is not a number becomes 0 here and so falls back to 20 below.
    int runs = argc > 4 ? std::atoi(argv[4]) : 20;
    if (runs <= 0) {
        std::fprintf(stderr, "starfield_bench_startup: RUNS must be a positive number; using 20\n");
        runs = 20;
    }
    struct TCandidate {
        const char* Name;
        const char* Path;
        const char* Argument;
        std::vector<TRun> Runs;
    };
    // The order matters: the turns below count modulo 3, and the results are picked out by index
    // after the runs.
    TCandidate candidates[] = {{"program", argv[1], nullptr, {}},
                               {"baseline", argv[2], nullptr, {}},
                               {"baseline+squares", argv[2], "--squares", {}}};
    // One after the other, the order turned round every time, so that none always runs on a
    // warmer machine than another.
    for (int i = 0; i < runs; ++i) {
        for (int turn = 0; turn < 3; ++turn) {
            // Round 0 runs 0, 1, 2; round 1 runs 1, 2, 0; round 2 runs 2, 0, 1.
            TCandidate& candidate = candidates[(i + turn) % 3];
            TRun run = RunOnce(candidate.Path, candidate.Argument, argv[3]);
            // Incomplete runs are dropped, not repeated, so the three sample counts can differ.
            if (run.Ok) candidate.Runs.push_back(run);
        }
    }
    for (const TCandidate& candidate : candidates) {
        // Without samples a median is 0, and the ratios below would divide by it.
        if (candidate.Runs.empty()) {
            std::fprintf(stderr, "starfield_bench_startup: no complete runs of the %s\n", candidate.Name);
            return 1;
        }
    }
    const std::vector<TRun>& program = candidates[0].Runs;
    const std::vector<TRun>& baseline = candidates[1].Runs;
    const std::vector<TRun>& squares = candidates[2].Runs;
    std::printf("runs completed: program %zu, baseline %zu, baseline+squares %zu of %d each\n",
                program.size(), baseline.size(), squares.size(), runs);
    PrintMoments("program         ", program,
                 {"loaded_ns", "create_ns", "paint_ns", "swap_ns", "presented_ns"});
    PrintMoments("baseline        ", baseline,
                 {"loaded_ns", "init_ns", "window_ns", "context_ns", "presented_ns"});
    PrintMoments("baseline+squares", squares,
                 {"loaded_ns", "init_ns", "window_ns", "context_ns", "presented_ns"});
    PrintMemory("program         ", program, {"create_kb", "paint_kb", "hwm_kb"});
    PrintMemory("baseline        ", baseline, {"context_kb", "hwm_kb"});
    PrintMemory("baseline+squares", squares, {"context_kb", "hwm_kb"});

    // Ratios are medians divided by medians, not medians of per-run ratios. 150 ms against 100 ms
    // gives 1.500: above 1, the program is the slower.
    const double programTime = bench::Median(Since(program, "presented_ns"));
    const double baselineTime = bench::Median(Since(baseline, "presented_ns"));
    const double programHwm = bench::Median(Field(program, "hwm_kb"));
    const double baselineHwm = bench::Median(Field(baseline, "hwm_kb"));
    std::printf("first presented frame: program %.1f ms, baseline %.1f ms, ratio %.3f\n", programTime,
                baselineTime, programTime / baselineTime);
    std::printf("peak resident memory at that frame: program %.0f kB, baseline %.0f kB, ratio %.3f\n",
                programHwm, baselineHwm, programHwm / baselineHwm);
    std::printf("peak resident memory over the whole run (getrusage): program %.0f kB, baseline %.0f kB\n",
                bench::Median(MaxRss(program)), bench::Median(MaxRss(baseline)));
    const double squaresTime = bench::Median(Since(squares, "presented_ns"));
    const double squaresHwm = bench::Median(Field(squares, "hwm_kb"));
    std::printf("baseline+squares: %.1f ms, %.0f kB; program against it: time %.3f, memory %.3f\n",
                squaresTime, squaresHwm, programTime / squaresTime, programHwm / squaresHwm);
    // The same figures once more in the form scripts/bench gathers, with six significant digits.
    // That script reads these lines, so a changed name has to be matched there.
    bench::Result("startup.program_ms", programTime);
    bench::Result("startup.baseline_ms", baselineTime);
    bench::Result("startup.ratio_time", programTime / baselineTime);
    bench::Result("startup.program_hwm_kb", programHwm);
    bench::Result("startup.baseline_hwm_kb", baselineHwm);
    bench::Result("startup.ratio_memory", programHwm / baselineHwm);
    bench::Result("startup.squares_ms", squaresTime);
    bench::Result("startup.squares_hwm_kb", squaresHwm);
    bench::Result("startup.ratio_time_squares", programTime / squaresTime);
    bench::Result("startup.ratio_memory_squares", programHwm / squaresHwm);
    return 0;
}
