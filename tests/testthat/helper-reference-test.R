# Plain-R references for fieldTest, written as explicit loops on top of helper-reference-face.R
# (ref_term, the centred rule): the draws as ?fieldTest defines
# them (one sample.int(m) per draw; or a rotation, then an order of the blocks), each predictor
# row permuted place by place, the "count" term with the t test's threshold on r^2, and the
# p-values counted draw by draw.

# The observation order of one draw, place by place.
ref_draw <- function(m, block) {
  m <- as.integer(m)
  if (block == 1L) return(sample.int(m))
  rot <- sample.int(m, 1L) - 1L
  laid <- sample.int(ceiling(m / block))
  perm <- integer(0)
  for (b in laid) {
    for (q in ((b - 1L) * block):(min(b * block, m) - 1L)) {
      perm[length(perm) + 1L] <- (q + rot) %% m + 1L
    }
  }
  perm
}

ref_permute <- function(x, perm) {
  out <- numeric(length(perm))
  for (k in seq_along(perm)) out[k] <- x[perm[k]]
  out
}

# The r^2 above which the two-sided t test of r with df degrees of freedom rejects at alpha:
# |t| > q is r^2 df / (1 - r^2) > q^2, that is r^2 > q^2 / (q^2 + df). That is below 1 for
# every alpha > 0 (an r^2 of 1 has an infinite t and a p-value of 0, which passes), so where it
# rounds to 1 the threshold is the largest double below 1.
ref_count_threshold <- function(alpha, df) {
  q <- qt(alpha / 2, df, lower.tail = FALSE)
  below_one <- 1 - 2^-53
  if (is.infinite(q * q)) return(below_one)
  min((q * q) / (q * q + df), below_one)
}

# The "count" term of a pair under the centred rule: 1 when r^2 passes the threshold at the
# pair's n - 2 degrees of freedom, NA when the pair has no correlation or fewer than 3
# observations.
ref_count_term <- function(x, y, use, alpha, kept = NULL) {
  threshold <- vapply(seq_len(max(0, length(x) - 2)), function(df) ref_count_threshold(alpha, df), 0)
  centred_term(x, y, "count", use, kept, threshold)
}

# One predictor row's score against the whole field, each term added in response-row order.
ref_row_score <- function(x, resp, score, use, alpha, kept = NULL) {
  s <- 0
  for (j in seq_len(nrow(resp))) {
    term <- if (score == "count") ref_count_term(x, resp[j, ], use, alpha, kept)
            else ref_term(x, resp[j, ], score, use, kept)
    s <- centred_plus(s, term)
  }
  s
}

# fieldTest's numbers: set.seed(seed), then the observed scores, the n draws each scored for
# every predictor row, and the p-values. Returns list(score, p.value, null).
ref_field_test <- function(pred, resp, score, n, block, alpha, use, seed) {
  kept <- if (use == "complete.obs") centred_kept(pred, resp)
  np <- nrow(pred)
  m <- if (is.null(kept)) ncol(pred) else sum(kept)
  set.seed(seed)
  observed <- numeric(np)
  for (i in seq_len(np)) observed[i] <- ref_row_score(pred[i, ], resp, score, use, alpha, kept)
  null <- matrix(0, n, np)
  for (d in seq_len(n)) {
    perm <- ref_draw(m, block)
    # Under complete.obs the kept observations are permuted among the kept places.
    drawn <- if (is.null(kept)) {
      t(vapply(seq_len(np), function(i) ref_permute(pred[i, ], perm), numeric(ncol(pred))))
    } else {
      centred_permute_kept(pred, kept, perm)
    }
    if (np == 1L && is.null(kept)) drawn <- matrix(drawn, 1L)
    for (i in seq_len(np)) {
      null[d, i] <- ref_row_score(drawn[i, ], resp, score, use, alpha, kept)
    }
  }
  p <- numeric(np)
  for (i in seq_len(np)) {
    above <- 0
    missing <- is.na(observed[i])
    for (d in seq_len(n)) {
      if (is.na(null[d, i])) missing <- TRUE
      else if (!missing && null[d, i] >= observed[i]) above <- above + 1
    }
    p[i] <- if (missing) NA_real_ else (1 + above) / (n + 1)
  }
  list(score = observed, p.value = p, null = null)
}

# ---- the phase-randomised draws ---------------------------------------------------------------

# The uniforms of one phase-randomised draw of series of m observations: m %/% 2 of them, the
# phases of frequencies 1 .. (m - 1) %/% 2 as fractions of a turn, and for even m the sign of
# the Nyquist term last.
ref_phase_uniforms <- function(m) runif(m %/% 2)

# The surrogate of x under one draw's uniforms u, frequency by frequency: the coefficient of
# each frequency turned by the angle 2 pi u (its product with cos + i sin written out), its
# mirror the conjugate, the mean kept, the Nyquist term (even m) real and times the sign of u's
# last (below 0.5: -1), and the real part of the inverse transform over m.
ref_phase_surrogate <- function(x, u) {
  m <- length(x)
  X <- fft(x)
  Z <- complex(m)
  Z[1] <- X[1]
  h <- (m - 1) %/% 2
  for (f in seq_len(h)) {
    theta <- 2 * pi * u[f]
    a <- Re(X[1 + f])
    b <- Im(X[1 + f])
    Z[1 + f] <- complex(real = a * cos(theta) - b * sin(theta),
                        imaginary = a * sin(theta) + b * cos(theta))
    Z[m + 1 - f] <- Conj(Z[1 + f])
  }
  if (m %% 2 == 0) {
    s <- if (u[m / 2] < 0.5) -1 else 1
    Z[m / 2 + 1] <- complex(real = s * Re(X[m / 2 + 1]))
  }
  back <- fft(Z, inverse = TRUE)
  out <- numeric(m)
  for (k in seq_len(m)) out[k] <- Re(back[k]) / m
  out
}

# fieldTest(method = "phase")'s numbers, as ref_field_test's: each draw's uniforms, then the
# surrogate of every whole predictor row with them, scored on the observations `use` keeps.
ref_field_test_phase <- function(pred, resp, score, n, alpha, use, seed) {
  kept <- if (use == "complete.obs") centred_kept(pred, resp)
  np <- nrow(pred)
  set.seed(seed)
  observed <- numeric(np)
  for (i in seq_len(np)) observed[i] <- ref_row_score(pred[i, ], resp, score, use, alpha, kept)
  null <- matrix(0, n, np)
  for (d in seq_len(n)) {
    u <- ref_phase_uniforms(ncol(pred))
    for (i in seq_len(np)) {
      null[d, i] <- ref_row_score(ref_phase_surrogate(pred[i, ], u), resp, score, use, alpha,
                                  kept)
    }
  }
  p <- numeric(np)
  for (i in seq_len(np)) {
    above <- 0
    missing <- is.na(observed[i])
    for (d in seq_len(n)) {
      if (is.na(null[d, i])) missing <- TRUE
      else if (!missing && null[d, i] >= observed[i]) above <- above + 1
    }
    p[i] <- if (missing) NA_real_ else (1 + above) / (n + 1)
  }
  list(score = observed, p.value = p, null = null)
}
