# fieldFdr: which cells of a map of p-values are significant with the false discovery rate
# controlled (Benjamini and Hochberg 1995), at 2 alpha as Wilks (2016) advises for fields
# ("wilks"), or at alpha itself ("BH").
#
# The step-up rule over the m cells with a p-value (NA cells are left out of m): sort them,
# p_(1) <= ... <= p_(m); the cells pass whose p is at most p_(k), k the largest i with
# (m / i) p_(i) <= q. That is p.adjust(p, "BH") <= q, the products rounded as p.adjust rounds
# them (m / i first), so the two agree on every cell, boundaries and ties included: tied
# p-values pass or fail together, since (m / i) p falls as i grows.
#
# The p-values come out of p, and the logical cells go back into its shape, through
# fdr_cells_of(p, at), a generic of this namespace: list(values, back), values a plain double
# vector, back(pass) the result in p's shape. A result whose p-values sit on a grid of its own
# (a raster) gets a method that takes its p-values out and puts the cells back on its grid
# (fdr_cells_of.zelk_test below is the pattern); the default takes any numeric vector, matrix
# or array, and an object of another class whose values are one.

fieldFdr <- function(p, alpha = 0.05, method = c("wilks", "BH")) {
  at <- at_call("fieldFdr", sys.call())
  cells <- fdr_cells_of(p, at)
  method <- check_choice(method, fdr_method_choices, "method", at)
  q <- check_fdr_alpha(alpha, method, at)
  got <- fdr_cells(cells$values, q)
  out <- cells$back(got$pass)
  attr(out, "threshold") <- got$threshold
  attr(out, "fdr") <- q
  attr(out, "method") <- method
  out
}

fdr_cells_of <- function(p, at) UseMethod("fdr_cells_of")

fdr_cells_of.default <- function(p, at) {
  values <- check_p_values(p, at)
  back <- function(pass) {
    # The shape of p comes back: its dimensions and their names, or its names.
    if (!is.null(dim(p))) {
      dim(pass) <- dim(p)
      dimnames(pass) <- dimnames(p)
    } else {
      names(pass) <- names(p)
    }
    pass
  }
  list(values = values, back = back)
}

# fieldTest's table: one cell per predictor row, named as its rows.
fdr_cells_of.zelk_test <- function(p, at) {
  list(values = p$p.value, back = function(pass) stats::setNames(pass, row.names(p)))
}

fdr_cells_of.zelk_test_null <- function(p, at) fdr_cells_of(p$summary, at)

# The step-up rule on a plain double vector: list(pass, threshold), pass a logical vector (NA
# where the p-value is NA), threshold the largest p-value that passes, 0 when none does.
fdr_cells <- function(values, q) {
  pass <- rep(NA, length(values))
  have <- which(!is.na(values))
  m <- length(have)
  if (m == 0L) return(list(pass = pass, threshold = 0))
  order_up <- have[order(values[have])]
  sorted <- values[order_up]
  i <- seq_len(m)
  under <- which((m / i) * sorted <= q)
  k <- if (length(under)) max(under) else 0L
  pass[have] <- FALSE
  pass[order_up[seq_len(k)]] <- TRUE
  list(pass = pass, threshold = if (k > 0L) sorted[[k]] else 0)
}

# ---- the checks ---------------------------------------------------------------------------

fdr_method_choices <- c("wilks", "BH")

# The p-values as a plain double vector: numbers (double or integer, any class whose values
# are such, not a factor), each in [0, 1] or NA.
check_p_values <- function(p, at) {
  bare <- unclass(p)
  if (!(is.double(bare) || is.integer(bare)) || is.factor(p) || !is.atomic(bare)) {
    abort_p_type(p, at)
  }
  values <- as.double(bare)
  outside <- which(!is.na(values) & !(values >= 0 & values <= 1))
  if (length(outside)) {
    abort_values(sprintf(paste("`p` must hold p-values, from 0 to 1 or NA, but %s %s outside",
                               "(the first, %s, at position %s)."),
                         how_many(length(outside), "value"),
                         if (length(outside) == 1L) "is" else "are",
                         describe(values[[outside[[1L]]]]), row_number(outside[[1L]])),
                 paste("Give the p-values themselves: not test statistics, percentages or",
                       "their logarithms."), "p", at)
  }
  values
}

check_fdr_alpha <- function(alpha, method, at) {
  if (!is_one_number(alpha) || !(alpha > 0 && alpha < 1)) {
    abort_number(sprintf("`alpha` must be a number between 0 and 1, not %s.", describe(alpha)),
                 fdr_alpha_advice(method), "alpha", at)
  }
  if (method == "wilks" && alpha >= 0.5) {
    abort_number(sprintf(paste("`alpha` is %s but method = \"wilks\" controls the false",
                               "discovery rate at 2 alpha, which must be below 1."),
                         describe(alpha)),
                 fdr_alpha_advice(method), "alpha", at)
  }
  if (method == "wilks") 2 * as.double(alpha) else as.double(alpha)
}

fdr_alpha_advice <- function(method) {
  if (method == "wilks") {
    paste("It is the global level of the field, as Wilks (2016) writes it: give for example",
          "`alpha = 0.05`, which controls the false discovery rate at 0.1.")
  } else {
    "It is the false discovery rate: give for example `alpha = 0.05`."
  }
}
