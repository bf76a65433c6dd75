# The accuracy tables of tools/centred-order.md: the centred order (the plain-R oracle of
# tests/testthat/helper-oracle-centred.R), cor() and lm(), and the field functions of the Zelk
# installed where R finds it, each against the 256-bit reference (Rmpfr), on the offset cases of
# issue 28 and on every data set of `datasets` that holds series. Not a test: it reads the
# installed package's values as they are today, for the "before" figures.
#
#   Rscript tools/centred-accuracy.R [library]     (from the repository root; a few minutes)
#
# Writes the tables as markdown to standard output.
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages(library(Zelk))
for (f in c("helper-oracle-centred.R", "helper-reference-mpfr.R", "helper-cases-centred.R")) {
  sys.source(file.path("tests", "testthat", f), envir = globalenv())
}

fmt <- function(v) ifelse(is.na(v), "NA", ifelse(v == 0, "0", sprintf("%.1e", v)))

# The worst relative error over the pairs whose exact value is not 0, and how many are 0.
worst <- function(approx, exact) {
  e <- relative_error(approx, exact)
  zero <- which(Rmpfr::asNumeric(exact) == 0)
  e[zero] <- NA
  if (all(is.na(e))) NA_real_ else max(e, na.rm = TRUE)
}
middle <- function(approx, exact) stats::median(relative_error(approx, exact), na.rm = TRUE)

# Zelk today, quietly (its warnings and errors are part of the "before").
today <- function(expr) tryCatch(suppressWarnings(expr), error = function(e) NULL)

cat("## Offset cases: r\n\n")
cat("| case | pairs | NA pairs (centred / cor() / Zelk today) |",
    "centred worst | cor() worst | Zelk today worst | centred median | Zelk today median |\n")
cat("|---|---|---|---|---|---|---|---|\n")
for (case in centred_offset_cases()) {
  ref <- reference_field(case$pred, case$resp)
  oracle <- centred_cor(case$pred, case$resp)
  base <- suppressWarnings(stats::cor(t(case$pred), t(case$resp)))
  zelk <- today(unname(fieldCor(case$pred, case$resp)))
  zelk_na <- if (is.null(zelk)) "error" else sum(!is.finite(zelk) | abs(zelk) > 1)
  cat(sprintf("| %s | %d | %d / %d / %s | %s | %s | %s | %s | %s |\n", case$name, length(oracle),
              sum(is.na(oracle)), sum(is.na(base)), zelk_na,
              fmt(worst(oracle, ref$r)), fmt(worst(base, ref$r)),
              fmt(if (is.null(zelk)) NA else worst(zelk, ref$r)),
              fmt(middle(oracle, ref$r)), fmt(if (is.null(zelk)) NA else middle(zelk, ref$r))))
}

cat("\n## Offset cases: the regression of every response row on each predictor row\n\n")
cat("| case | quantity | centred worst | lm() worst | Zelk today worst |\n|---|---|---|---|---|\n")
for (case in centred_offset_cases()) {
  ref <- reference_field(case$pred, case$resp)
  np <- nrow(case$pred)
  got <- list()
  for (q in c("slope", "intercept", "t", "sigma")) got[[q]] <- list(o = NULL, l = NULL, z = NULL)
  for (j in seq_len(nrow(case$resp))) {
    for (i in seq_len(np)) {
      fit <- centred_pair_fit(case$pred[i, ], case$resp[j, ])
      lmv <- if (is.na(fit$r)) c(intercept = NA, slope = NA, sigma = NA, t = NA) else centred_lm_values(case$pred[i, ], case$resp[j, ])
      for (q in names(got)) {
        got[[q]]$o <- c(got[[q]]$o, fit[[q]])
        got[[q]]$l <- c(got[[q]]$l, unname(lmv[q]))
      }
    }
  }
  # Zelk today, in the same order (predictor row fastest); sigma it does not give.
  zl <- lapply(seq_len(np), function(i) today(fieldLm(case$pred, case$resp, i)))
  for (q in names(got)) {
    z <- if (q == "sigma" || any(vapply(zl, is.null, TRUE))) NULL else
      as.vector(t(sapply(zl, function(f) f[[q]])))
    cat(sprintf("| %s | %s | %s | %s | %s |\n", case$name, q, fmt(worst(got[[q]]$o, ref[[q]])),
                fmt(worst(got[[q]]$l, ref[[q]])),
                if (is.null(z)) "-" else fmt(worst(z, ref[[q]]))))
  }
}

cat("\n## Offset cases: the scores (na.rm = TRUE's sum, against the exact sum of exact terms)\n\n")
cat("| case | score | centred worst | Zelk today worst | Zelk today's values |\n|---|---|---|---|---|\n")
for (case in centred_offset_cases()) {
  for (score in c("r2", "r2var")) {
    exact <- reference_scores(reference_field(case$pred, case$resp), nrow(case$pred), score)
    oracle <- centred_scores(case$pred, case$resp, score, na.rm = TRUE)
    zelk <- today(unname(fieldScores(case$pred, case$resp, score)))
    cat(sprintf("| %s | %s | %s | %s | %s |\n", case$name, score, fmt(worst(oracle, exact)),
                fmt(if (is.null(zelk)) NA else worst(zelk, exact)),
                paste(signif(zelk, 4), collapse = ", ")))
  }
}

cat("\n## Data sets: worst relative error per data set\n\n")
cat("r: centred / cor() / Zelk today; slope, intercept, t: centred / lm() / Zelk today",
    "(series j on series i, i < j, over the observations the pair shares).\n\n")
cat("| data set | obs | series | pairs | r | slope | intercept | t |\n|---|---|---|---|---|---|---|---|\n")
totals <- list()
for (d in centred_datasets()) {
  rows <- d$rows
  use <- "pairwise.complete.obs"
  ref <- reference_pairs(rows, rows, d$pairs, use)
  np <- nrow(d$pairs)
  o <- list(r = numeric(np), slope = numeric(np), intercept = numeric(np), t = numeric(np))
  b <- o
  for (q in seq_len(np)) {
    x <- rows[d$pairs[q, 1], ]
    y <- rows[d$pairs[q, 2], ]
    fit <- centred_pair_fit(x, y, use)
    for (k in names(o)) o[[k]][q] <- fit[[k]]
    ok <- !is.na(x) & !is.na(y)
    b$r[q] <- suppressWarnings(stats::cor(x[ok], y[ok]))
    lmv <- if (is.na(fit$r)) c(intercept = NA, slope = NA, sigma = NA, t = NA) else centred_lm_values(x[ok], y[ok])
    b$slope[q] <- lmv[["slope"]]; b$intercept[q] <- lmv[["intercept"]]; b$t[q] <- lmv[["t"]]
  }
  zc <- today(fieldCor(rows, rows, use = use))
  z <- list(r = if (is.null(zc)) rep(NA_real_, np) else zc[d$pairs])
  for (k in c("slope", "intercept", "t")) z[[k]] <- numeric(np)
  for (i in unique(d$pairs[, 1])) {
    fl <- today(fieldLm(rows, rows, i, use = use))
    at <- which(d$pairs[, 1] == i)
    for (k in c("slope", "intercept", "t")) {
      z[[k]][at] <- if (is.null(fl)) NA else fl[[k]][d$pairs[at, 2]]
    }
  }
  n <- max(rowSums(!is.na(rows[d$pairs[, 1], , drop = FALSE]) & !is.na(rows[d$pairs[, 2], , drop = FALSE])))
  cell <- function(k) {
    w <- c(worst(o[[k]], ref[[k]]), worst(b[[k]], ref[[k]]), worst(z[[k]], ref[[k]]))
    unit <- ref[[paste0("unit_", k)]]
    top <- function(v) { e <- natural_error(v, ref[[k]], unit); if (all(is.na(e))) 0 else max(e, na.rm = TRUE) }
    totals[[k]] <<- rbind(totals[[k]], c(w, top(o[[k]]), top(b[[k]]), top(z[[k]]), n * 2^-53))
    paste(fmt(w), collapse = " / ")
  }
  cat(sprintf("| %s | %d | %d | %d | %s | %s | %s | %s |\n", d$name, ncol(rows), nrow(rows), np,
              cell("r"), cell("slope"), cell("intercept"), cell("t")))
}
cat("\n## Data sets: how often the centred order is at least as close\n\n")
cat("Relative error: how many data sets have the centred order's worst at or below cor()'s",
    "(r) or lm()'s (the others), and at or below Zelk today's; natural unit (see",
    "natural_error): how many are within n * 2^-53 of cor()/lm(), the test's criterion, and",
    "how many of Zelk today's are.\n\n")
cat("| quantity | data sets | centred <= cor()/lm() | centred <= Zelk today |",
    "worst centred | worst cor()/lm() | worst Zelk today | natural: centred within n 2^-53 |",
    "natural: Zelk today within n 2^-53 |\n")
cat("|---|---|---|---|---|---|---|---|---|\n")
for (k in names(totals)) {
  w <- totals[[k]]
  w[is.na(w)] <- 0
  cat(sprintf("| %s | %d | %d | %d | %s | %s | %s | %d | %d |\n", k, nrow(w),
              sum(w[, 1] <= w[, 2]), sum(w[, 1] <= w[, 3]), fmt(max(w[, 1])), fmt(max(w[, 2])),
              fmt(max(w[, 3])), sum(w[, 4] <= w[, 5] + w[, 7]), sum(w[, 6] <= w[, 5] + w[, 7])))
}
cat("\nLeft out of `datasets`:", paste(sprintf("%s (%s)", names(centred_datasets_left_out()),
                                                centred_datasets_left_out()), collapse = ", "), "\n")
