#include "field/ncdf_block.h"

#ifdef ZELK_HAVE_NETCDF

#include <netcdf.h>
#include <pthread.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/na.h"

namespace zelk {
namespace ncdf {

namespace {

void before_fork() { library_lock().lock(); }
void after_fork() { library_lock().unlock(); }

std::string failed(const std::string& what, const Piece& piece, int status) {
    return what + " " + piece.path + ": " + nc_strerror(status);
}

std::size_t type_size(int type) {
    switch (type) {
        case NC_BYTE: case NC_UBYTE: return 1;
        case NC_SHORT: case NC_USHORT: return 2;
        case NC_INT: case NC_UINT: case NC_FLOAT: return 4;
        case NC_DOUBLE: case NC_INT64: case NC_UINT64: return 8;
        default: return 0;
    }
}

// Steps 2 and 3 of the header on one value already made a double.
inline double unpacked(double x, const Unpack& u) {
    bool hit = u.nan_missing && x != x;
    for (double m : u.missing) hit = hit || x == m;
    if (hit) return na_real();
    if (u.has_scale) x = x * u.scale;
    if (u.has_offset) x = x + u.offset;
    return x;
}

template <typename T>
inline double as_double(T v) {
    return static_cast<double>(v);
}
template <>
inline double as_double<int>(int v) {
    return v == INT_MIN ? na_real() : static_cast<double>(v);
}

// One row of B values: steps 1 to 3 of the header. With at most two numbers among the missing
// values (nearly every file: a fill value and perhaps a missing_value) the row is one loop
// without branches, each value unpacked and then replaced by NA where it was missing, which
// gives the same bits as unpacking only the others (a missing value's product is dropped).
template <typename T, bool Scale, bool Offset>
void convert_row(const T* from, double* to, std::size_t n, const Unpack& u) {
    if (u.missing.size() > 2) {
        for (std::size_t b = 0; b < n; ++b) to[b] = unpacked(as_double(from[b]), u);
        return;
    }
    const double none = std::numeric_limits<double>::quiet_NaN();  // equal to nothing
    const double m0 = u.missing.size() > 0 ? u.missing[0] : none;
    const double m1 = u.missing.size() > 1 ? u.missing[1] : none;
    const bool nan = u.nan_missing;
    const double na = na_real(), scale = u.scale, offset = u.offset;
    for (std::size_t b = 0; b < n; ++b) {
        const double x = as_double(from[b]);
        const bool hit = (x == m0) | (x == m1) | (nan & (x != x));
        double y = x;
        if (Scale) y = y * scale;
        if (Offset) y = y + offset;
        to[b] = hit ? na : y;
    }
}

template <typename T>
void convert(const T* from, double* to, std::size_t n, const Unpack& u) {
    if (u.has_scale && u.has_offset) convert_row<T, true, true>(from, to, n, u);
    else if (u.has_scale) convert_row<T, true, false>(from, to, n, u);
    else if (u.has_offset) convert_row<T, false, true>(from, to, n, u);
    else convert_row<T, false, false>(from, to, n, u);
}

// The raw run is A x k x B in C order (A the cells of the dimensions before time, B those after
// it); the block wants cell a * B + b of time t at out[a * B + b + cells * (column + t)]. With
// long rows after time (a time-first file: A = 1) each (a, t) is one contiguous copy; with short
// ones the run is turned in tiles, so that both sides stay in cache.
template <typename T>
void place(const T* raw, std::size_t A, std::size_t k, std::size_t B, const Unpack& u,
           double* out, std::size_t cells, std::size_t column) {
    if (B >= 16) {
        for (std::size_t a = 0; a < A; ++a) {
            for (std::size_t t = 0; t < k; ++t) {
                convert(raw + (a * k + t) * B, out + a * B + cells * (column + t), B, u);
            }
        }
        return;
    }
    constexpr std::size_t tile = 64;
    for (std::size_t a0 = 0; a0 < A; a0 += tile) {
        const std::size_t a1 = a0 + tile < A ? a0 + tile : A;
        for (std::size_t t0 = 0; t0 < k; t0 += tile) {
            const std::size_t t1 = t0 + tile < k ? t0 + tile : k;
            for (std::size_t t = t0; t < t1; ++t) {
                double* to = out + cells * (column + t);
                for (std::size_t a = a0; a < a1; ++a) {
                    const T* from = raw + (a * k + t) * B;
                    for (std::size_t b = 0; b < B; ++b) {
                        to[a * B + b] = unpacked(as_double(from[b]), u);
                    }
                }
            }
        }
    }
}

}  // namespace

std::mutex& library_lock() {
    static std::mutex lock;
    static std::once_flag registered;
    // A child of fork() gets one thread and a copy of the memory: were another thread inside
    // netCDF at the fork, the child's library would stay half-way through that call forever.
    std::call_once(registered, [] { pthread_atfork(before_fork, after_fork, after_fork); });
    return lock;
}

void open_piece(Piece& piece, const std::string& var, int ndims) {
    std::lock_guard<std::mutex> hold(library_lock());
    int status = nc_open(piece.path.c_str(), NC_NOWRITE, &piece.ncid);
    if (status != NC_NOERR) {
        piece.ncid = -1;
        throw read_failure(failed("cannot open", piece, status));
    }
    int found = 0;
    status = nc_inq_varid(piece.ncid, var.c_str(), &piece.varid);
    if (status == NC_NOERR) status = nc_inq_vartype(piece.ncid, piece.varid, &piece.type);
    if (status == NC_NOERR) status = nc_inq_varndims(piece.ncid, piece.varid, &found);
    if (status != NC_NOERR) throw read_failure(failed("cannot find \"" + var + "\" in", piece, status));
    if (found != ndims || type_size(piece.type) == 0) {
        throw read_failure("the variable \"" + var + "\" of " + piece.path +
                           " is not of the shape or type the source was made of");
    }
    int format = 0;
    nc_inq_format(piece.ncid, &format);
    piece.chunks.clear();
    if (format == NC_FORMAT_NETCDF4 || format == NC_FORMAT_NETCDF4_CLASSIC) {
        int storage = NC_CONTIGUOUS;
        std::vector<std::size_t> sizes(static_cast<std::size_t>(ndims) + 1);
        if (nc_inq_var_chunking(piece.ncid, piece.varid, &storage, sizes.data()) == NC_NOERR &&
            storage == NC_CHUNKED) {
            sizes.resize(static_cast<std::size_t>(ndims));
            piece.chunks = sizes;
        }
    }
}

void size_chunk_cache(const Piece& piece, std::size_t bytes) {
    if (bytes == 0 || piece.chunks.empty()) return;
    std::lock_guard<std::mutex> hold(library_lock());
    // HDF5 wants a prime number of slots, many more than the chunks held; the preemption of 0.75
    // is netCDF's default.
    nc_set_var_chunk_cache(piece.ncid, piece.varid, bytes, 100003, 0.75f);
}

void close_piece(Piece& piece) {
    if (piece.ncid < 0) return;
    std::lock_guard<std::mutex> hold(library_lock());
    nc_close(piece.ncid);
    piece.ncid = -1;
}

std::size_t run_times(const Piece& piece, const Slab& slab, int time_dim, std::size_t run_bytes) {
    std::size_t per_time = type_size(piece.type);
    for (std::size_t d = 0; d < slab.count.size(); ++d) {
        if (static_cast<int>(d) != time_dim) per_time *= slab.count[d];
    }
    const std::size_t chunk = piece.chunks.empty() ? 1 : piece.chunks[time_dim];
    std::size_t chunks = run_bytes / (per_time * chunk > 0 ? per_time * chunk : 1);
    if (chunks < 1) chunks = 1;
    return chunks * chunk;
}

void read_run(const Piece& piece, const Slab& slab, int time_dim, const Unpack& unpack,
              std::size_t t0, std::size_t k, std::vector<unsigned char>& raw, double* out,
              std::size_t cells, std::size_t column) {
    std::vector<std::size_t> start = slab.start, count = slab.count;
    start[time_dim] = t0;
    count[time_dim] = k;
    std::size_t A = 1, B = 1;
    for (std::size_t d = 0; d < count.size(); ++d) {
        if (static_cast<int>(d) < time_dim) A *= count[d];
        if (static_cast<int>(d) > time_dim) B *= count[d];
    }
    const std::size_t size = type_size(piece.type);
    if (raw.size() < A * k * B * size) raw.resize(A * k * B * size);
    {
        std::lock_guard<std::mutex> hold(library_lock());
        // In the variable's own type: nc_get_vara converts nothing.
        const int status = nc_get_vara(piece.ncid, piece.varid, start.data(), count.data(),
                                       raw.data());
        if (status != NC_NOERR) throw read_failure(failed("cannot read", piece, status));
    }
    const void* r = raw.data();
    switch (piece.type) {
        case NC_BYTE: place(static_cast<const signed char*>(r), A, k, B, unpack, out, cells, column); break;
        case NC_UBYTE: place(static_cast<const unsigned char*>(r), A, k, B, unpack, out, cells, column); break;
        case NC_SHORT: place(static_cast<const short*>(r), A, k, B, unpack, out, cells, column); break;
        case NC_USHORT: place(static_cast<const unsigned short*>(r), A, k, B, unpack, out, cells, column); break;
        case NC_INT: place(static_cast<const int*>(r), A, k, B, unpack, out, cells, column); break;
        case NC_UINT: place(static_cast<const unsigned int*>(r), A, k, B, unpack, out, cells, column); break;
        case NC_FLOAT: place(static_cast<const float*>(r), A, k, B, unpack, out, cells, column); break;
        case NC_DOUBLE: place(static_cast<const double*>(r), A, k, B, unpack, out, cells, column); break;
        case NC_INT64: place(static_cast<const long long*>(r), A, k, B, unpack, out, cells, column); break;
        case NC_UINT64: place(static_cast<const unsigned long long*>(r), A, k, B, unpack, out, cells, column); break;
        default: throw read_failure("the variable of " + piece.path + " is not numeric");
    }
}

}  // namespace ncdf
}  // namespace zelk

#endif  // ZELK_HAVE_NETCDF
