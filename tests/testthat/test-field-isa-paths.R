# ---- every instruction-set path --------------------------------------------------------

isa_cpu <- isa_cpu_paths()

test_that("field kernels, corC and lmC match the reference on every path this CPU has", {
  skip_without_child_r()
  dir <- normalizePath(test_path("."))
  lib <- dirname(find.package("Zelk"))
  runs <- isa_run_children(isa_cpu$have, dir, lib)
  counts <- integer(0)
  for (path in names(runs)) {
    run <- runs[[path]]
    shown <- paste(utils::tail(run$output, 25), collapse = "\n")
    expect(run$status == 0L, sprintf("the %s path: the child exited with status %d:\n%s", path,
                                     run$status, shown))
    closing <- grep(sprintf("^isa-child: %s: [0-9]+ comparisons, 0 differ$", path), run$output,
                    value = TRUE)
    expect(length(closing) == 1, sprintf("the %s path: no closing line with 0 differences:\n%s",
                                         path, shown))
    counts[[path]] <- as.integer(sub(".*: ([0-9]+) comparisons.*", "\\1", closing[1]))
  }
  # Every path ran the same comparisons, and some.
  expect_true(all(counts > 0) && length(unique(counts)) == 1, label = paste(counts, collapse = " "))
})

for (path in names(isa_cpu$lacks)) {
  test_that(paste("field kernels on the", path, "path"), {
    skip(isa_cpu$lacks[[path]])
  })
}

test_that("field kernels: the children's paths are chosen through ZELK_ISA", {
  if (!isa_library_reads_choice()) {
    skip("this build of Zelk does not read ZELK_ISA: every child above ran the default path")
  }
  expect_true(isa_library_reads_choice())
})
