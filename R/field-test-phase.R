# The phase-randomised versions of the predictor rows that fieldTest(method = "phase") scores
# (Ebisuzaki 1997): each keeps its row's amplitude spectrum and takes random phases, the same
# random turns for every row of one draw.
#
#   phase_draws(k, m)             a k x (m %/% 2) double matrix, row d the uniforms of draw d,
#                                 from R's generator draw after draw (one runif() of k * q
#                                 numbers, q = m %/% 2, is k runif(q) in a row): the first
#                                 h = (m - 1) %/% 2 are the phases of frequencies 1 .. h as
#                                 fractions of a turn, and for even m the last gives the sign of
#                                 the Nyquist term (below 0.5: -1). As draw_permutations, k
#                                 draws and then j more are the same draws as k + j at once.
#   row_spectra(pred)             the m x nrow(pred) complex matrix of the rows' discrete
#                                 Fourier transforms, stats::mvfft of t(pred).
#   phase_stack(spectra, u)       the (k * nrow(pred)) x m double matrix whose row
#                                 (d - 1) * nrow(pred) + i is the surrogate of row i under
#                                 draw d: the same phases for every row of a draw, so that a
#                                 multi-row pred keeps the relations of its rows, as a
#                                 permutation applied to every row alike does.
#   phase_chunk_draws(budget, m, n_p)
#                                 how many draws a chunk of `budget` bytes holds, 1 at least.
#
# A surrogate of x, of length m with transform X (X[1] the zero frequency), turns each
# frequency's coefficient by a random angle:
#   Z[1] = X[1]                                     the mean kept
#   Z[1 + f] = X[1 + f] (cos t_f + i sin t_f)       f = 1 .. h, t_f = 2 pi u_f
#   Z[m + 1 - f] = Conj(Z[1 + f])                   so that the series back is real
#   Z[m / 2 + 1] = s Re(X[m / 2 + 1])               even m: the Nyquist term real, s = -1 or 1
#   x* = Re(fft(Z, inverse = TRUE)) / m
# Each coefficient keeps its amplitude |X[1 + f]| and gets a phase uniform on the circle, as
# Ebisuzaki's |X| e^(i t) has; turning the row's own phase rather than replacing it is the same
# for one row, and with several rows under one draw it keeps the differences of their phases,
# so the rows' cross-correlations at every lag survive along with their autocorrelations (a
# row and its negative, or its circular shift, stay so). The products are written out in real
# and imaginary parts (R's complex product may go through the C library's, which need not
# round the same way everywhere). The inverse transform of a conjugate-symmetric Z is real up
# to rounding; the imaginary parts left are of that size and are dropped. Every step is the
# same whatever the chunk: mvfft transforms each column as fft does it alone, so a
# surrogate's bits depend on its own draw only, and agree wherever R's fft and libm's cos and
# sin agree.

phase_draws <- function(k, m) {
  q <- as.integer(m) %/% 2L
  matrix(stats::runif(k * q), k, q, byrow = TRUE)
}

row_spectra <- function(pred) stats::mvfft(t(pred))

phase_stack <- function(spectra, u) {
  m <- nrow(spectra)
  n_p <- ncol(spectra)
  k <- nrow(u)
  h <- (m - 1L) %/% 2L
  # Column (d - 1) * n_p + i of z is row i under draw d.
  draw_of <- rep(seq_len(k), each = n_p)
  row_of <- rep(seq_len(n_p), times = k)
  z <- matrix(0 + 0i, m, k * n_p)
  z[1L, ] <- spectra[1L, row_of]
  if (h > 0L) {
    f <- seq_len(h)
    x <- spectra[1L + f, row_of, drop = FALSE]
    turn <- 2 * pi * t(u[, f, drop = FALSE])[, draw_of, drop = FALSE]
    cos_t <- cos(turn)
    sin_t <- sin(turn)
    a <- Re(x)
    b <- Im(x)
    half <- complex(real = a * cos_t - b * sin_t, imaginary = a * sin_t + b * cos_t)
    z[1L + f, ] <- half
    z[m + 1L - f, ] <- Conj(half)
  }
  if (m %% 2L == 0L) {
    flip <- ifelse(u[, m %/% 2L] < 0.5, -1, 1)
    z[m %/% 2L + 1L, ] <- complex(real = flip[draw_of] * Re(spectra[m %/% 2L + 1L, row_of]))
  }
  back <- Re(stats::mvfft(z, inverse = TRUE)) / m
  t(back)
}

# A draw's share of a chunk, generously: its uniforms, and per predictor row its spectrum's
# column, the inverse transform (complex, 16 bytes a value, and its real part), the stack's
# values and their transposed copy, and its scores.
phase_chunk_draws <- function(budget, m, n_p) {
  per_draw <- 8 * (m %/% 2) + 96 * m * n_p + 64 * n_p
  max(1, floor(budget / per_draw))
}
