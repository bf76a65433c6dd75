library(testthat)
library(Zelk)

test_check("Zelk")
