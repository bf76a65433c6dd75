// The identity of a file as the file system gives it, for the sources that read a file block by
// block (R/field-ncdf.R): they record it when made and compare it before every block, so that a
// file replaced, rewritten or cut short is refused instead of read. R's file.info() has no inode
// on Linux, hence this.
//
// Zelk_fileIdentityC(path): c(size, mtime seconds, mtime nanoseconds, inode high 32 bits, inode
// low 32 bits), doubles (exact: each part fits 53 bits), from one stat(); NULL when the path
// cannot be stat()ed (the caller says why in words). Nothing here has a destructor, and the one
// allocation is the last thing done, so an R error cannot unwind past C++ frames.
#include <sys/stat.h>
#include <sys/types.h>

#include <Rinternals.h>

extern "C" SEXP Zelk_fileIdentityC(SEXP path) {
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING) {
        Rf_error("path must be one string");
    }
    const char* name = R_ExpandFileName(Rf_translateChar(STRING_ELT(path, 0)));
#ifdef _WIN32
    struct _stat64 info;
    if (_stat64(name, &info) != 0) return R_NilValue;
    const double nanoseconds = 0;  // Windows has no inode; st_ino is 0 there
#else
    struct stat info;
    if (stat(name, &info) != 0) return R_NilValue;
#if defined(__APPLE__)
    const double nanoseconds = static_cast<double>(info.st_mtimespec.tv_nsec);
#else
    const double nanoseconds = static_cast<double>(info.st_mtim.tv_nsec);
#endif
#endif
    const unsigned long long inode = static_cast<unsigned long long>(info.st_ino);
    SEXP out = Rf_allocVector(REALSXP, 5);
    double* v = REAL(out);
    v[0] = static_cast<double>(info.st_size);
    v[1] = static_cast<double>(info.st_mtime);
    v[2] = nanoseconds;
    v[3] = static_cast<double>(inode >> 32);
    v[4] = static_cast<double>(inode & 0xffffffffULL);
    return out;
}
