// Linked into `starfield_bench_allocs`: the program exactly as shipped plus this file, which
// counts the heap allocations made in steady state, from the start of frame FIRST to the start
// of frame LAST (swaps 100 to 1,100 unless set otherwise), and says where they come from.
//
// Two hooks count: the replaced global operator new (the C++ allocations), and malloc, calloc,
// realloc and the aligned forms, defined here in the executable so that they stand in for the C
// library's in every library the process loads (the GL driver, SDL, Xlib), forwarding to glibc's
// own __libc_* functions. Each allocation counted is put down to the innermost caller outside
// the C and C++ runtime: the program's own code (this executable) or a named library.
//
//   STARFIELD_BENCH_FIRST=N  STARFIELD_BENCH_LAST=N  the frames counted between
//   STARFIELD_BENCH_TIMEOUT=S                         give up after S seconds (default 60)

#include "app/GLmain.h"
#include "bench/Settings.h"
#include "bench/Stats.h"
#include "platform/Forms.h"
#include "platform/TestSeam.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

extern "C" {
void* __libc_malloc(std::size_t Size);
void* __libc_calloc(std::size_t Count, std::size_t Size);
void* __libc_realloc(void* Pointer, std::size_t Size);
void* __libc_memalign(std::size_t Alignment, std::size_t Size);
void __libc_free(void* Pointer);
}

namespace {

enum TKind { CppNew, CMalloc, KindCount };

// One place allocations were put down to: a loaded object (its base address), per kind.
struct TOrigin {
    const void* Base = nullptr;
    const char* File = nullptr;
    std::atomic<long> Count[KindCount] = {};
    // A few of the innermost callers, and of the places in the program the calls came from.
    static constexpr int SampleCount = 6;
    const void* Samples[SampleCount] = {};
    const void* Entries[SampleCount] = {};
};

constexpr int OriginCount = 48;
TOrigin Origins[OriginCount];
std::atomic_flag OriginsLock = ATOMIC_FLAG_INIT;
std::atomic<long> Totals[KindCount] = {};
std::atomic<long> Unplaced[KindCount] = {};
std::atomic<bool> Counting{false};
const void* ProgramBase = nullptr;
thread_local bool InHook = false;

bool IsRuntime(const char* File)
{
    const char* name = std::strrchr(File, '/');
    name = name != nullptr ? name + 1 : File;
    for (const char* runtime : {"libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux"})
        if (std::strncmp(name, runtime, std::strlen(runtime)) == 0) return true;
    return false;
}

// Adds Address to the first free slot unless it is there already.
void Remember(const void* (&Slots)[TOrigin::SampleCount], const void* Address)
{
    if (Address == nullptr) return;
    for (const void*& slot : Slots) {
        if (slot == Address) return;
        if (slot == nullptr) {
            slot = Address;
            return;
        }
    }
}

void Place(const void* Base, const char* File, const void* Caller, const void* Entry, TKind Kind)
{
    while (OriginsLock.test_and_set(std::memory_order_acquire)) {
    }
    for (TOrigin& origin : Origins) {
        if (origin.Base != nullptr && origin.Base != Base) continue;
        if (origin.Base == nullptr) {
            origin.Base = Base;
            origin.File = File;
        }
        origin.Count[Kind].fetch_add(1, std::memory_order_relaxed);
        Remember(origin.Samples, Caller);
        Remember(origin.Entries, Entry);
        OriginsLock.clear(std::memory_order_release);
        return;
    }
    OriginsLock.clear(std::memory_order_release);
    Unplaced[Kind].fetch_add(1, std::memory_order_relaxed);
}

// Counts one allocation while counting is on. Frame 0 is this function and frame 1 the
// allocation function that called it; the first frame after those outside the runtime decides.
// For a library's allocation, the innermost frame in the program says which call led to it.
[[gnu::noinline]] void Count(TKind Kind)
{
    if (!Counting.load(std::memory_order_relaxed) || InHook) return;
    InHook = true;
    Totals[Kind].fetch_add(1, std::memory_order_relaxed);
    void* frames[32];
    const int depth = backtrace(frames, 32);
    int caller = -1;
    Dl_info callerInfo{};
    const void* entry = nullptr;
    for (int i = 2; i < depth; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) continue;
        if (caller < 0) {
            if (IsRuntime(info.dli_fname)) continue;
            caller = i;
            callerInfo = info;
            if (info.dli_fbase == ProgramBase) break;
        } else if (info.dli_fbase == ProgramBase) {
            entry = frames[i];
            break;
        }
    }
    if (caller >= 0)
        Place(callerInfo.dli_fbase, callerInfo.dli_fname, frames[caller], entry, Kind);
    else
        Unplaced[Kind].fetch_add(1, std::memory_order_relaxed);
    InHook = false;
}

void* NewOrThrow(std::size_t Size)
{
    void* pointer = __libc_malloc(Size == 0 ? 1 : Size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

void* AlignedNewOrThrow(std::size_t Size, std::align_val_t Alignment)
{
    void* pointer = __libc_memalign(static_cast<std::size_t>(Alignment), Size == 0 ? 1 : Size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

void OnTimeout(int)
{
    const char message[] = "starfield_bench_allocs: timed out\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(3);
}

// A code address as "function+offset", or "library+offset" where it has no symbol.
std::string Describe(const void* Address)
{
    Dl_info info{};
    if (dladdr(Address, &info) == 0) return "?";
    char text[512];
    if (info.dli_sname != nullptr) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        std::snprintf(text, sizeof text, "%s+0x%tx", status == 0 ? demangled : info.dli_sname,
                      static_cast<const char*>(Address) - static_cast<const char*>(info.dli_saddr));
        std::free(demangled);
    } else {
        const char* name = std::strrchr(info.dli_fname, '/');
        std::snprintf(text, sizeof text, "%s+0x%tx", name != nullptr ? name + 1 : info.dli_fname,
                      static_cast<const char*>(Address) - static_cast<const char*>(info.dli_fbase));
    }
    return text;
}

void Report(long Frames)
{
    const double frames = static_cast<double>(Frames);
    long program[KindCount] = {};
    long libraries[KindCount] = {};
    std::printf("heap allocations over %ld frames (C++ new | malloc family):\n", Frames);
    for (const TOrigin& origin : Origins) {
        if (origin.Base == nullptr) continue;
        const bool own = origin.Base == ProgramBase;
        for (int kind = 0; kind < KindCount; ++kind)
            (own ? program : libraries)[kind] += origin.Count[kind].load();
        std::printf("  %-50s %8ld | %8ld%s\n", origin.File, origin.Count[CppNew].load(),
                    origin.Count[CMalloc].load(), own ? "  (the program's own code)" : "");
        for (const void* sample : origin.Samples)
            if (sample != nullptr) std::printf("      called at %s\n", Describe(sample).c_str());
        for (const void* entry : origin.Entries)
            if (entry != nullptr) std::printf("      reached from %s\n", Describe(entry).c_str());
    }
    std::printf("  %-50s %8ld | %8ld\n", "(no caller outside the runtime)", Unplaced[CppNew].load(),
                Unplaced[CMalloc].load());
    std::printf("per frame: program %.3f new, %.3f malloc; libraries %.3f new, %.3f malloc; all %.3f\n",
                static_cast<double>(program[CppNew]) / frames, static_cast<double>(program[CMalloc]) / frames,
                static_cast<double>(libraries[CppNew]) / frames,
                static_cast<double>(libraries[CMalloc]) / frames,
                static_cast<double>(Totals[CppNew].load() + Totals[CMalloc].load()) / frames);
    bench::Result("allocs.program_new_per_frame", static_cast<double>(program[CppNew]) / frames);
    bench::Result("allocs.program_malloc_per_frame", static_cast<double>(program[CMalloc]) / frames);
    bench::Result("allocs.library_new_per_frame", static_cast<double>(libraries[CppNew]) / frames);
    bench::Result("allocs.library_malloc_per_frame", static_cast<double>(libraries[CMalloc]) / frames);
    bench::Result("allocs.unplaced_per_frame",
                  static_cast<double>(Unplaced[CppNew].load() + Unplaced[CMalloc].load()) / frames);
    std::fflush(stdout);
}

struct TAllocationBench {
    TAllocationBench()
    {
        First = bench::Setting("starfield_bench_allocs", "STARFIELD_BENCH_FIRST", 100, 100000000);
        Last = bench::Setting("starfield_bench_allocs", "STARFIELD_BENCH_LAST", 1100, 100000000);
        if (Last <= First) {
            std::fprintf(stderr,
                         "starfield_bench_allocs: LAST must come after FIRST; counting 100 to 1100\n");
            First = 100;
            Last = 1100;
        }
        std::signal(SIGALRM, OnTimeout);
        alarm(static_cast<unsigned>(
            bench::Setting("starfield_bench_allocs", "STARFIELD_BENCH_TIMEOUT", 60, 86400)));
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&Report), &info) != 0) ProgramBase = info.dli_fbase;
        // The first backtrace loads the unwinder, which allocates; do it before counting starts.
        void* frames[4];
        backtrace(frames, 4);
        platform::testing::Hooks().BeforeSwap = [this] {
            ++Swaps;
            if (Swaps == First) Counting = true;
            if (Swaps != Last) return;
            Counting = false;
            Report(Last - First);
            platform::Application->Terminate();
        };
    }

    long First = 0;
    long Last = 0;
    long Swaps = 0;
};

TAllocationBench Bench;

} // namespace

void* operator new(std::size_t Size)
{
    Count(CppNew);
    return NewOrThrow(Size);
}

void* operator new[](std::size_t Size)
{
    Count(CppNew);
    return NewOrThrow(Size);
}

void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    Count(CppNew);
    return __libc_malloc(Size == 0 ? 1 : Size);
}

void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
    Count(CppNew);
    return __libc_malloc(Size == 0 ? 1 : Size);
}

void* operator new(std::size_t Size, std::align_val_t Alignment)
{
    Count(CppNew);
    return AlignedNewOrThrow(Size, Alignment);
}

void* operator new[](std::size_t Size, std::align_val_t Alignment)
{
    Count(CppNew);
    return AlignedNewOrThrow(Size, Alignment);
}

void operator delete(void* Pointer) noexcept
{
    __libc_free(Pointer);
}

void operator delete[](void* Pointer) noexcept
{
    __libc_free(Pointer);
}

void operator delete(void* Pointer, std::size_t) noexcept
{
    __libc_free(Pointer);
}

void operator delete[](void* Pointer, std::size_t) noexcept
{
    __libc_free(Pointer);
}

void operator delete(void* Pointer, std::align_val_t) noexcept
{
    __libc_free(Pointer);
}

void operator delete[](void* Pointer, std::align_val_t) noexcept
{
    __libc_free(Pointer);
}

void operator delete(void* Pointer, std::size_t, std::align_val_t) noexcept
{
    __libc_free(Pointer);
}

void operator delete[](void* Pointer, std::size_t, std::align_val_t) noexcept
{
    __libc_free(Pointer);
}

extern "C" {

void* malloc(std::size_t Size)
{
    Count(CMalloc);
    return __libc_malloc(Size);
}

void* calloc(std::size_t Number, std::size_t Size)
{
    Count(CMalloc);
    return __libc_calloc(Number, Size);
}

void* realloc(void* Pointer, std::size_t Size)
{
    Count(CMalloc);
    return __libc_realloc(Pointer, Size);
}

void free(void* Pointer)
{
    __libc_free(Pointer);
}

void* memalign(std::size_t Alignment, std::size_t Size)
{
    Count(CMalloc);
    return __libc_memalign(Alignment, Size);
}

void* aligned_alloc(std::size_t Alignment, std::size_t Size)
{
    Count(CMalloc);
    return __libc_memalign(Alignment, Size);
}

int posix_memalign(void** Pointer, std::size_t Alignment, std::size_t Size)
{
    if (Alignment < sizeof(void*) || (Alignment & (Alignment - 1)) != 0) return EINVAL;
    Count(CMalloc);
    void* pointer = __libc_memalign(Alignment, Size);
    if (pointer == nullptr) return ENOMEM;
    *Pointer = pointer;
    return 0;
}

} // extern "C"
