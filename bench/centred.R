# Benchmark of the centred arithmetic of the field analysis (the analysis entry points with
# centred = TRUE) against the exact kernels' raw arithmetic on the same field, at the large
# field (500 x 20,000 x 500), on 1 thread and on ZELK_BENCH_THREADS: sourced by bench/run.R,
# whose main() it extends; `ZELK_BENCH_ONLY=centred` runs this section alone. Writes <out>.md,
# <out> defaulting to bench/results-centred.
#
#   centred vs exact   r2, r2var and the correlation field, each entry with centred = TRUE and
#                      FALSE in the same interleaved rounds (the budget: at most 1.3x)
#   pairwise, 1% NA    centred r2 and r2var under "pairwise.complete.obs" on the field with 1% of
#                      its cells NA against the same call on the field with none (the budget:
#                      within 6x)
#   the face          fieldScores() and fieldCor() themselves (their checks, the count of
#                      their warnings' rows, the names) against the same exact rows
# The entries are called directly, with centred = TRUE (the face's) and FALSE (the exact
# kernels').

CENTRED_DIMS <- c(np = 500, nr = 20000, m = 500)

centred_field_env <- function() {
  set.seed(4000)
  d <- CENTRED_DIMS
  P <- matrix(runif(d[["np"]] * d[["m"]], 280, 290), d[["np"]])
  R <- matrix(runif(d[["nr"]] * d[["m"]], 280, 290), d[["nr"]])
  Pm <- P
  Rm <- R
  Pm[sample(length(P), length(P) / 100)] <- NA
  Rm[sample(length(R), length(R) / 100)] <- NA
  env <- list2env(list(P = P, R = R, Pm = Pm, Rm = Rm))
  parent.env(env) <- globalenv()
  env
}

centred_scores_call <- function(p, r, score, shared, centred) {
  bquote(.Call("Zelk_fieldScoresC", .(as.name(p)), .(as.name(r)), Zelk:::score_code(.(score)),
               .(shared), NULL, NULL, Zelk:::library_settings(progress = FALSE), .(centred),
               FALSE, FALSE, PACKAGE = "Zelk"))
}

centred_cor_call <- function(p, r, shared, centred) {
  bquote(.Call("Zelk_fieldCorC", .(as.name(p)), .(as.name(r)), .(shared),
               Zelk:::library_settings(progress = FALSE), .(centred), FALSE,
               PACKAGE = "Zelk"))
}

# The calls of one table timed in the same interleaved rounds under `threads`, each row's ratio
# against the row named by `against` (same length as the rows).
centred_table <- function(exprs, env, threads, against) {
  old <- options(Zelk.threads = threads)
  on.exit(options(old), add = TRUE)
  r <- time_exprs(exprs, env, c(rounds = 5, iterations = 1), identity_canon, check = FALSE)
  r$ratio <- r$median / r$median[match(against, r$impl)]
  r$threads <- threads
  r
}

centred_main <- function() {
  env <- centred_field_env()
  load <- function() paste(trimws(system("uptime", intern = TRUE)), collapse = " ")
  rows <- list()
  loads <- character(0)
  for (threads in unique(c(1L, ZELK_THREADS))) {
    message(sprintf("Centred vs exact, 500 x 20,000 x 500, %d thread(s)", threads))
    loads <- c(loads, sprintf("before the %d-thread rows: %s", threads, load()))
    exprs <- list(
      `r2, exact` = centred_scores_call("P", "R", "r2", FALSE, FALSE),
      `r2, centred` = centred_scores_call("P", "R", "r2", FALSE, TRUE),
      `r2var, exact` = centred_scores_call("P", "R", "r2var", FALSE, FALSE),
      `r2var, centred` = centred_scores_call("P", "R", "r2var", FALSE, TRUE),
      `correlations, exact` = centred_cor_call("P", "R", FALSE, FALSE),
      `correlations, centred` = centred_cor_call("P", "R", FALSE, TRUE),
      `r2, fieldScores()` = quote(fieldScores(P, R)),
      `correlations, fieldCor()` = quote(fieldCor(P, R)))
    against <- sub("^(r2|correlations), (fieldScores|fieldCor)\\(\\)$", "\\1, exact", names(exprs))
    against <- sub("centred$", "exact", against)
    rows[[length(rows) + 1]] <- centred_table(exprs, env, threads, against)
    message(sprintf("Centred pairwise, 1%% NA vs none, %d thread(s)", threads))
    exprs <- list(
      `r2, pairwise, no NA` = centred_scores_call("P", "R", "r2", TRUE, TRUE),
      `r2, pairwise, 1% NA` = centred_scores_call("Pm", "Rm", "r2", TRUE, TRUE),
      `r2var, pairwise, no NA` = centred_scores_call("P", "R", "r2var", TRUE, TRUE),
      `r2var, pairwise, 1% NA` = centred_scores_call("Pm", "Rm", "r2var", TRUE, TRUE),
      `r2, exact pairwise, 1% NA` = centred_scores_call("Pm", "Rm", "r2", TRUE, FALSE),
      `r2var, exact pairwise, 1% NA` = centred_scores_call("Pm", "Rm", "r2var", TRUE, FALSE))
    against <- c("r2, pairwise, no NA", "r2, pairwise, no NA", "r2var, pairwise, no NA",
                 "r2var, pairwise, no NA", "r2, pairwise, no NA", "r2var, pairwise, no NA")
    rows[[length(rows) + 1]] <- centred_table(exprs, env, threads, against)
    loads <- c(loads, sprintf("after the %d-thread rows: %s", threads, load()))
  }
  out <- paste0(Sys.getenv("ZELK_BENCH_CENTRED_OUT", file.path(BENCH_DIR, "results-centred")),
                ".md")
  show <- function(r) {
    data.frame(threads = r$threads, call = r$impl, median = fmt_time(r$median),
               ratio = fmt_ratio(r$ratio), check.names = FALSE)
  }
  tables <- unlist(lapply(rows, function(r) c(md_table(show(r)), "")))
  writeLines(c("# Zelk benchmark: the centred arithmetic against the exact kernels", "",
               machine_header(), "",
               "500 predictor rows x 20,000 response rows x 500 observations, runif(280, 290)",
               "values; medians of 5 interleaved rounds. Ratio: centred / exact for the same",
               "entry and thread count; in the pairwise tables, / the centred call on the field",
               "without NA (the exact pairwise rows against it too).", "",
               paste0("Load: ", loads, "  "), "", tables), out)
  message("Done: ", out)
}

# run.R's main(), with this section after its own, or alone with ZELK_BENCH_ONLY=centred.
centred_grid_main <- main
main <- function() {
  if (ONLY == "centred") {
    suppressPackageStartupMessages(library(Zelk))
    return(centred_main())
  }
  centred_grid_main()
  if (ROLE == "main" && ONLY == "") centred_main()
}
