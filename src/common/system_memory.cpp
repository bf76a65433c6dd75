#include "common/system_memory.h"

#include <cstdio>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace zelk {

namespace {

constexpr double kNone = std::numeric_limits<double>::infinity();

void take(MemoryAnswer& answer, double bytes, const char* where) {
    if (bytes < answer.bytes) answer = MemoryAnswer{bytes < 0 ? 0 : bytes, where};
}

#if !defined(_WIN32)
// A resource limit in bytes; infinity when there is none.
double limit_of(int resource) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNone;
    return static_cast<double>(limit.rlim_cur);
}
#endif

#if defined(__linux__)
// The value in kB of the line `key` of a /proc file, in bytes; -1 when it is not there.
double proc_bytes(const char* file, const char* key) {
    std::FILE* in = std::fopen(file, "r");
    if (in == nullptr) return -1;
    char line[256];
    double bytes = -1;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (std::strncmp(line, key, n) != 0 || line[n] != ':') continue;
        double kb = 0;
        if (std::sscanf(line + n + 1, "%lf", &kb) == 1) bytes = kb * 1024.0;
        break;
    }
    std::fclose(in);
    return bytes;
}

// What a limit leaves above what the process has of it; infinity without a limit, and the
// limit itself when the use is unknown.
double left_under(int resource, const char* use_key) {
    const double limit = limit_of(resource);
    if (limit == kNone) return kNone;
    const double used = proc_bytes("/proc/self/status", use_key);
    return used < 0 ? limit : limit - used;
}
#endif

}  // namespace

MemoryAnswer system_memory() {
    MemoryAnswer answer{kNone, "no answer of the system"};
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) {
        take(answer, static_cast<double>(status.ullAvailPhys),
             "the physical memory available on the system");
        take(answer, static_cast<double>(status.ullAvailVirtual),
             "the address space this process has left");
    }
#elif defined(__linux__)
    const double available = proc_bytes("/proc/meminfo", "MemAvailable");
    if (available >= 0) take(answer, available, "the memory available on the system");
    take(answer, left_under(RLIMIT_AS, "VmSize"), "what the address-space limit leaves");
    take(answer, left_under(RLIMIT_DATA, "VmData"), "what the data-size limit leaves");
#else
    take(answer, limit_of(RLIMIT_AS), "the address-space limit");
#endif
    return answer;
}

}  // namespace zelk
