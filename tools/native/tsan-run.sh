#!/usr/bin/env bash
# Runs R on a script with ThreadSanitizer's runtime preloaded:
#   bash tools/native/tsan-run.sh SCRIPT.R [ARGS...]
# R's front-end script cannot run under the preloaded runtime (one of the helpers it starts
# crashes there), so R's binary is started directly, with the environment the front end
# would have given it.
set -euo pipefail
libtsan=$(gcc -print-file-name=libtsan.so)
libtsan=$(readlink -f "$libtsan")
eval "$(Rscript -e 'v <- c("R_HOME", "R_SHARE_DIR", "R_INCLUDE_DIR", "R_DOC_DIR", "LD_LIBRARY_PATH", "R_LIBS_SITE", "R_LIBS_USER"); for (n in v) cat(sprintf("export %s=%s\n", n, shQuote(Sys.getenv(n))))')"
script=$1; shift
exec env LD_PRELOAD="$libtsan" TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=0 second_deadlock_stack=1}" \
  "$R_HOME/bin/exec/R" --vanilla --slave -f "$script" --args "$@"
