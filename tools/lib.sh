# shellcheck shell=bash
# The steps the tools share; source it from the repository root (`. tools/lib.sh`).
#
#   need_debs PKG...                      installs the Debian packages that are missing
#   package_list FILE                     the names in a list such as tools/packages.txt
#   make_tarball DIR                      `R CMD build` of a copy of the work tree, made in DIR;
#                                         sets $tarball to the file it made
#   install_build TARBALL LIB MAKEVARS LOG [ARG...]
#                                         `R CMD INSTALL` of TARBALL into LIB with MAKEVARS as
#                                         the user Makevars, output in LOG, extra ARGs passed on
#   work_dir TOOL                         sets $work to the tool's scratch folder and $keep_work
#   default_library                       prints the library where R looks first for this user
#   install_default                       builds the tarball with its vignette and installs it
#                                         into default_library
#
# Nothing here builds in the work tree: objects, src/Makevars and tarballs left there by an
# earlier build take no part, and the tree is left as it was.

# work_dir TOOL: the scratch folder of a check, in $work. With ZELK_WORK=dir in the environment
# it is dir/TOOL, made when missing and kept afterwards (keep_work=1), and a check that can reuse
# what an earlier run left there does (tools/check-arm64.sh its root file system). Without it, a
# new temporary folder (keep_work=0), which the check removes when it is done; check-native.sh
# and mutants.sh keep it when something failed, and say where. This is the one knob for keeping
# a check's work; CONTRIBUTING.md ("Checks") documents it for the people who run them.
# shellcheck disable=SC2034  # keep_work is the caller's
work_dir() {
  if [ -n "${ZELK_WORK:-}" ]; then
    work=$ZELK_WORK/$1
    mkdir -p "$work" || return 1
    keep_work=1
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-$1.XXXXXX") || return 1
    keep_work=0
  fi
  work=$(cd "$work" && pwd)
}

# need_debs PKG...: installs (as root, or through sudo) those of the packages that are not
# installed; apt-get update runs only when something is missing.
need_debs() {
  local missing="" p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing:$missing"
  $sudo apt-get update -qq || return 1
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

# package_list FILE: the names in a list file such as tools/packages.txt (one a line; blank
# lines and # comments skipped).
package_list() {
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "$1" | grep -v '^$'
}

# make_tarball DIR: copies the work tree to DIR/stage/<package> (in a git checkout the tracked
# and new files as they are now, deleted ones skipped; elsewhere everything but .git and
# objects) and runs `R CMD build` there, from DIR. The tarball's name comes from DESCRIPTION.
make_tarball() {
  local dir=$1 name version stage build_args=(--no-build-vignettes --no-manual)
  shift
  [ $# -gt 0 ] && build_args=("$@")
  name=$(sed -n 's/^Package:[[:space:]]*//p' DESCRIPTION)
  version=$(sed -n 's/^Version:[[:space:]]*//p' DESCRIPTION)
  stage=$dir/stage/$name
  rm -rf "$dir/stage" "$dir/${name}_${version}.tar.gz" && mkdir -p "$stage" || return 1
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -z | tar --null --ignore-failed-read -cf - -T - 2>/dev/null \
      | tar -xf - -C "$stage" || return 1
  else
    tar --exclude=.git --exclude='*.o' --exclude='*.so' -cf - . | tar -xf - -C "$stage" || return 1
  fi
  ( cd "$dir" && MAKEFLAGS=-j"$(nproc)" R CMD build "${build_args[@]}" "$stage" ) > "$dir/build.log" 2>&1 \
    || { cat "$dir/build.log"; return 1; }
  tarball=$dir/${name}_${version}.tar.gz
  [ -f "$tarball" ] || { echo "R CMD build made no $tarball"; cat "$dir/build.log"; return 1; }
}

# install_build TARBALL LIB MAKEVARS LOG [ARG...]: installs into a fresh LIB with MAKEVARS as
# the user Makevars (an empty file gives R's own flags: the account's ~/.R/Makevars takes no
# part), every core compiling. On failure prints the end of LOG.
install_build() {
  local tarball=$1 lib=$2 makevars=$3 log=$4
  shift 4
  rm -rf "$lib" && mkdir -p "$lib" || return 1
  R_MAKEVARS_USER="$makevars" MAKEFLAGS=-j"$(nproc)" \
    R CMD INSTALL "$@" -l "$lib" "$tarball" > "$log" 2>&1 \
    || { tail -n 60 "$log"; return 1; }
}

# default_library: the first of .libPaths(), where library() and install.packages() look first;
# when this user cannot write there (not root, no personal library yet), the personal library
# R_LIBS_USER, created as install.packages() offers to. R puts that one first in every new
# session once it exists, so either way a new session finds what is installed there.
default_library() {
  Rscript -e 'lib <- .libPaths()[1]
    if (file.access(lib, 2) != 0) {
      lib <- path.expand(strsplit(Sys.getenv("R_LIBS_USER"), .Platform$path.sep)[[1]][1])
      dir.create(lib, recursive = TRUE, showWarnings = FALSE)
    }
    cat(normalizePath(lib))'
}

# install_default: `R CMD build` with the vignette (so that vignette() finds it), then
# `R CMD INSTALL` of that tarball into default_library. On failure prints the end of the log.
install_default() {
  local work lib
  work=$(mktemp -d) || return 1
  echo "Building the package with its vignette ..."
  make_tarball "$work" --no-manual || return 1
  lib=$(default_library) && [ -n "$lib" ] || { echo "no library to install into"; return 1; }
  MAKEFLAGS=-j"$(nproc)" R CMD INSTALL -l "$lib" "$tarball" > "$work/install.log" 2>&1 \
    || { tail -n 60 "$work/install.log"; return 1; }
  echo "Installed $(basename "$tarball") into $lib"
  rm -rf "$work"
}
