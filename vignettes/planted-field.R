# The field of the vignette and its score map. The vignette reads these chunks by label, and
# `make score-map` runs the whole file to draw the README's picture from the same code.

## ---- predictors
# Daily closes of four European indices, 1991-1998, shipped with R, as log returns. Predictor
# rows: eight consecutive 60-day windows of the DAX.
returns <- diff(log(EuStockMarkets))
m <- 60
windows <- 8
pred <- matrix(returns[seq_len(windows * m), "DAX"], windows, m, byrow = TRUE,
               dimnames = list(paste0("w", seq_len(windows)), NULL))
dim(pred)

## ---- field
# Response rows: a 40 x 60 grid of series, cell (i, j) in row i + 40 (j - 1). Noise of the
# predictors' spread everywhere; a disc of cells also follows window 3.
set.seed(12)
nx <- 40
ny <- 60
resp <- matrix(rnorm(nx * ny * m, sd = sd(pred)), nx * ny, m)
gx <- rep(seq_len(nx), ny)
gy <- rep(seq_len(ny), each = nx)
planted <- which((gx - 15)^2 + (gy - 38)^2 <= 20)
resp[planted, ] <- resp[planted, ] + matrix(pred[3, ], length(planted), m, byrow = TRUE)
length(planted)

## ---- score-map
# Every cell as a predictor row against the eight windows: its summed squared correlations.
cell_score <- fieldScores(resp, pred, "r2")
map <- matrix(cell_score, nx, ny)
colours <- hcl.colors(64, "YlOrRd", rev = TRUE)
breaks <- seq(0, max(map), length.out = 65)
layout(matrix(1:2, 1), widths = c(5, 1))
par(mar = c(4, 4, 3, 1))
image(seq_len(nx), seq_len(ny), map, col = colours, breaks = breaks,
      xlab = "grid x", ylab = "grid y", main = "Score of each cell")
# The legend: a colour bar with the breaks as its cell edges.
par(mar = c(4, 0.5, 3, 4))
image(c(0, 1), breaks, matrix((breaks[-1] + breaks[-65]) / 2, 1), col = colours,
      breaks = breaks, axes = FALSE, xlab = "", ylab = "")
axis(4, las = 1)
mtext("summed r squared", side = 4, line = 2.8, cex = 0.8)
box()
invisible(layout(1))
