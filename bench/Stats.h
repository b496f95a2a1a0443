#pragma once

// Order statistics for the benchmarks' samples, and the one-line results scripts/bench reads.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace bench {

// The value at rank ceil(Fraction * n) of the sorted samples (nearest rank); 0 for none.
inline double Percentile(std::vector<double> Samples, double Fraction)
{
    if (Samples.empty()) return 0.0;
    std::sort(Samples.begin(), Samples.end());
    const auto count = static_cast<double>(Samples.size());
    auto rank = static_cast<std::size_t>(std::ceil(Fraction * count));
    rank = std::clamp<std::size_t>(rank, 1, Samples.size());
    return Samples[rank - 1];
}

// The middle value; the mean of the two middle ones for an even count.
inline double Median(std::vector<double> Samples)
{
    if (Samples.empty()) return 0.0;
    std::sort(Samples.begin(), Samples.end());
    const std::size_t half = Samples.size() / 2;
    if (Samples.size() % 2 == 1) return Samples[half];
    return (Samples[half - 1] + Samples[half]) / 2.0;
}

inline double Minimum(const std::vector<double>& Samples)
{
    return Samples.empty() ? 0.0 : *std::min_element(Samples.begin(), Samples.end());
}

inline double Maximum(const std::vector<double>& Samples)
{
    return Samples.empty() ? 0.0 : *std::max_element(Samples.begin(), Samples.end());
}

// "RESULT NAME VALUE": the lines scripts/bench gathers into its table.
inline void Result(const char* Name, double Value)
{
    std::printf("RESULT %s %.6g\n", Name, Value);
}

} // namespace bench
