# Field shapes that stress the loops: one row, one column, no columns, more response rows than
# predictor rows and the reverse, and sizes just past the kernels' block sizes.
field_shapes <- list(
  c(np = 1, nr = 1, m = 1), c(np = 1, nr = 5, m = 20), c(np = 5, nr = 1, m = 20),
  c(np = 3, nr = 4, m = 0), c(np = 4, nr = 3, m = 1), c(np = 2, nr = 3, m = 2),
  c(np = 9, nr = 17, m = 19), c(np = 17, nr = 9, m = 66), c(np = 3, nr = 40, m = 65),
  c(np = 241, nr = 65, m = 7)
)
