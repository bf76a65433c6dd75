// What the system can still give this process, in bytes: the answer the memory check of the
// field analysis functions (entry/analysis_points.cpp) holds a call's need against.
//
//   Linux    the smallest of MemAvailable (/proc/meminfo) and what the address-space and
//            data limits (getrlimit: RLIMIT_AS, RLIMIT_DATA) leave above what the process
//            already has (VmSize, VmData of /proc/self/status)
//   Windows  the smallest of the physical memory available and the virtual address space
//            the process has left (GlobalMemoryStatusEx)
//   other    the address-space limit, when one is set
// and infinity where none of these answers. Plain C++ without R, so that Windows' headers meet
// no R header.
#ifndef ZELK_COMMON_SYSTEM_MEMORY_H
#define ZELK_COMMON_SYSTEM_MEMORY_H

namespace zelk {

struct MemoryAnswer {
    double bytes;       // infinity: no answer
    const char* where;  // what gave it, as the message names it ("the memory available ...")
};

MemoryAnswer system_memory();

}  // namespace zelk

#endif
