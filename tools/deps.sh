#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any of them is missing.
set -eu
packages="r-base-dev r-cran-rcpp r-cran-testthat r-cran-bench r-cran-future r-cran-future.apply r-cran-knitr r-cran-markdown devscripts"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing:$missing"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
