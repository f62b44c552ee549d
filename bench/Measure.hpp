#pragma once
// What the benchmarks read off the process: its resident memory and its CPU time.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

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

}  // namespace kovira::bench
