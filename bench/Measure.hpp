#pragma once
// What the benchmarks read off the process: its resident memory and its CPU time; and
// how they sum up a run of frame times.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kovira::bench {

/// Resident memory of the process now, MB (from /proc; 0 where there is none).
inline double residentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

/// CPU time in ms: of the whole process (every thread, RUSAGE_SELF) or of the calling
/// thread (RUSAGE_THREAD).
inline double cpuMs(int who = RUSAGE_SELF) {
    struct rusage u {};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

/// The median, 99th percentile and largest of some frame times (zeros for none).
struct Figures {
    double median = 0, p99 = 0, max = 0;
};
inline Figures figures(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

}  // namespace kovira::bench
