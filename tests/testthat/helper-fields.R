# Field shapes that stress the loops: one row, one column, no columns, more response rows than
# predictor rows and the reverse, and sizes just past the kernels' block sizes.
field_shapes <- list(
  c(np = 1, nr = 1, m = 1), c(np = 1, nr = 5, m = 20), c(np = 5, nr = 1, m = 20),
  c(np = 3, nr = 4, m = 0), c(np = 4, nr = 3, m = 1), c(np = 2, nr = 3, m = 2),
  c(np = 9, nr = 17, m = 19), c(np = 17, nr = 9, m = 66), c(np = 3, nr = 40, m = 65),
  c(np = 241, nr = 65, m = 7),
  # One predictor row against enough response rows for whole vectors and a tail on every path:
  # its cross sums are formed in the sweep that forms the response rows' own sums.
  c(np = 1, nr = 37, m = 23),
  # Rows of more than 512 steps: the agreement counts take their words eight at a time with a
  # few over, and the response rows eight at a time with a few over.
  c(np = 3, nr = 19, m = 600)
)

# Named fields, each built to reach one place where a fault hides from random data.
#   - A last block holding a single row: response rows go to the vector tiles in whole vectors
#     (up to 8 rows) and, with threads, to cells in chunks of a multiple of 64 rows; 65, 129
#     and 2049 rows leave one row over for each, and 241 predictor rows a last tile of one. The
#     single row then meets only tails: no full vector, a tile of one row.
#   - An NA or a NaN in a predictor row alone (the response rows clean), and the same in a
#     response row alone: the fast paths decide per row whether the step-by-step path is needed,
#     and a fault that looks at only one side passes whenever both sides have specials.
#   - A product that only a fused multiply-add keeps: each cross sum ends with 1 - (1 - 2^-104),
#     exactly 0 when the product is rounded first and 2^-104 when it is fused; every other sum
#     is exact, so the fused score is 2^-212-ish instead of 0. Enough response rows for a full
#     vector of every width.
field_rows <- function() {
  set.seed(40)
  clean <- function(rows, cols) matrix(round(rnorm(rows * cols) * 4, 1), rows, cols)
  with_at <- function(m, at, value) { m[at] <- value; m }
  a <- 1 + 2^-52; b <- 1 - 2^-52
  fma_x <- rbind(c(1, -1, a, -a), c(2, -2, 2 * a, -2 * a))
  fma_y <- matrix(c(3, 3, b, b), 17, 4, byrow = TRUE) * rep(c(1, 2, 4, 0.5), length.out = 17)
  list(
    list(name = "last response block of one row (65 rows)",
         pred = messy_matrix(3, 9, 0.02), resp = messy_matrix(65, 9, 0.02)),
    list(name = "last response block of one row (129 rows)",
         pred = messy_matrix(3, 9, 0.02), resp = messy_matrix(129, 9, 0.02)),
    list(name = "last response block of one row (2049 rows)",
         pred = clean(3, 5), resp = with_at(clean(2049, 5), c(7, 2049 * 2), NA)),
    list(name = "last predictor block of one row (241 rows)",
         pred = messy_matrix(241, 6, 0.02), resp = clean(3, 6)),
    list(name = "NA and NaN in predictor rows only",
         pred = with_at(with_at(with_at(clean(5, 12), cbind(2, 5), NA), cbind(3, 1), NA),
                        cbind(4, 7), NaN),
         resp = clean(20, 12)),
    list(name = "NA and NaN in response rows only",
         pred = clean(4, 12),
         resp = with_at(with_at(with_at(clean(20, 12), cbind(2, 5), NA), cbind(19, 12), NA),
                        cbind(9, 3), NaN)),
    list(name = "a product only a fused multiply-add keeps", pred = fma_x, resp = fma_y)
  )
}
