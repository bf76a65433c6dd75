# Bit-identity of results. testthat 3e's expect_identical() compares through waldo, which
# treats NA and NaN as equal, so it cannot see a kernel that returns the wrong one. These compare
# with base identical(), and with num.eq = FALSE, so that the sign of a zero counts too: -0 and
# 0 differ in their bits, and the documented order of operations fixes which one comes out.
# Every NA is one bit pattern and is kept apart from every other NaN; other NaNs are not told
# apart by sign or payload, which R never shows and the library does not promise.

bits_same <- function(a, b) identical(a, b, num.eq = FALSE)

# The 64 bits of a double, as 16 hex digits.
bits_hex <- function(v) {
  paste(writeBin(as.double(v), raw(), size = 8, endian = "big"), collapse = "")
}

bits_show <- function(v) {
  if (is.double(v) && length(v) == 1) {
    kind <- if (is.na(v) && !is.nan(v)) "NA" else if (is.nan(v)) "NaN" else sprintf("%.17g", v)
    return(sprintf("%s (0x%s)", kind, bits_hex(v)))
  }
  paste(format(v), collapse = " ")
}

# Where two objects first differ, as one line, or NULL when their bits agree. Lists are
# compared element by element, so the report names the element.
bits_difference <- function(actual, expected, at = "") {
  if (bits_same(actual, expected)) return(NULL)
  where <- if (nzchar(at)) at else "the value"
  if (!identical(typeof(actual), typeof(expected))) {
    return(sprintf("%s: type %s, expected %s", where, typeof(actual), typeof(expected)))
  }
  if (length(actual) != length(expected)) {
    return(sprintf("%s: length %d, expected %d", where, length(actual), length(expected)))
  }
  if (!bits_same(attributes(actual), attributes(expected))) {
    return(sprintf("%s: attributes differ", where))
  }
  if (is.list(actual)) {
    for (i in seq_along(actual)) {
      d <- bits_difference(actual[[i]], expected[[i]], sprintf("%s[[%d]]", at, i))
      if (!is.null(d)) return(d)
    }
  } else if (is.atomic(actual)) {
    for (i in seq_along(actual)) {
      if (!bits_same(actual[i], expected[i])) {
        return(sprintf("%s[%d]: %s, expected %s", at, i, bits_show(actual[i]),
                       bits_show(expected[i])))
      }
    }
  }
  sprintf("%s: differs", where)
}

# Expect `actual` to be `expected` bit for bit.
expect_bits <- function(actual, expected, info = NULL, label = NULL) {
  if (is.null(label)) label <- deparse(substitute(actual), width.cutoff = 60L)[1]
  d <- bits_difference(actual, expected)
  testthat::expect(is.null(d), sprintf("%s differs from the expected bits. %s", label, d),
                   info = info)
  invisible(actual)
}
