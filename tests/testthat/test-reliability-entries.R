# The table of entry points (helper-entries.R) names exactly the .Call entry points the library
# has: those its shared object exports, those its sources define (with as many arguments as
# each C function takes, since without a routine table R does not count them), and every one
# the package's R code calls. The gctorture cases, the fuzz and the Windows export check are
# made from the table, so an entry point left out of it would be checked by none of them.

entry_names <- function() unname(vapply(zelk_entry_points, `[[`, "", "name"))

# The package's sources, when the tests run from a source tree (not under R CMD check).
source_dir <- function() {
  src <- normalizePath(file.path(test_path(), "..", "..", "src"), mustWork = FALSE)
  if (dir.exists(file.path(src, "entry"))) src
}

# The entry points the sources define: their names and their numbers of arguments.
source_entry_points <- function(src) {
  files <- list.files(src, pattern = "\\.cpp$", recursive = TRUE, full.names = TRUE)
  text <- paste(unlist(lapply(files, readLines, warn = FALSE)), collapse = "\n")
  heads <- regmatches(text, gregexpr('extern\\s+"C"\\s+SEXP\\s+Zelk_\\w+\\s*\\([^)]*\\)', text))[[1]]
  names <- sub("^.*SEXP\\s+(Zelk_\\w+)\\s*\\(.*$", "\\1", heads)
  params <- sub("^[^(]*\\(([^)]*)\\)$", "\\1", heads)
  counts <- vapply(params, function(p) {
    p <- trimws(p)
    if (p == "" || p == "void") 0L else length(strsplit(p, ",")[[1]])
  }, 1L)
  stats::setNames(unname(counts), names)
}

# The names given to .Call in the bodies of the package's functions.
called_entry_points <- function() {
  ns <- asNamespace("Zelk")
  found <- character(0)
  # Parts of a call or defaults of formals may be the empty symbol, which cannot be bound.
  walk_list <- function(l) {
    for (k in seq_along(l)) {
      if (!(is.symbol(l[[k]]) && identical(as.character(l[[k]]), ""))) walk(l[[k]])
    }
  }
  walk <- function(x) {
    if (is.call(x)) {
      if (identical(x[[1]], quote(.Call)) && length(x) > 1 && is.character(x[[2]])) {
        found <<- c(found, x[[2]])
      }
      walk_list(as.list(x))
    } else if (is.function(x) && !is.primitive(x)) {
      walk(body(x))
      walk_list(formals(x))
    }
  }
  for (name in ls(ns, all.names = TRUE)) {
    obj <- get(name, envir = ns)
    if (is.function(obj)) walk(obj)
  }
  unique(found)
}

# ---- the table ----------------------------------------------------------------------------

test_that("entry table: every row has the columns every consumer reads", {
  names <- entry_names()
  expect_identical(anyDuplicated(names), 0L)
  expect_identical(names(zelk_entry_points), sub("^Zelk_", "", names))
  for (e in zelk_entry_points) {
    expect_true(e$family %in% c("exact", "analysis", "internal", "signals"), label = e$name)
    expect_true(isTRUE(e$rng) || isFALSE(e$rng), label = paste(e$name, "rng"))
    expect_true(is.character(e$args), label = paste(e$name, "args"))
    expect_identical(length(normal_args(e)), length(e$args), label = paste(e$name, "normal"))
    if (e$family == "exact") {
      expect_identical(length(e$kinds), length(e$args), label = paste(e$name, "kinds"))
    } else {
      expect_true(is.function(e$vary), label = paste(e$name, "vary"))
    }
  }
  expect_identical(unname(vapply(zelk_entries, `[[`, "", "kernel")),
                   c("corC", "lmC", "findudC", "iodaC", "predRsquaredSum", "respLmParam",
                     "iodaSumC"))
})

test_that("entry table: the library exports exactly the table's entry points", {
  dll <- getLoadedDLLs()[["Zelk"]][["path"]]
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm), "no nm on the path to read the shared object's symbols")
  symbols <- system2(nm, c("-D", "--defined-only", shQuote(dll)), stdout = TRUE)
  exported <- sub("^.* ", "", symbols[grepl(" [TtWi] Zelk_", symbols)])
  expect_setequal(exported, entry_names())
  for (name in entry_names()) {
    expect_true(is.loaded(name, PACKAGE = "Zelk"), label = name)
  }
})

test_that("entry table: the sources define exactly the table's entry points, argument for argument", {
  src <- source_dir()
  skip_if(is.null(src), "no source tree beside the tests")
  defined <- source_entry_points(src)
  expect_setequal(names(defined), entry_names())
  for (e in zelk_entry_points) {
    expect_identical(unname(defined[e$name]), length(e$args), label = paste(e$name, "arguments"))
  }
})

test_that("entry table: every entry point the package's R code calls is in the table", {
  called <- called_entry_points()
  expect_true(length(called) > 0)
  expect_identical(setdiff(called, entry_names()), character(0))
})
