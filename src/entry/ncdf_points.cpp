// The R edge of the native netCDF reader (field/ncdf_reader.h), for ncdf_reader() in
// R/field-ncdf.R. A reader is an external pointer with a finalizer, which closes it (a read in
// flight stopped and waited for, the files closed) if R's code has not: after an error or an
// interrupt, R's on.exit closes it at once, and the finalizer is the net below that.
//
//   Zelk_ncdfNativeC()        TRUE when the library was built with netCDF-C
//   Zelk_ncdfOpenC(paths, starts, counts, var, shape, unpack, sizes)
//                             the reader of the pieces paths[k], times starts[k] (from 0) and
//                             counts[k]; shape = c(dimensions, position of time from 0), both in
//                             the file's order; unpack = list(missing, scale, offset) (NULL
//                             where there is none); sizes = c(chunk cache bytes, run bytes)
//   Zelk_ncdfReadC(reader, start, count, background)
//                             reads the slab start/count (the file's order, from 0) into a new
//                             double matrix (cells x all times, made here, on R's thread), here
//                             or (`background`) on the reader's thread; the matrix is kept by
//                             the reader too until the next read or close, so that the thread
//                             never writes into freed memory. Returns the matrix (in the
//                             background case, to be taken once Zelk_ncdfFinishC returns), or
//                             the failure's text of a read made here (R raises it, classed)
//   Zelk_ncdfFinishC(reader)  waits for the background read (Ctrl-C answered meanwhile):
//                             NULL, or the failure's text
//   Zelk_ncdfCloseC(reader)   closes it (idempotent); a closed reader refuses reads
//
// The open failure is the one thrown (std::runtime_error, the text of netCDF-C): R's caller
// has checked the file first, so only a file gone bad since then reaches it.
#include <Rcpp.h>

#include <climits>
#include <cstdlib>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/guard.h"
#include "common/vectors.h"
#include "common/workers.h"
#include "entry/convert.h"
#include "entry/frame.h"
#include "field/ncdf_reader.h"

namespace {

SEXP flag(bool value) {
    return zelk::guarded([value] { return Rf_ScalarLogical(value ? TRUE : FALSE); });
}

}  // namespace

#ifdef ZELK_HAVE_NETCDF

namespace {

using zelk::ncdf::BlockReader;

SEXP reader_tag() {
    static SEXP tag = Rf_install("zelk_ncdf_reader");
    return tag;
}

// The reader of a handle (open unless `closed_too`).
BlockReader* reader_of(SEXP x, bool closed_too = false) {
    if (TYPEOF(x) != EXTPTRSXP || R_ExternalPtrTag(x) != reader_tag() ||
        R_ExternalPtrAddr(x) == nullptr) {
        throw std::invalid_argument("reader must be a netCDF reader of Zelk");
    }
    BlockReader* r = static_cast<BlockReader*>(R_ExternalPtrAddr(x));
    if (!closed_too && r->closed()) throw std::invalid_argument("the netCDF reader is closed");
    return r;
}

void finalize(SEXP x) {
    BlockReader* r = static_cast<BlockReader*>(R_ExternalPtrAddr(x));
    if (r == nullptr) return;
    R_ClearExternalPtr(x);
    r->close();
    delete r;
}

std::vector<std::size_t> sizes_of(const Rcpp::NumericVector& v) {
    std::vector<std::size_t> out;
    for (R_xlen_t k = 0; k < v.size(); ++k) {
        if (!(v[k] >= 0) || v[k] > 9007199254740992.0) {
            throw std::invalid_argument("sizes must be whole numbers of 0 or more");
        }
        out.push_back(static_cast<std::size_t>(v[k]));
    }
    return out;
}

// The tests' plants (field/ncdf_reader.h): ZELK_TEST_NCDF_FAIL_READ, ZELK_TEST_NCDF_HOLD.
zelk::ncdf::TestPlants plants() {
    zelk::ncdf::TestPlants p;
    if (const char* fail = std::getenv("ZELK_TEST_NCDF_FAIL_READ")) p.fail_read = std::atol(fail);
    if (const char* hold = std::getenv("ZELK_TEST_NCDF_HOLD")) p.hold = hold;
    return p;
}

SEXP text_or_null(const std::string& failure) {
    if (failure.empty()) return R_NilValue;
    const char* text = failure.c_str();
    return zelk::guarded([text] { return Rf_mkString(text); });
}

}  // namespace

extern "C" SEXP Zelk_ncdfNativeC() {
    return zelk::call_entry([] { return flag(true); });
}

extern "C" SEXP Zelk_ncdfOpenC(SEXP paths, SEXP starts, SEXP counts, SEXP var, SEXP shape,
                               SEXP unpack, SEXP sizes) {
    return zelk::call_entry([=] {
        const std::vector<std::size_t> size = sizes_of(zelk::as_numeric_vector(sizes));
        if (TYPEOF(unpack) != VECSXP || XLENGTH(unpack) != 3) {
            throw std::invalid_argument("unpack must be list(missing, scale, offset)");
        }
        zelk::ncdf::Unpack u;
        const Rcpp::NumericVector missing = VECTOR_ELT(unpack, 0) == R_NilValue
                                                ? zelk::new_numeric(0)
                                                : zelk::as_numeric_vector(VECTOR_ELT(unpack, 0));
        for (R_xlen_t k = 0; k < missing.size(); ++k) {
            if (missing[k] != missing[k]) u.nan_missing = true;
            else u.missing.push_back(missing[k]);
        }
        if (VECTOR_ELT(unpack, 1) != R_NilValue) {
            const Rcpp::NumericVector s = zelk::as_numeric_vector(VECTOR_ELT(unpack, 1));
            if (s.size() != 1) throw std::invalid_argument("scale must be one number or NULL");
            u.has_scale = true;
            u.scale = s[0];
        }
        if (VECTOR_ELT(unpack, 2) != R_NilValue) {
            const Rcpp::NumericVector o = zelk::as_numeric_vector(VECTOR_ELT(unpack, 2));
            if (o.size() != 1) throw std::invalid_argument("offset must be one number or NULL");
            u.has_offset = true;
            u.offset = o[0];
        }
        const std::vector<std::size_t> dims = sizes_of(zelk::as_numeric_vector(shape));
        if (dims.size() != 2 || dims[0] < 1 || dims[1] >= dims[0] || dims[0] > 1024) {
            throw std::invalid_argument("shape must be c(dimensions, position of time)");
        }
        if (TYPEOF(var) != STRSXP || XLENGTH(var) != 1 || STRING_ELT(var, 0) == NA_STRING) {
            throw std::invalid_argument("var must be one string");
        }
        const std::string name = CHAR(STRING_ELT(var, 0));
        const std::vector<std::size_t> count = sizes_of(zelk::as_numeric_vector(counts));
        const std::vector<std::size_t> start = sizes_of(zelk::as_numeric_vector(starts));
        if (TYPEOF(paths) != STRSXP || XLENGTH(paths) < 1 ||
            static_cast<std::size_t>(XLENGTH(paths)) != start.size() ||
            start.size() != count.size() || size.size() != 2) {
            throw std::invalid_argument(
                "paths, starts and counts must have one element per piece, sizes two");
        }
        std::vector<zelk::ncdf::Piece> pieces(start.size());
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            SEXP path = STRING_ELT(paths, static_cast<R_xlen_t>(k));
            if (path == NA_STRING) throw std::invalid_argument("paths must not be NA");
            // R's caller gives normalizePath()'s paths, in the native encoding.
            pieces[k].path = CHAR(path);
            pieces[k].time_start = start[k];
            pieces[k].time_count = count[k];
        }
        // The handle and its finalizer first, so that R holds them before anything is opened:
        // an allocation that failed after the open would leave the files open.
        const SEXP tag = reader_tag();
        SEXP xp = zelk::guarded([tag] { return R_MakeExternalPtr(nullptr, tag, R_NilValue); });
        Rcpp::Shield<SEXP> hold(xp);
        zelk::guarded([xp] {
            R_RegisterCFinalizerEx(xp, finalize, TRUE);
            return R_NilValue;
        });
        std::unique_ptr<BlockReader> r(new BlockReader(
            std::move(pieces), name, static_cast<int>(dims[0]), static_cast<int>(dims[1]),
            std::move(u), size[0], size[1], plants()));
        R_SetExternalPtrAddr(xp, r.release());
        return xp;
    });
}

extern "C" SEXP Zelk_ncdfReadC(SEXP reader, SEXP start, SEXP count, SEXP background) {
    return zelk::call_entry([=] {
        const bool later = zelk::as_flag(background);
        const std::vector<std::size_t> n = sizes_of(zelk::as_numeric_vector(count));
        const std::vector<std::size_t> s = sizes_of(zelk::as_numeric_vector(start));
        BlockReader* r = reader_of(reader);
        if (!r->ours()) throw std::runtime_error("the netCDF reader belongs to another process");
        if (s.size() != n.size() || static_cast<int>(s.size()) != r->dimensions()) {
            throw std::invalid_argument("start and count must have one element per dimension");
        }
        const zelk::ncdf::Slab slab{s, n};
        const double cells = static_cast<double>(r->cells_of(slab));
        const double times = static_cast<double>(r->times());
        if (cells > INT_MAX || times > INT_MAX) {
            throw std::invalid_argument("a block must have fewer than 2^31 cells and times");
        }
        // A read in flight writes into the matrix it was given: it ends before that one is let
        // go of. (Its outcome was R's to take with Zelk_ncdfFinishC; one not taken is dropped.)
        r->finish([] {});
        const int rows = static_cast<int>(cells), cols = static_cast<int>(times);
        SEXP out = zelk::guarded([rows, cols] { return Rf_allocMatrix(REALSXP, rows, cols); });
        Rcpp::Shield<SEXP> hold(out);
        R_SetExternalPtrProtected(reader, out);
        double* into = REAL(out);
        if (later) {
            r->start(slab, into);
            return out;
        }
        std::string failure;
        try {
            r->read_block(slab, into);
        } catch (const zelk::ncdf::read_failure& e) {
            failure = e.what();
        }
        return failure.empty() ? out : text_or_null(failure);
    });
}

extern "C" SEXP Zelk_ncdfFinishC(SEXP reader) {
    return zelk::call_entry([=] {
        BlockReader* r = reader_of(reader);
        if (!r->ours()) throw std::runtime_error("the netCDF reader belongs to another process");
        return text_or_null(r->finish([] { zelk::check_interrupt(nullptr); }));
    });
}

// The handle keeps its reader, closed, until the finalizer deletes it: a handle's address never
// changes while R can see it.
extern "C" SEXP Zelk_ncdfCloseC(SEXP reader) {
    return zelk::call_entry([=] {
        reader_of(reader, true)->close();
        R_SetExternalPtrProtected(reader, R_NilValue);
        return R_NilValue;
    });
}

#else  // without netCDF-C: the R code reads through ncdf4, and asks only the first of these.
       // The others open nothing: the reader is NULL, and every call but on NULL refuses, so
       // that the table of entry points, its normal calls and its failures hold in every build.

namespace {

void check_no_reader(SEXP reader) {
    if (reader != R_NilValue) throw std::invalid_argument("reader must be a netCDF reader of Zelk");
}

}  // namespace

extern "C" SEXP Zelk_ncdfNativeC() {
    return zelk::call_entry([] { return flag(false); });
}

extern "C" SEXP Zelk_ncdfOpenC(SEXP paths, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP) {
    return zelk::call_entry([=] {
        if (TYPEOF(paths) != STRSXP || XLENGTH(paths) < 1) {
            throw std::invalid_argument(
                "paths, starts and counts must have one element per piece, sizes two");
        }
        return R_NilValue;
    });
}

extern "C" SEXP Zelk_ncdfReadC(SEXP reader, SEXP, SEXP, SEXP) {
    return zelk::call_entry([=] {
        check_no_reader(reader);
        return R_NilValue;
    });
}

extern "C" SEXP Zelk_ncdfFinishC(SEXP reader) {
    return zelk::call_entry([=] {
        check_no_reader(reader);
        return R_NilValue;
    });
}

extern "C" SEXP Zelk_ncdfCloseC(SEXP reader) {
    return zelk::call_entry([=] {
        check_no_reader(reader);
        return R_NilValue;
    });
}

#endif
