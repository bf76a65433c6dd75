# ---- every instruction-set path --------------------------------------------------------

isa_lib <- dirname(find.package("Zelk"))
isa_children <- isa_child_paths(isa_lib)

test_that("the library reports its path, its popcount and the CPU's paths in their order", {
  report <- isa_report()
  expect_identical(names(report), c("path", "popcount", "cpu"))
  expect_true(all(report$cpu %in% isa_paths) && !is.unsorted(match(report$cpu, isa_paths)),
              label = paste(report$cpu, collapse = " "))
  expect_identical(report$cpu[1], "plain")
  expect_true(report$path %in% report$cpu, label = report$path)
  expect_true(report$popcount %in% c("none", "scalar", "vector"), label = report$popcount)
})

test_that("field kernels, corC and lmC match the reference on every path this CPU has", {
  skip_without_child_r()
  dir <- normalizePath(test_path("."))
  runs <- isa_run_children(isa_children$runs, dir, isa_lib)
  counts <- integer(0)
  for (path in names(runs)) {
    run <- runs[[path]]
    shown <- paste(utils::tail(run$output, 25), collapse = "\n")
    expect(run$status == 0L, sprintf("the %s path: the child exited with status %d:\n%s", path,
                                     run$status, shown))
    # The child took the path it was started for, with the popcount that path allows: none on
    # the plain path, AVX-512's only on the avx512 path.
    closing <- grep(sprintf("^isa-child: %s \\(popcount (none|scalar|vector)\\): [0-9]+ comparisons, 0 differ$",
                            path), run$output, value = TRUE)
    expect(length(closing) == 1, sprintf("the %s path: no closing line with 0 differences:\n%s",
                                         path, shown))
    popcount <- sub("^.*\\(popcount ([a-z]+)\\).*$", "\\1", closing[1])
    allowed <- switch(path, plain = "none", avx512 = c("none", "scalar", "vector"),
                      c("none", "scalar"))
    expect(length(closing) == 1 && popcount %in% allowed,
           sprintf("the %s path counts with popcount %s", path, popcount))
    counts[[path]] <- as.integer(sub(".*: ([0-9]+) comparisons.*", "\\1", closing[1]))
  }
  # Every path ran the same comparisons, and some.
  expect_true(all(counts > 0) && length(unique(counts)) == 1, label = paste(counts, collapse = " "))
})

for (path in names(isa_children$lacks)) {
  test_that(paste("field kernels on the", path, "path"), {
    skip(isa_children$lacks[[path]])
  })
}
