# Benchmark of Zelk's seven .Call entry points against what an R user would otherwise write.
#
# Run from the repository root with the package installed in a library on R_LIBS:
#   R_LIBS=<lib> Rscript bench/run.R
# Writes <out>.md (tables) and <out>.png (ratio chart); <out> defaults to bench/results.
#
# Knobs (environment variables):
#   ZELK_BENCH_SIZES  comma-separated subset of small,medium,large (default: all three)
#   ZELK_BENCH_OUT    output prefix (default: bench/results; bench/results-threads with
#                     ZELK_BENCH_ONLY=threads)
#   ZELK_BENCH_BLAS   "openblas" (default): run under single-threaded OpenBLAS from
#                     bench/.openblas/, fetching it with bench/openblas.sh when missing;
#                     "system": keep whatever BLAS R was started with.
#   ZELK_BENCH_MT_THREADS  threads for the extra multi-threaded OpenBLAS rows (default: all
#                     cores)
#   ZELK_BENCH_THREADS  threads for the Zelk-with-threads rows (default: all cores); the rows
#                     time each field entry point with options(Zelk.threads = 1) and with this
#                     many threads in the same interleaved rounds, next to two plain C loops
#                     (bench/ceiling.c) that show what threads can gain on this machine
#   ZELK_BENCH_ONLY   "threads": run only the Zelk-with-threads rows; "ncdf": only the
#                     correlation map from a netCDF file against CDO, xarray, terra and ncdf4
#                     (bench/ncdf-map.R, which never runs otherwise)
#   ZELK_BENCH_THREAD_SHAPES  comma-separated subset of the thread rows' shapes (small, large,
#                     tall, one-row; default: all)
#
# How it runs: the R peers' speed depends on the BLAS (tcrossprod, %*%, lm's QR), so by default
# the script re-executes itself with R_LD_LIBRARY_PATH pointing at an unpacked OpenBLAS and
# OPENBLAS_NUM_THREADS=1, which is a fair match for single-threaded Zelk. (LD_LIBRARY_PATH
# would not do: Debian's /usr/lib/R/etc/ldpaths puts the system folder in front of it.) For
# the extra multi-threaded rows it starts one more copy of itself with all cores, because
# OpenBLAS fixes its thread count when it is loaded.

# ---------------------------------------------------------------------------------------------
# Configuration

script_path <- function() {
  arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  if (length(arg) == 0) stop("run this file with Rscript")
  normalizePath(sub("^--file=", "", arg[[1]]))
}

SCRIPT <- script_path()
BENCH_DIR <- dirname(SCRIPT)
REPO_DIR <- dirname(BENCH_DIR)
# A threads-only run writes beside the full results, not over them.
OUT_PREFIX <- Sys.getenv("ZELK_BENCH_OUT", file.path(BENCH_DIR, if (identical(
  Sys.getenv("ZELK_BENCH_ONLY"), "threads")) "results-threads" else "results"))
SIZES <- strsplit(Sys.getenv("ZELK_BENCH_SIZES", "small,medium,large"), ",")[[1]]
SIZES <- intersect(c("small", "medium", "large"), trimws(SIZES))
ROLE <- Sys.getenv("ZELK_BENCH_ROLE", "main")   # "main", or "multithread" in the extra copy
CORES <- parallel::detectCores()
MT_THREADS <- as.integer(Sys.getenv("ZELK_BENCH_MT_THREADS", CORES))
ZELK_THREADS <- as.integer(Sys.getenv("ZELK_BENCH_THREADS", CORES))
ONLY <- Sys.getenv("ZELK_BENCH_ONLY", "")

# Taken when the run starts: the 1-minute load average (other work on the machine skews
# timings) and the repository commit (which may move on while a long run is going).
LOAD_AT_START <- tryCatch(strsplit(readLines("/proc/loadavg", warn = FALSE), " ")[[1]][[1]],
                          error = function(e) "unknown")
COMMIT_AT_START <- tryCatch(
  system2("git", c("-C", shQuote(REPO_DIR), "rev-parse", "--short", "HEAD"),
          stdout = TRUE, stderr = FALSE)[1],
  error = function(e) NA_character_, warning = function(w) NA_character_)

# Problem sizes. Field kernels: rows of P (predictors) x rows of R (responses) x columns
# (observations). Series kernels: length of one series.
FIELD_DIMS <- list(small = c(np = 20, nr = 500, m = 50),
                   medium = c(np = 200, nr = 5000, m = 200),
                   large = c(np = 500, nr = 20000, m = 500))
SERIES_N <- c(small = 1e4, medium = 1e5, large = 1e6)
# Shapes for the thread rows: the small field (too small to gain from threads: none may start),
# the large field, a tall one (five times the response rows: 400 MB of them, past any cache),
# and one predictor row against many response rows (where the work can only be split across
# response rows).
THREAD_DIMS <- list(small = FIELD_DIMS$small, large = FIELD_DIMS$large,
                    tall = c(np = 500, nr = 100000, m = 500),
                    `one-row` = c(np = 1, nr = 200000, m = 500))
THREAD_SHAPES <- intersect(names(THREAD_DIMS), trimws(strsplit(
  Sys.getenv("ZELK_BENCH_THREAD_SHAPES", paste(names(THREAD_DIMS), collapse = ",")), ",")[[1]]))

# Repetitions: `rounds` interleaved rounds (every implementation of a case runs once per round,
# in a rotated order, so drift in machine load hits all of them alike) of `iterations`
# back-to-back runs each. Fewer at the large size, where one peer run takes seconds.
PLAN <- list(series = list(small = c(rounds = 5, iterations = 40),
                           medium = c(rounds = 5, iterations = 15),
                           large = c(rounds = 5, iterations = 5)),
             field = list(small = c(rounds = 5, iterations = 20),
                          medium = c(rounds = 5, iterations = 3),
                          large = c(rounds = 5, iterations = 1)))

# ---------------------------------------------------------------------------------------------
# BLAS selection

openblas_libdir <- function() {
  hits <- Sys.glob(file.path(BENCH_DIR, ".openblas", "usr", "lib", "*", "openblas-pthread",
                             "libblas.so.3"))
  if (length(hits) == 0) NULL else dirname(hits[[1]])
}

blas_in_use <- function() unname(extSoftVersion()["BLAS"])

# The BLAS by name, not by where it sits on this machine.
blas_name <- function() {
  path <- blas_in_use()
  if (grepl("openblas", path, ignore.case = TRUE)) {
    flavour <- regmatches(path, regexpr("openblas[-a-z]*", path, ignore.case = TRUE))
    return(sprintf("OpenBLAS (Debian's %s build)", flavour))
  }
  if (grepl("libblas", path)) return("R's reference BLAS")
  basename(path)
}

using_openblas <- function() grepl("openblas", blas_in_use(), ignore.case = TRUE)

# Environment assignments (for system2's `env`) that load the unpacked OpenBLAS first.
openblas_env <- function(libdir, threads) {
  # Keep R's own search path behind ours: R_LD_LIBRARY_PATH replaces ldpaths' default.
  rest <- Sys.getenv("R_LD_LIBRARY_PATH", file.path(R.home(), "lib"))
  c(paste0("R_LD_LIBRARY_PATH=", shQuote(paste(libdir, rest, sep = ":"))),
    paste0("OPENBLAS_NUM_THREADS=", threads))
}

rscript <- function() file.path(R.home("bin"), "Rscript")

# In the first process: fetch OpenBLAS if needed and re-run this script under it with one
# thread. Returns only when the benchmark should run in this very process.
maybe_reexec_under_openblas <- function() {
  if (Sys.getenv("ZELK_BENCH_BLAS", "openblas") == "system") return(invisible())
  if (nzchar(Sys.getenv("ZELK_BENCH_REEXECED"))) {
    if (!using_openblas()) message("warning: OpenBLAS requested but BLAS in use is ", blas_in_use())
    return(invisible())
  }
  libdir <- openblas_libdir()
  if (is.null(libdir)) {
    message("Fetching OpenBLAS into bench/.openblas/ (bench/openblas.sh)")
    status <- system2("bash", shQuote(file.path(BENCH_DIR, "openblas.sh")))
    libdir <- openblas_libdir()
    if (status != 0 || is.null(libdir)) {
      message("OpenBLAS unavailable; benchmarking with ", blas_in_use())
      return(invisible())
    }
  }
  message("Re-running under single-threaded OpenBLAS from ", libdir)
  status <- system2(rscript(), shQuote(SCRIPT),
                    env = c(openblas_env(libdir, 1), "ZELK_BENCH_REEXECED=1"))
  quit(save = "no", status = status)
}

# ---------------------------------------------------------------------------------------------
# Data. Seeds depend only on the size, so the multi-threaded copy sees the same matrices.

make_series <- function(size) {
  set.seed(1000 + match(size, names(SERIES_N)))
  n <- SERIES_N[[size]]
  x <- cumsum(rnorm(n))              # random walks, like the series the kernels are built for
  y <- 0.5 * x + cumsum(rnorm(n))
  list2env(list(x = x, y = y, n = n))
}

make_field <- function(size) {
  set.seed(2000 + match(size, names(FIELD_DIMS)))
  d <- FIELD_DIMS[[size]]
  P <- matrix(rnorm(d[["np"]] * d[["m"]]), d[["np"]])
  R <- matrix(rnorm(d[["nr"]] * d[["m"]]), d[["nr"]])
  list2env(list(P = P, R = R, predRow = 0L, m = d[["m"]]))
}

dims_label <- function(family, size) {
  if (family == "series") {
    return(sprintf("n = %s", format(SERIES_N[[size]], big.mark = ",", scientific = FALSE)))
  }
  d <- FIELD_DIMS[[size]]
  sprintf("%d x %s x %d", d[["np"]], format(d[["nr"]], big.mark = ","), d[["m"]])
}

# ---------------------------------------------------------------------------------------------
# R peers: what a user would write without Zelk. Each returns the same quantities as the Zelk
# entry point it is compared with (in a shape that `canon_*` below maps to a common form).

## lmC: regression of y on x -> r, intercept, slope, residuals, t of slope, df.
lm_summary <- function(x, y) {
  fit <- lm(y ~ x)
  s <- summary(fit)
  b <- unname(coef(fit))
  list(sign(b[2]) * sqrt(s$r.squared), b[1], b[2], unname(residuals(fit)),
       s$coefficients[2, 3], fit$df.residual)
}

lm_fit_t <- function(x, y) {
  fit <- .lm.fit(cbind(1, x), y)
  b <- fit$coefficients
  res <- fit$residuals
  df <- length(y) - 2L
  sse <- sum(res^2)
  sxx <- sum((x - mean(x))^2)
  r <- sign(b[2]) * sqrt(1 - sse / sum((y - mean(y))^2))
  list(r, b[1], b[2], res, b[2] / sqrt(sse / df / sxx), df)
}

## findudC: +1 rise, -1 fall or level; NA stays NA in all three (NA > 0 is NA).
ud_ifelse <- function(x) ifelse(diff(x) > 0, 1, -1)
ud_index <- function(x) c(-1, 1)[(diff(x) > 0) + 1]
ud_arith <- function(x) 2 * (diff(x) > 0) - 1

## iodaC: share of steps whose codes agree (NA if any step is NA, like Zelk).
ioda_mean <- function(x, y) mean((diff(x) > 0) == (diff(y) > 0))

## predRsquaredSum.
rsq_cor <- function(P, R) rowSums(cor(t(P), t(R))^2)
rsq_cor_weighted <- function(P, R) drop(cor(t(P), t(R))^2 %*% apply(R, 1, var))

centre_rows <- function(A) A - rowMeans(A)
zscore_rows <- function(A) {
  A <- centre_rows(A)
  A / sqrt(rowSums(A^2) / (ncol(A) - 1))
}

rsq_tcrossprod <- function(P, R) {
  rowSums((tcrossprod(zscore_rows(P), zscore_rows(R)) / (ncol(P) - 1))^2)
}

# cor(i, j)^2 * var(R[j, ]) = (cov(i, j) / sd(P[i, ]))^2: standardise P, only centre R.
rsq_tcrossprod_weighted <- function(P, R) {
  rowSums((tcrossprod(zscore_rows(P), centre_rows(R)) / (ncol(P) - 1))^2)
}

## respLmParam: regress every row of R on one row of P.
resp_lm <- function(P, R, predRow) {
  x <- P[predRow + 1L, ]
  fit <- lm(t(R) ~ x)
  s <- summary(fit)
  b <- unname(coef(fit))
  list(r = sign(b[2, ]) * sqrt(vapply(s, `[[`, 0, "r.squared")),
       intercept = b[1, ], slope = b[2, ], residuals = t(unname(residuals(fit))),
       t = vapply(s, function(si) si$coefficients[2, 3], 0), df = fit$df.residual)
}

resp_closed_form <- function(P, R, predRow) {
  x <- P[predRow + 1L, ]
  m <- length(x)
  xc <- x - mean(x)
  sxx <- sum(xc^2)
  rmean <- rowMeans(R)
  Rc <- R - rmean
  sxy <- drop(Rc %*% xc)
  slope <- sxy / sxx
  res <- Rc - tcrossprod(slope, xc)
  sse <- rowSums(res^2)
  list(r = sxy / sqrt(sxx * rowSums(Rc^2)), intercept = rmean - slope * mean(x),
       slope = slope, residuals = res, t = slope / sqrt(sse / (m - 2) / sxx), df = m - 2L)
}

## iodaSumC: rise indicators (level counts as fall, as in findudC).
rise <- function(A) A[, -1L, drop = FALSE] > A[, -ncol(A), drop = FALSE]

ioda_tcrossprod <- function(P, R) {
  Ux <- rise(P) + 0
  Uy <- rise(R) + 0
  rowSums(tcrossprod(Ux, Uy) + tcrossprod(1 - Ux, 1 - Uy)) / ncol(Ux)
}

# Agreement with row j at step t only depends on how many R rows rise at t.
ioda_shortcut_ifelse <- function(P, R) {
  Ux <- rise(P)
  count <- colSums(rise(R))
  nr <- nrow(R)
  vapply(seq_len(nrow(P)), function(i) sum(ifelse(Ux[i, ], count, nr - count)), 0) / ncol(Ux)
}

# Same shortcut as one matrix-vector product: sum(nr - count) + Ux %*% (2 count - nr).
ioda_shortcut_matvec <- function(P, R) {
  Ux <- rise(P) + 0
  count <- colSums(rise(R))
  nr <- nrow(R)
  (sum(nr - count) + drop(Ux %*% (2 * count - nr))) / ncol(Ux)
}

# ---------------------------------------------------------------------------------------------
# Cases: per entry point, the Zelk call first (it is the reference for checks and ratios),
# then its peers. `canon` maps any implementation's result to one comparable form.

identity_canon <- function(v) unname(v)
lm_canon <- function(v) lapply(unname(v), unname)

# Zelk's respLmParam returns one list per response row; stack it into vectors and a matrix.
resp_canon <- function(v) {
  if (!is.null(names(v)) && "slope" %in% names(v)) return(lapply(unname(v), unname))
  field <- function(k) vapply(v, function(e) e[[k]], 0)
  list(field(1), field(2), field(3), unname(do.call(rbind, lapply(v, `[[`, 4))), field(5),
       v[[1]][[6]])
}

case <- function(entry, family, canon, ...) {
  list(entry = entry, family = family, canon = canon, exprs = list(...))
}

CASES <- list(
  case("corC", "series", identity_canon,
       Zelk = quote(.Call("Zelk_corC", x, y, PACKAGE = "Zelk")),
       `stats::cor(x, y)` = quote(stats::cor(x, y))),
  case("lmC", "series", lm_canon,
       Zelk = quote(.Call("Zelk_lmC", x, y, PACKAGE = "Zelk")),
       `lm() + summary()` = quote(lm_summary(x, y)),
       `.lm.fit() + slope t` = quote(lm_fit_t(x, y))),
  case("findudC", "series", identity_canon,
       Zelk = quote(.Call("Zelk_findudC", x, PACKAGE = "Zelk")),
       `ifelse(diff(x) > 0, 1, -1)` = quote(ud_ifelse(x)),
       `c(-1, 1)[(diff(x) > 0) + 1]` = quote(ud_index(x)),
       `2 * (diff(x) > 0) - 1` = quote(ud_arith(x))),
  case("iodaC", "series", identity_canon,
       Zelk = quote(.Call("Zelk_iodaC", x, y, PACKAGE = "Zelk")),
       `mean((diff(x) > 0) == (diff(y) > 0))` = quote(ioda_mean(x, y))),
  case("predRsquaredSum (unitVariance = TRUE)", "field", identity_canon,
       Zelk = quote(.Call("Zelk_predRsquaredSum", P, R, TRUE, PACKAGE = "Zelk")),
       `rowSums(cor(t(P), t(R))^2)` = quote(rsq_cor(P, R)),
       `standardise + tcrossprod` = quote(rsq_tcrossprod(P, R))),
  case("predRsquaredSum (unitVariance = FALSE)", "field", identity_canon,
       Zelk = quote(.Call("Zelk_predRsquaredSum", P, R, FALSE, PACKAGE = "Zelk")),
       `cor(t(P), t(R))^2 %*% apply(R, 1, var)` = quote(rsq_cor_weighted(P, R)),
       `standardise + tcrossprod` = quote(rsq_tcrossprod_weighted(P, R))),
  case("respLmParam", "field", resp_canon,
       Zelk = quote(.Call("Zelk_respLmParam", P, R, predRow, PACKAGE = "Zelk")),
       `lm(t(R) ~ x) + summary()` = quote(resp_lm(P, R, predRow)),
       `closed form over rows` = quote(resp_closed_form(P, R, predRow))),
  case("iodaSumC", "field", identity_canon,
       Zelk = quote(.Call("Zelk_iodaSumC", P, R, PACKAGE = "Zelk")),
       `indicator tcrossprod` = quote(ioda_tcrossprod(P, R)),
       `shortcut, ifelse per row` = quote(ioda_shortcut_ifelse(P, R)),
       `shortcut, matrix-vector` = quote(ioda_shortcut_matvec(P, R)))
)

# The routes that gain from a multi-threaded BLAS, re-timed at the large size with all cores.
MULTITHREAD_ROUTES <- list(
  list(entry = "predRsquaredSum (unitVariance = TRUE)", peer = "standardise + tcrossprod"),
  list(entry = "predRsquaredSum (unitVariance = FALSE)", peer = "standardise + tcrossprod"),
  list(entry = "iodaSumC", peer = "indicator tcrossprod"))

# ---------------------------------------------------------------------------------------------
# Timing

# Records, for each peer, whether its result matches Zelk's. bench::mark calls the check
# function in its (untimed) memory pass as check(first result, i-th result), so checking
# costs no extra runs; it always returns TRUE so a mismatch is reported instead of aborting.
make_checker <- function(canon, peer_names) {
  state <- new.env()
  state$i <- 0L
  state$verdict <- character()
  fun <- function(ref, got) {
    state$i <- state$i + 1L
    ok <- tryCatch(isTRUE(all.equal(canon(ref), canon(got), tolerance = 1e-7)),
                   error = function(e) FALSE)
    state$verdict[peer_names[state$i]] <- if (ok) "ok" else "MISMATCH"
    TRUE
  }
  list(fun = fun, verdict = function() state$verdict)
}

# Times the named expressions `exprs` in `env`; the first one is the reference for checks
# (skipped when `check` is FALSE). Returns one row per expression.
time_exprs <- function(exprs, env, plan, canon, check = TRUE) {
  # Make the data now: left as a promise, it would be built inside bench::mark's memory
  # profiling and charged to the first expression's mem_alloc.
  force(env)
  n <- length(exprs)
  labels <- names(exprs)
  times <- setNames(vector("list", n), labels)
  mem <- setNames(rep(NA_real_, n), labels)
  checker <- make_checker(canon, labels[-1])
  for (round in seq_len(plan[["rounds"]])) {
    first <- round == 1
    # Round 1 keeps the reference first (bench::mark checks against result 1); later rounds
    # rotate the order so that no implementation always runs right after the same one.
    ord <- (seq_len(n) + round - 2L) %% n + 1L
    res <- bench::mark(exprs = unname(exprs[ord]), env = env,
                       iterations = plan[["iterations"]],
                       check = if (first && check && n > 1) checker$fun else FALSE,
                       memory = first && capabilities("profmem"), filter_gc = FALSE)
    for (k in seq_len(n)) {
      label <- labels[ord[k]]
      times[[label]] <- c(times[[label]], as.numeric(res$time[[k]]))
      if (first) mem[[label]] <- as.numeric(res$mem_alloc[[k]])
    }
  }
  verdict <- checker$verdict()
  data.frame(impl = labels, median = vapply(times, median, 0), mem_alloc = unname(mem),
             runs = lengths(times), check = if (check) c("reference", verdict[labels[-1]])
                                            else rep("not re-checked", n),
             row.names = NULL, stringsAsFactors = FALSE)
}

data_env <- function(family, size) {
  env <- if (family == "series") make_series(size) else make_field(size)
  parent.env(env) <- globalenv()   # where the peer functions live
  env
}

# Rows of the result grid for one timed case.
grid_rows <- function(entry, family, size, rows) {
  cbind(entry = entry, size = size, dims = dims_label(family, size), rows,
        stringsAsFactors = FALSE)
}

# Times one entry point at one size. An error (say, an entry point that is being reworked)
# drops that case from the report instead of ending the whole run.
run_case <- function(cs, size) {
  t0 <- proc.time()[["elapsed"]]
  rows <- tryCatch(time_exprs(cs$exprs, data_env(cs$family, size), PLAN[[cs$family]][[size]],
                              cs$canon),
                   error = function(e) {
                     message("  ", cs$entry, " ", size, " FAILED: ", conditionMessage(e))
                     NULL
                   })
  if (is.null(rows)) return(NULL)
  message(sprintf("  %-40s %-7s %6.1fs", cs$entry, size, proc.time()[["elapsed"]] - t0))
  rows$ratio <- rows$median / rows$median[[1]]
  grid_rows(cs$entry, cs$family, size, rows)
}

# Multi-threaded rows: run in a separate copy of this script (ROLE "multithread") whose
# OpenBLAS was loaded with all cores; it times only the peers, Zelk's median comes from here.
multithread_rows <- function(grid) {
  libdir <- openblas_libdir()
  if (!("large" %in% SIZES) || is.null(libdir) || !using_openblas()) return(NULL)
  out <- tempfile(fileext = ".rds")
  on.exit(unlink(out))
  message(sprintf("Multi-threaded OpenBLAS (%d threads), large size", MT_THREADS))
  status <- system2(rscript(), shQuote(SCRIPT),
                    env = c(openblas_env(libdir, MT_THREADS), "ZELK_BENCH_REEXECED=1",
                            "ZELK_BENCH_ROLE=multithread",
                            paste0("ZELK_BENCH_MT_OUT=", shQuote(out))))
  if (status != 0 || !file.exists(out)) {
    message("multi-threaded run failed; its rows are left out")
    return(NULL)
  }
  rows <- readRDS(out)
  zelk <- grid[grid$impl == "Zelk" & grid$size == "large", c("entry", "median")]
  rows$ratio <- rows$median / zelk$median[match(rows$entry, zelk$entry)]
  rows
}

# Body of the ROLE "multithread" copy.
run_multithread_role <- function() {
  threads <- Sys.getenv("OPENBLAS_NUM_THREADS", "?")
  rows <- lapply(MULTITHREAD_ROUTES, function(route) {
    cs <- Filter(function(cs) cs$entry == route$entry, CASES)[[1]]
    r <- time_exprs(cs$exprs[route$peer], data_env("field", "large"), PLAN$field$large,
                    cs$canon, check = FALSE)
    r$impl <- paste0(r$impl, " [", threads, " threads]")
    r$check <- "same code as 1-thread row"
    grid_rows(cs$entry, "field", "large", r)
  })
  saveRDS(do.call(rbind, rows), Sys.getenv("ZELK_BENCH_MT_OUT"))
}

# ---------------------------------------------------------------------------------------------
# Zelk with threads: each field entry point with one thread and with ZELK_THREADS threads, in
# the same interleaved rounds; the results must be identical() (the same bits).

THREAD_CASES <- list(
  list(entry = "predRsquaredSum (unitVariance = TRUE)",
       call = quote(.Call("Zelk_predRsquaredSum", P, R, TRUE, PACKAGE = "Zelk"))),
  list(entry = "predRsquaredSum (unitVariance = FALSE)",
       call = quote(.Call("Zelk_predRsquaredSum", P, R, FALSE, PACKAGE = "Zelk"))),
  list(entry = "iodaSumC", call = quote(.Call("Zelk_iodaSumC", P, R, PACKAGE = "Zelk"))),
  # No ceiling for respLmParam: its work past the fits is R's thread's alone, and 15 forked
  # copies of a call that builds a list per response row each write their own copy of R's heap
  # (4.6 GB apiece at the one-row shape, more than this machine has).
  list(entry = "respLmParam", ceiling = FALSE,
       call = quote(.Call("Zelk_respLmParam", P, R, predRow, PACKAGE = "Zelk"))))

make_thread_field <- function(shape) {
  set.seed(3000 + match(shape, names(THREAD_DIMS)))
  d <- THREAD_DIMS[[shape]]
  env <- list2env(list(P = matrix(rnorm(d[["np"]] * d[["m"]]), d[["np"]]),
                       R = matrix(rnorm(d[["nr"]] * d[["m"]]), d[["nr"]]), predRow = 0L))
  parent.env(env) <- globalenv()
  env
}

with_zelk_threads <- function(n, call) {
  bquote({
    old <- options(Zelk.threads = .(n))
    on.exit(options(old))
    .(call)
  })
}

thread_rows <- function() {
  do.call(rbind, lapply(THREAD_SHAPES, function(shape) {
    env <- make_thread_field(shape)
    d <- THREAD_DIMS[[shape]]
    dims <- sprintf("%d x %s x %d", d[["np"]],
                    format(d[["nr"]], big.mark = ",", scientific = FALSE), d[["m"]])
    do.call(rbind, lapply(THREAD_CASES, function(cs) {
      one <- with_zelk_threads(1L, cs$call)
      many <- with_zelk_threads(ZELK_THREADS, cs$call)
      same <- identical(eval(one, env), eval(many, env))
      t0 <- proc.time()[["elapsed"]]
      r <- time_exprs(setNames(list(one, many), c("1 thread", sprintf("%d threads", ZELK_THREADS))),
                      env, c(rounds = 5, iterations = 3), identity_canon, check = FALSE)
      # The ceiling of processes on private copies (the one a threaded call is held to), and
      # on the pages they share with this process; measured right after the call's own rounds.
      no_ceiling <- shape == "small" || isFALSE(cs$ceiling)
      ceiling <- if (no_ceiling) NA_real_ else {
        same_call_ceiling(cs$call, env, ZELK_THREADS, r$median[[1]], private = TRUE)
      }
      shared <- if (no_ceiling) NA_real_ else {
        same_call_ceiling(cs$call, env, ZELK_THREADS, r$median[[1]], private = FALSE)
      }
      load <- tryCatch(strsplit(readLines("/proc/loadavg", warn = FALSE), " ")[[1]][[1]],
                       error = function(e) NA_character_)
      rate <- if (no_ceiling) NA_real_ else attr(ceiling, "rate")
      message(sprintf(paste("  %-40s %-7s %6.1fs  speed-up %.2fx, share of ceiling %.2f,",
                            "of the processes' summed rate %.2f (load %s)"),
                      cs$entry, shape, proc.time()[["elapsed"]] - t0,
                      r$median[[1]] / r$median[[2]], r$median[[1]] / r$median[[2]] / ceiling,
                      r$median[[1]] / r$median[[2]] / rate, load))
      data.frame(entry = cs$entry, shape = shape, dims = dims, one = r$median[[1]],
                 many = r$median[[2]], speedup = r$median[[1]] / r$median[[2]],
                 ceiling = as.numeric(ceiling), rate = rate, shared = as.numeric(shared),
                 load = load, identical = same, stringsAsFactors = FALSE)
    }))
  }))
}

thread_section <- function(rows, ceilings = NULL) {
  if (is.null(rows)) return(character())
  shown <- data.frame(`entry point` = rows$entry, shape = paste0(rows$shape, " ", rows$dims),
                      `1 thread` = fmt_time(rows$one),
                      threads = fmt_time(rows$many), `speed-up` = fmt_ratio(rows$speedup),
                      ceiling = fmt_ratio(rows$ceiling),
                      `share of ceiling` = ifelse(is.na(rows$ceiling), "",
                                                  sprintf("%.2f", rows$speedup / rows$ceiling)),
                      `summed rate` = fmt_ratio(rows$rate),
                      `share of rate` = ifelse(is.na(rows$rate), "",
                                             sprintf("%.2f", rows$speedup / rows$rate)),
                      `shared-pages ceiling` = fmt_ratio(rows$shared),
                      `share of shared` = ifelse(is.na(rows$shared), "",
                                             sprintf("%.2f", rows$speedup / rows$shared)),
                      load = ifelse(is.na(rows$ceiling), "", rows$load),
                      `identical()` = ifelse(rows$identical, "yes", "NO"), check.names = FALSE)
  names(shown)[4] <- sprintf("%d threads", ZELK_THREADS)
  c("## Zelk with threads", "",
    sprintf(paste("Each field entry point with `options(Zelk.threads = 1)` and with %d threads",
                  "(speed-up = 1-thread median / %d-thread median), timed in the same",
                  "interleaved rounds on this machine; the results of the two are identical().",
                  "Ceiling: the same call on one thread in %d processes at once, each on its",
                  "own private copy of the field (bench/thread-ceiling.R), %d x its time alone",
                  "/ their median time, measured right after the call's own rounds: what the",
                  "call would gain if its threads were as independent as processes. Summed",
                  "rate: the same processes' rates added up, (time alone) x sum(1 / each",
                  "one's time), the most threads sharing the call's work could reach on cores",
                  "that run unevenly (the median process above is a fast one). The",
                  "shared-pages ceiling is the same with the processes reading the field on",
                  "the pages they share with the benchmark's process. Load: the 1-minute load",
                  "average when the row was done (the machine may be shared: read a row's",
                  "share against its load)."),
            ZELK_THREADS, ZELK_THREADS, ZELK_THREADS, ZELK_THREADS),
    "", md_table(shown), "", ceiling_table(ceilings))
}

# What this machine allows: two plain C loops (bench/ceiling.c) that have no reason to scale
# badly, timed with 1 and ZELK_THREADS threads in this run, so Zelk's speed-ups can be read
# against the best that threads reach here.

# Compiles bench/ceiling.c into a temporary folder and loads it; NULL (with a message) when it
# does not compile.
load_ceiling <- function() {
  src <- file.path(BENCH_DIR, "ceiling.c")
  if (!file.exists(src)) stop(src, " is missing")
  dir <- tempfile("ceiling")
  dir.create(dir)
  file.copy(src, dir)
  old <- setwd(dir)
  on.exit(setwd(old))
  # -ffp-contract=off keeps the multiply and the add two instructions, as in Zelk's kernels.
  log <- suppressWarnings(system2(
    file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "ceiling.c"), stdout = TRUE, stderr = TRUE,
    env = c(paste0("PKG_CFLAGS=", shQuote("-ffp-contract=off -pthread")), "PKG_LIBS=-pthread")))
  so <- file.path(dir, paste0("ceiling", .Platform$dynlib.ext))
  if (!is.null(attr(log, "status")) || !file.exists(so)) {
    message("  machine ceiling skipped: bench/ceiling.c did not compile\n",
            paste0("    ", tail(log, 5), collapse = "\n"))
    return(NULL)
  }
  dyn.load(so)
}

CEILING_BYTES <- 8e8   # the array that the memory loop reads (100 million doubles)

# Best of 5 per thread count: the ceiling is what the machine can do, not what it usually does.
# The two counts alternate so that drift in load hits both.
time_ceilings <- function(dll) {
  entry <- getNativeSymbolInfo("ceiling_times", dll)
  time <- function(n, what) .Call(entry, as.integer(n), what)
  on.exit(time(1L, "free"))
  do.call(rbind, lapply(c("compute", "memory"), function(what) {
    time(1L, what)   # for the memory loop this also fills the array, outside the clock
    one <- many <- numeric()
    for (round in 1:5) {
      if (round %% 2 == 1) {
        one <- c(one, time(1L, what))
        many <- c(many, time(ZELK_THREADS, what))
      } else {
        many <- c(many, time(ZELK_THREADS, what))
        one <- c(one, time(1L, what))
      }
    }
    # Every compute thread does the whole work; the memory threads share one array.
    speedup <- min(one) / min(many) * if (what == "compute") ZELK_THREADS else 1
    message(sprintf("  machine ceiling, %-7s %6.3fs / %6.3fs -> %.2fx", what, min(one),
                    min(many), speedup))
    data.frame(what = what, one = min(one), many = min(many), speedup = speedup)
  }))
}

# NULL, with a message, when the loops cannot be built or run: the bench must not end over
# rows that are only context.
ceiling_rows <- function() {
  skip <- function(e) {
    message("  machine ceiling skipped: ", conditionMessage(e))
    NULL
  }
  dll <- tryCatch(load_ceiling(), error = skip)
  if (is.null(dll)) return(NULL)
  on.exit(dyn.unload(dll[["path"]]))
  tryCatch(time_ceilings(dll), error = skip)
}

ceiling_table <- function(ceilings) {
  if (is.null(ceilings)) return(character())
  memory <- ceilings$what == "memory"
  fmt <- function(s) {
    ifelse(memory, sprintf("%s (%.0f GB/s)", fmt_time(s), CEILING_BYTES / s / 1e9), fmt_time(s))
  }
  shown <- data.frame(
    workload = ifelse(memory, "memory: threads share the sum of one 800 MB array",
                      "compute: 12 multiply-add chains in registers, the same on every thread"),
    `1 thread` = fmt(ceilings$one), threads = fmt(ceilings$many),
    `speed-up` = fmt_ratio(ceilings$speedup), check.names = FALSE)
  names(shown)[3] <- sprintf("%d threads", ZELK_THREADS)
  c("### What this machine allows", "",
    sprintf(paste("Two plain C loops (bench/ceiling.c), timed in this run, best of 5 at each",
                  "thread count; compute speed-up = %d x 1-thread time / %d-thread time, memory",
                  "speed-up = 1-thread time / %d-thread time."),
            ZELK_THREADS, ZELK_THREADS, ZELK_THREADS),
    sprintf(paste("They bound the speed-ups above. Compute-bound kernels (the large shape)",
                  "cannot go much past the compute ceiling. The one-row shape reads at least",
                  "800 MB of response rows, so a kernel there gains at most the %d-thread",
                  "bandwidth below over its own 1-thread bandwidth (800 MB / its 1-thread",
                  "time): the memory ceiling, scaled by how far one thread of the kernel is",
                  "from saturating memory."), ZELK_THREADS),
    "", md_table(shown), "")
}

# ---------------------------------------------------------------------------------------------
# Report

machine_header <- function() {
  cpu <- grep("^model name", readLines("/proc/cpuinfo", warn = FALSE), value = TRUE)
  cpu <- if (length(cpu)) trimws(sub("^[^:]*:", "", cpu[[1]])) else "unknown CPU"
  threads <- Sys.getenv("OPENBLAS_NUM_THREADS")
  blas <- blas_name()
  if (using_openblas() && nzchar(threads)) {
    blas <- sprintf("%s (OPENBLAS_NUM_THREADS=%s)", blas, threads)
  }
  commit <- if (isTRUE(nzchar(COMMIT_AT_START))) sprintf(" (repo at %s when the run started)",
                                                          COMMIT_AT_START) else ""
  c(sprintf("Machine: %s, %d cores (load average %s at start); %s; BLAS: %s; %s", cpu, CORES,
            LOAD_AT_START, R.version.string, blas, format(Sys.time(), "%Y-%m-%d %H:%M %Z")),
    "",
    sprintf("Zelk %s%s", as.character(utils::packageVersion("Zelk")), commit))
}

sizes_line <- function() {
  series <- sprintf("%s n = %s", names(SERIES_N),
                    format(SERIES_N, big.mark = ",", scientific = FALSE, trim = TRUE))
  field <- sprintf("%s %s", names(FIELD_DIMS),
                   vapply(names(FIELD_DIMS), dims_label, "", family = "field"))
  paste0("Sizes: series kernels on one series of n values (", paste(series, collapse = ", "),
         "); field kernels on P rows x R rows x columns (", paste(field, collapse = ", "), ").")
}

fmt_time <- function(s) trimws(format(bench::as_bench_time(s)))
fmt_bytes <- function(b) ifelse(is.na(b), "n/a", trimws(format(bench::as_bench_bytes(b))))
fmt_ratio <- function(r) ifelse(is.na(r), "", sprintf("%.3gx", r))

md_table <- function(df) {
  line <- function(v) paste0("| ", paste(v, collapse = " | "), " |")
  # Cells as plain strings: as.matrix() on a data frame would pad numbers to a common width.
  cells <- matrix(unlist(lapply(df, as.character)), nrow = nrow(df))
  c(line(names(df)), line(rep("---", ncol(df))), apply(cells, 1, line))
}

# One line per (entry point, peer), one column per size: peer median / Zelk median.
ratio_matrix <- function(grid) {
  peers <- unique(grid[grid$impl != "Zelk", c("entry", "impl")])
  cols <- lapply(SIZES, function(s) {
    sub <- grid[grid$size == s, ]
    fmt_ratio(sub$ratio[match(paste(peers$entry, peers$impl), paste(sub$entry, sub$impl))])
  })
  names(cols) <- SIZES
  data.frame(`entry point` = peers$entry, peer = peers$impl, cols, check.names = FALSE)
}

# How to read the tables (markdown joins the lines into one paragraph).
notes_paragraph <- function() {
  c("Ratio = peer median / Zelk median (above 1: Zelk is faster). Medians are over all runs,",
    "garbage collections included; every implementation of a case ran in the same",
    "interleaved rounds. `mem_alloc` counts R-heap allocations of one run (bench::mark);",
    "memory that Zelk's C++ code takes from the C++ heap is not seen there. Peers run under",
    "the BLAS above with one thread unless the row says otherwise; Zelk is single-threaded",
    "(its default) except in the section on threads.",
    "Nothing is scaled: every row is timed on the full problem. `check` compares each peer's",
    "result with Zelk's (all.equal, tolerance 1e-7). The peers' code is in bench/run.R.",
    "Rows marked `[N threads]` rerun a BLAS route at the large size with OpenBLAS on N",
    "threads: only the BLAS call is parallel there; the route's centring, scaling, squaring",
    "and rowSums stay single-threaded R code.")
}

write_markdown <- function(grid, path, elapsed, threads = NULL, ceilings = NULL) {
  body <- c("# Zelk benchmark", "", machine_header(), "", sizes_line(), "",
            notes_paragraph(),
            "", sprintf("Whole run: %.1f minutes.", elapsed / 60), "",
            "## Ratios", "", md_table(ratio_matrix(grid)), "", thread_section(threads, ceilings))
  for (e in unique(grid$entry)) {
    sub <- grid[grid$entry == e, ]
    shown <- data.frame(size = sub$size, dims = sub$dims, implementation = sub$impl,
                        median = fmt_time(sub$median), mem_alloc = fmt_bytes(sub$mem_alloc),
                        ratio = fmt_ratio(sub$ratio), runs = sub$runs, check = sub$check,
                        check.names = FALSE)
    body <- c(body, paste0("## Zelk_", e), "", md_table(shown), "")
  }
  writeLines(body, path)
}

# Log-scale dot chart: one line per (entry point, peer), one coloured point per size.
write_plot <- function(grid, path) {
  peers <- unique(grid[grid$impl != "Zelk", c("entry", "impl")])
  k <- nrow(peers)
  short_entry <- sub(" \\(unitVariance = (TRUE|FALSE)\\)", " (\\1)", peers$entry)
  labels <- paste0(short_entry, ": ", peers$impl)
  colours <- c(small = "#1b9e77", medium = "#d95f02", large = "#7570b3")[SIZES]
  png(path, width = 1400, height = 200 + 34 * k, res = 110)
  on.exit(dev.off())
  # Left margin just wide enough for the longest label (strwidth needs an open device).
  label_lines <- max(strwidth(labels, "inches", cex = 0.8)) / par("csi") + 1.5
  par(mar = c(4.5, label_lines, 4.5, 1.5))
  ratios <- grid$ratio[grid$impl != "Zelk"]
  xlim <- range(c(ratios, 1), na.rm = TRUE) * c(0.7, 1.4)
  plot(NA, xlim = xlim, ylim = c(0.5, k + 0.5), log = "x", yaxt = "n", xaxt = "n",
       xlab = "peer median / Zelk median (log scale; right of 1 = Zelk faster)", ylab = "")
  title("Zelk vs R peers: time ratio per case", line = 2.8)
  ticks <- 10^seq(floor(log10(xlim[1])), ceiling(log10(xlim[2])))
  ticks <- sort(unique(c(ticks, 2 * ticks, 5 * ticks)))
  ticks <- ticks[ticks >= xlim[1] & ticks <= xlim[2]]
  axis(1, at = ticks, labels = format(ticks, scientific = FALSE, drop0trailing = TRUE))
  abline(v = ticks, col = "grey90")
  abline(v = 1, col = "grey40", lty = 2)
  y <- rev(seq_len(k))
  axis(2, at = y, labels = labels, las = 1, cex.axis = 0.8)
  # Separate entry points with a line.
  breaks <- which(head(peers$entry, -1) != tail(peers$entry, -1))
  abline(h = y[breaks] - 0.5, col = "grey70")
  for (s in names(colours)) {
    sub <- grid[grid$size == s & grid$impl != "Zelk", ]
    at <- match(paste(sub$entry, sub$impl), paste(peers$entry, peers$impl))
    points(sub$ratio, y[at], pch = 19, col = colours[[s]], cex = 1.3)
  }
  # Legend in the top margin, so it never hides a point.
  legend("bottom", inset = c(0, 1), xpd = TRUE, horiz = TRUE, bty = "n",
         legend = names(colours), col = colours, pch = 19, title = NULL, cex = 0.9)
}

# ---------------------------------------------------------------------------------------------
# Main

main <- function() {
  maybe_reexec_under_openblas()
  suppressPackageStartupMessages(
    tryCatch(loadNamespace("Zelk"), error = function(e)
      stop("package Zelk not found: install it into a library and put that on R_LIBS")))
  if (ROLE == "multithread") return(run_multithread_role())
  if (length(SIZES) == 0) stop("ZELK_BENCH_SIZES names none of small, medium, large")
  message("BLAS: ", blas_in_use(), "; sizes: ", paste(SIZES, collapse = ", "))
  t0 <- proc.time()[["elapsed"]]
  if (ONLY == "threads") {
    message(sprintf("Zelk with 1 and %d threads", ZELK_THREADS))
    rows <- thread_rows()
    ceilings <- ceiling_rows()
    writeLines(c("# Zelk benchmark: threads only", "", machine_header(), "",
                 thread_section(rows, ceilings)), paste0(OUT_PREFIX, ".md"))
    message("Done: ", OUT_PREFIX, ".md")
    return(invisible())
  }
  grid <- do.call(rbind, lapply(SIZES, function(size) {
    do.call(rbind, lapply(CASES, run_case, size = size))
  }))
  if (is.null(grid)) stop("every case failed")
  grid <- rbind(grid, multithread_rows(grid))
  message(sprintf("Zelk with 1 and %d threads", ZELK_THREADS))
  threads <- thread_rows()
  ceilings <- ceiling_rows()
  # Order rows by entry point (as in CASES), then size, keeping implementation order.
  grid <- grid[order(match(grid$entry, vapply(CASES, `[[`, "", "entry")),
                     match(grid$size, SIZES), seq_len(nrow(grid))), ]
  elapsed <- proc.time()[["elapsed"]] - t0
  write_markdown(grid, paste0(OUT_PREFIX, ".md"), elapsed, threads, ceilings)
  write_plot(grid, paste0(OUT_PREFIX, ".png"))
  message(sprintf("Done in %.1f min: %s.md, %s.png", elapsed / 60, OUT_PREFIX, OUT_PREFIX))
}

source(file.path(BENCH_DIR, "thread-ceiling.R"))  # the same call in as many processes as threads
source(file.path(BENCH_DIR, "field-scan.R"))  # fields scanned block by block (ZELK_BENCH_ONLY=scan)
source(file.path(BENCH_DIR, "field-analysis.R"))  # the field analysis functions (ZELK_BENCH_ONLY=analysis)
source(file.path(BENCH_DIR, "field-test.R"))   # the fieldTest section, which wraps main()
source(file.path(BENCH_DIR, "centred.R"))   # centred vs exact arithmetic (ZELK_BENCH_ONLY=centred)
source(file.path(BENCH_DIR, "ncdf-map.R"))  # the map from a netCDF file vs CDO (ZELK_BENCH_ONLY=ncdf)
source(file.path(BENCH_DIR, "field-test-calibration.R"))  # fieldTest under a true null (ZELK_BENCH_ONLY=calibration)
main()
