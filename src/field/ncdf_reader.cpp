/*
 * Reads blocks of a variable that may span several files, either inline or on one background
 * thread. The constructor opens the pieces; read_block then walks them in order, and start runs
 * that same walk on a thread whose outcome finish collects. The thread hands its result over
 * through done_ and failure_ under done_lock_, while cancel_ carries the stop request the other
 * way. Files stay open until close, which ends the thread first.
 */
#include "field/ncdf_reader.h"

#ifdef ZELK_HAVE_NETCDF

#include <unistd.h>

#include <chrono>
#include <exception>
#include <fstream>
#include <new>
#include <numeric>
#include <utility>

namespace zelk {
namespace ncdf {

BlockReader::BlockReader(std::vector<Piece> pieces, const std::string& var, int ndims,
                         int time_dim, Unpack unpack, std::size_t cache_bytes,
                         std::size_t run_bytes, TestPlants plants)
    : pieces_(std::move(pieces)),
      ndims_(ndims),
      time_dim_(time_dim),
      unpack_(std::move(unpack)),
      run_bytes_(run_bytes),
      plants_(std::move(plants)),
      owner_(getpid()) {
    // A constructor that throws gets no destructor call, so the pieces already opened must be
    // closed here; those never opened still have ncid -1 and are skipped.
    try {
        for (Piece& p : pieces_) {
            open_piece(p, var, ndims);
            size_chunk_cache(p, cache_bytes);
        }
    } catch (...) {
        for (Piece& p : pieces_) close_piece(p);
        throw;
    }
}

BlockReader::~BlockReader() { close(); }

bool BlockReader::ours() const { return getpid() == owner_; }

// With counts {12, 4, 5} and time at position 0, the result is 4 * 5 = 20; the time entry is
// ignored.
std::size_t BlockReader::cells_of(const Slab& slab) const {
    std::size_t cells = 1;
    for (std::size_t d = 0; d < slab.count.size(); ++d) {
        if (static_cast<int>(d) != time_dim_) cells *= slab.count[d];
    }
    return cells;
}

std::size_t BlockReader::times() const {
    return std::accumulate(pieces_.begin(), pieces_.end(), std::size_t{0},
                           [](std::size_t t, const Piece& p) { return t + p.time_count; });
}

void BlockReader::read_block(const Slab& slab, double* out) {
    // Counted from 1, so a fail_read of 0 matches no read.
    const long read = ++reads_;
    if (read == plants_.fail_read) {
        throw read_failure("a failure planted by the test, in read " + std::to_string(read));
    }
    const std::size_t cells = cells_of(slab);
    std::size_t column = 0;
    for (const Piece& p : pieces_) {
        read_piece(p, slab, time_dim_, unpack_, out, cells, column, run_bytes_,
                   [this] { return cancel_.load(std::memory_order_relaxed); });
        // Pieces of 10 and 5 times fill columns 0 to 9 and 10 to 14.
        column += p.time_count;
    }
}

void BlockReader::wait_at_hold(long read) {
    {
        std::ofstream started(plants_.hold + ".started", std::ios::app);
        started << "held " << read << "\n";
    }
    while (!cancel_.load()) {
        if (std::ifstream(plants_.hold).good()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw read_cancelled();
}

void BlockReader::start(const Slab& slab, double* out) {
    if (running_) finish([] {});
    done_ = false;
    failure_.clear();
    cancel_.store(false);
    // The slab is copied into the thread, but `out` is only a pointer and must outlive the read.
    // An exception leaving the thread would terminate the process, so each becomes text.
    thread_ = std::thread([this, slab, out] {
        std::string failure;
        try {
            if (!plants_.hold.empty()) wait_at_hold(reads_ + 1);
            read_block(slab, out);
        } catch (const std::bad_alloc&) {
            failure = "there was not memory enough for the raw values of one run of times";
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "an unknown failure";
        }
        std::lock_guard<std::mutex> hold(done_lock_);
        failure_ = failure;
        done_ = true;
        done_signal_.notify_all();
    });
    running_ = true;
}

std::string BlockReader::finish(const std::function<void()>& poll) {
    if (!running_) return std::string();
    {
        std::unique_lock<std::mutex> hold(done_lock_);
        while (!done_signal_.wait_for(hold, std::chrono::milliseconds(50), [this] { return done_; })) {
            // Polled without the lock: an interrupt thrown here leaves it free.
            hold.unlock();
            // If this throws, running_ stays true, so a later finish or close still joins the
            // thread.
            poll();
            hold.lock();
        }
    }
    thread_.join();
    running_ = false;
    return failure_;
}

void BlockReader::close() {
    if (closed_) return;
    closed_ = true;
    if (!ours()) {
        // The parent's thread and files: nothing of them is this process's to end. The thread
        // object is let go of without running its destructor, which would end the process.
        if (thread_.joinable()) new (&thread_) std::thread();
        for (Piece& p : pieces_) p.ncid = -1;
        return;
    }
    if (running_) {
        // Cancel comes before the join to shorten the wait, and the join before closing files the
        // thread may be reading.
        cancel_.store(true);
        thread_.join();
        running_ = false;
    }
    for (Piece& p : pieces_) close_piece(p);
}

}  // namespace ncdf
}  // namespace zelk

#endif  // ZELK_HAVE_NETCDF
