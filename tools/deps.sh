#!/usr/bin/env bash
# Installs the Debian packages of tools/packages.txt that are missing.
set -eu
cd "$(dirname "$0")/.."
. tools/lib.sh
# shellcheck disable=SC2046
need_debs $(package_list tools/packages.txt)
