// The block reader of a netCDF source: its pieces' files open, one block read at a time, either
// on the caller's thread or on one background thread while the caller scores the block before.
//
// The background thread runs read_block alone: netCDF calls under the library's lock, and the
// placing of values into `out`, memory the caller owns and keeps until the read is finished or
// the reader closed (the R edge hands it an R vector it allocated and keeps protected). It never
// touches R. Its failure is kept, as text, for finish() to hand to the caller, which raises it on
// R's thread, after the thread has ended, as the same condition the inline read gives.
//
// A reader belongs to the process that opened it: in a forked child (parallel's mclapply, a
// socket cluster's fork) the background thread does not exist and the files are the parent's,
// so there every call but close() refuses, and close() lets go of the memory without joining a
// thread or closing a file that is not the child's.
#ifndef ZELK_FIELD_NCDF_READER_H
#define ZELK_FIELD_NCDF_READER_H

#ifdef ZELK_HAVE_NETCDF

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "field/ncdf_block.h"

namespace zelk {
namespace ncdf {

// Faults and holds a test plants (read from the environment by the R edge, never elsewhere):
//   fail_read  that read of the reader (1 the first, 0 none) fails as netCDF-C's would
//   hold       a path: every read on the background thread first adds "held <read>" to
//              "<hold>.started" and waits (stopping when the reader is closed) until the path
//              exists, so that a test sees a read in progress without timing it
struct TestPlants {
    long fail_read = 0;
    std::string hold;
};

class BlockReader {
public:
    // Opens every piece (closing what it opened when one fails; throws read_failure), with a
    // chunk cache of `cache_bytes` per piece (0: the library's default). `time_dim` is the
    // position of time in the file's order, `ndims` the variable's dimensions.
    BlockReader(std::vector<Piece> pieces, const std::string& var, int ndims, int time_dim,
                Unpack unpack, std::size_t cache_bytes, std::size_t run_bytes,
                TestPlants plants = TestPlants());
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Every piece's times of the slab's cells into `out` (cells x the pieces' times), here.
    void read_block(const Slab& slab, double* out);

    // read_block on the background thread; at most one read is in flight (an earlier one is
    // finished first, its outcome dropped).
    void start(const Slab& slab, double* out);

    // Waits for the read in flight (none: returns at once), calling `poll` about every 50 ms
    // (which may throw: the read goes on, and close() ends it). Returns its failure's text, or
    // "" when it read the block.
    std::string finish(const std::function<void()>& poll);

    // Stops a read in flight at its next run of times, waits for the thread and closes every
    // file. Idempotent; never throws.
    void close();

    bool in_flight() const { return running_; }
    bool closed() const { return closed_; }
    bool ours() const;
    std::size_t cells_of(const Slab& slab) const;
    std::size_t times() const;
    int dimensions() const { return ndims_; }

private:
    std::vector<Piece> pieces_;
    int ndims_;
    int time_dim_;
    Unpack unpack_;
    std::size_t run_bytes_;
    TestPlants plants_;
    long reads_ = 0;
    pid_t owner_;
    std::thread thread_;
    bool running_ = false;
    std::atomic<bool> cancel_{false};
    std::mutex done_lock_;
    std::condition_variable done_signal_;
    bool done_ = false;
    std::string failure_;
    bool closed_ = false;

    void wait_at_hold(long read);
};

}  // namespace ncdf
}  // namespace zelk

#endif  // ZELK_HAVE_NETCDF

#endif
