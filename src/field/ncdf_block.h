// One block of a netCDF variable read by the netCDF C library, for the native reader of
// ncdfSource() (R/field-ncdf.R): plain C++ on memory the caller owns, safe on any thread; no R.
//
// A block is cells x times, column-major (the cells of one time together), the cells being the
// combinations of the variable's dimensions other than time with the file's last dimension
// varying fastest (the first in ncdf4's order, which is the file's reversed). The block of
// several pieces (files, each with a range of its times) puts their times side by side, in the
// pieces' order.
//
// Each value goes through the steps of the ncdf4 path, in its order, with its roundings:
//   1. the value in the file's own type, made a double (exact for every type but the 64-bit
//      integers, which round to nearest as netCDF's own conversion does); a 32-bit int equal to
//      INT_MIN becomes NA, as ncdf4, which hands ints over as R integers, makes it;
//   2. NA when it equals one of `missing` (already rounded to the variable's type by the caller,
//      a float variable's 1e20 being float(1e20)), a NaN among them standing for every NaN;
//   3. value * scale_factor, then + add_offset, each rounded once, where the attribute is there.
// So the bits are those of ncvar_get(raw_datavals = TRUE), Zelk_markMissingC and R's `*` and
// `+`.
//
// netCDF-C is not thread-safe: every call into it, from any reader and any thread of the process,
// takes library_lock() (and a fork waits for it, so that a child never inherits the library in
// the middle of a call).
#ifndef ZELK_FIELD_NCDF_BLOCK_H
#define ZELK_FIELD_NCDF_BLOCK_H

#ifdef ZELK_HAVE_NETCDF

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk {
namespace ncdf {

// The one lock of every netCDF call in the process.
std::mutex& library_lock();

// A failure of the netCDF library, in its words (nc_strerror) after what was being done.
class read_failure : public std::runtime_error {
public:
    explicit read_failure(const std::string& message) : std::runtime_error(message) {}
};

// The reader was closed while a block was read: what was read is dropped.
class read_cancelled : public std::runtime_error {
public:
    read_cancelled() : std::runtime_error("the read was cancelled") {}
};

struct Unpack {
    std::vector<double> missing;  // the numbers among the missing values
    bool nan_missing = false;     // a NaN among them
    bool has_scale = false;
    double scale = 1;
    bool has_offset = false;
    double offset = 0;
};

// One open file of a source and the part of its time dimension the source takes.
struct Piece {
    std::string path;
    std::size_t time_start = 0;  // from 0, in the file's times
    std::size_t time_count = 0;
    int ncid = -1;
    int varid = -1;
    int type = 0;                // nc_type of the variable
    std::vector<std::size_t> chunks;  // the chunk shape, file order; empty when contiguous
};

// The cells of a block: start and count of every dimension, in the file's order (the entries of
// the time dimension are ignored: each piece gives its own).
struct Slab {
    std::vector<std::size_t> start;
    std::vector<std::size_t> count;
};

// Opens `piece.path` read-only and finds `var` (filling ncid, varid, type, chunks); checks that
// the variable has `ndims` dimensions. Throws read_failure.
void open_piece(Piece& piece, const std::string& var, int ndims);

// Sizes the variable's chunk cache to `bytes` (no change for 0 or a contiguous variable).
void size_chunk_cache(const Piece& piece, std::size_t bytes);

// Closes the piece's file when it is open; never throws.
void close_piece(Piece& piece);

// Reads the slab's cells over the piece's times into `out` (cells x total columns, the piece's
// first column `column`), `time_dim` being the position of time in the file's order. The
// piece is read in runs of whole time chunks (at most about `run_bytes` of raw values each),
// with the lock taken for each run and `cancelled()` asked between runs.
template <typename Cancelled>
void read_piece(const Piece& piece, const Slab& slab, int time_dim, const Unpack& unpack,
                double* out, std::size_t cells, std::size_t column, std::size_t run_bytes,
                Cancelled cancelled);

// The non-template part of read_piece: one run of times [t0, t0 + k) of the piece, placed.
void read_run(const Piece& piece, const Slab& slab, int time_dim, const Unpack& unpack,
              std::size_t t0, std::size_t k, std::vector<unsigned char>& raw, double* out,
              std::size_t cells, std::size_t column);

// How many times one run reads: whole time chunks, at most about `run_bytes` of raw values of
// the slab (at least one chunk, or one time for a contiguous variable).
std::size_t run_times(const Piece& piece, const Slab& slab, int time_dim, std::size_t run_bytes);

template <typename Cancelled>
void read_piece(const Piece& piece, const Slab& slab, int time_dim, const Unpack& unpack,
                double* out, std::size_t cells, std::size_t column, std::size_t run_bytes,
                Cancelled cancelled) {
    std::vector<unsigned char> raw;
    const std::size_t step = run_times(piece, slab, time_dim, run_bytes);
    const std::size_t end = piece.time_start + piece.time_count;
    std::size_t t = piece.time_start;
    while (t < end) {
        if (cancelled()) throw read_cancelled();
        // A run ends on a chunk edge of the file's times, so no chunk is decompressed twice.
        std::size_t stop = (t / step + 1) * step;
        if (stop > end) stop = end;
        read_run(piece, slab, time_dim, unpack, t, stop - t, raw, out, cells,
                 column + (t - piece.time_start));
        t = stop;
    }
}

}  // namespace ncdf
}  // namespace zelk

#endif  // ZELK_HAVE_NETCDF

#endif
