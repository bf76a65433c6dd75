# The series kernels. Each function is its entry point and nothing more: the entry point converts
# the arguments (last to first) and raises every failure, so a check here could only change
# which failure is reported.

corC <- function(x, y) .Call("Zelk_corC", x, y, PACKAGE = "Zelk")

lmC <- function(x, y) .Call("Zelk_lmC", x, y, PACKAGE = "Zelk")

findudC <- function(x) .Call("Zelk_findudC", x, PACKAGE = "Zelk")

iodaC <- function(x, y) .Call("Zelk_iodaC", x, y, PACKAGE = "Zelk")
