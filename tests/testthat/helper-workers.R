# Takes every library that holds Zelk off the search path of a cluster's workers, so that they
# cannot load it. Setting R_LIBS, R_LIBS_USER and R_LIBS_SITE is not enough: Debian's
# Renviron.site puts /usr/local/lib/R/site-library on every R process's path, and that is where
# `make install` puts Zelk. .libPaths() itself always adds the site libraries back, so the
# worker's own list is set.
hide_zelk <- function(cl) {
  hide <- function() {
    paths <- .libPaths()
    keep <- paths[!file.exists(file.path(paths, "Zelk", "DESCRIPTION"))]
    assign(".lib.loc", keep, envir = environment(.libPaths))
    invisible(NULL)
  }
  environment(hide) <- globalenv()
  invisible(parallel::clusterCall(cl, hide))
}
