# Objects that no R code makes but a damaged file can hold: a matrix whose dim attribute lies
# about its length, or is not even integer. R's unserialize() takes such bytes as they are, so
# the serialized bytes of a real matrix are patched.

# The position of the last occurrence of `key` in `bytes`, or NA.
find_last_bytes <- function(bytes, key) {
  starts <- which(bytes == key[1])
  starts <- starts[starts <= length(bytes) - length(key) + 1]
  hit <- starts[vapply(starts, function(s) identical(bytes[s:(s + length(key) - 1)], key),
                       logical(1))]
  if (length(hit) == 0) NA_integer_ else hit[length(hit)]
}

# The four big-endian bytes of each 32-bit integer (NA as R stores it, 0x80000000).
int_bytes <- function(v) {
  u <- ifelse(is.na(v), 2^31, ifelse(v < 0, v + 2^32, v))
  as.raw(as.vector(vapply(u, function(w) (w %/% 256^(3:0)) %% 256, numeric(4))))
}

# A copy of x (which has a dim attribute) whose dims read `dims` (integers, NA allowed), or,
# with logical_dims, whose dim attribute is the same numbers typed logical.
lying_dims <- function(x, dims = NULL, logical_dims = FALSE) {
  bytes <- serialize(x, NULL, xdr = TRUE)
  at <- find_last_bytes(bytes, c(as.raw(c(0, 0, 0, 3)), charToRaw("dim")))
  if (is.na(at)) stop("no dim attribute to patch")
  header <- at + 7  # the dim vector's flags (type in their last byte), its length, its values
  if (logical_dims) {
    bytes[header + 3] <- as.raw(10)  # INTSXP -> LGLSXP
  } else {
    stopifnot(length(dims) == length(dim(x)))
    bytes[header + 8 + seq_len(4 * length(dims)) - 1] <- int_bytes(dims)
  }
  unserialize(bytes)
}
