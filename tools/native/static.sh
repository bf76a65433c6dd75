# shellcheck shell=bash
# Step static: the include direction, the compilers' warnings on the project's own sources,
# cppcheck, and clang-tidy with the repository's .clang-tidy, on src/.

# The folders of src/, lowest first: a file may include headers of its own folder and of those
# before it, never of those after it. Files directly in src/ (init.cpp) may include anything.
# field/'s own rooms are folders of this line too: a file of field/ itself (a door) stands above
# them, a file of a room below field/ never includes one of field/ itself.
include_layers=(common series field/paths field/sweep field/kernels field/bodies field entry)

# The direction as it reads from the top: entry -> field -> field/bodies -> ... -> common.
include_direction() { printf '%s\n' "${include_layers[@]}" | tac | paste -sd' ' | sed 's/ / -> /g'; }

# layer_of PATH: the folder of the line above that holds PATH (relative to src/): the longest
# one that is a prefix of it, else PATH's first folder (PATH itself when it has none).
layer_of() {
  local path=$1 layer best=""
  for layer in "${include_layers[@]}"; do
    case $path in "$layer"/*) [ ${#layer} -gt ${#best} ] && best=$layer ;; esac
  done
  [ -n "$best" ] && { echo "$best"; return; }
  echo "${path%%/*}"
}

# backward_includes SRC: prints every include under SRC that runs against the direction (or
# into or out of a folder the direction does not name); true when there is none.
backward_includes() {
  local src=$1 file rel from target hit status=0
  local -A rank
  local i
  for i in "${!include_layers[@]}"; do rank[${include_layers[$i]}]=$i; done
  while IFS= read -r -d '' file; do
    rel=${file#"$src"/}
    from=$(layer_of "$rel")
    [ "$from" = "$rel" ] && continue  # directly in src/
    while IFS= read -r hit; do
      local line=${hit%%:*} path
      path=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1/' <<< "$hit")
      # Quoted includes are looked up beside the file first, then from src/ (-I.).
      if [ -f "$(dirname "$file")/$path" ]; then
        target=$(realpath -m --relative-to="$src" "$(dirname "$file")/$path")
      elif [ -f "$src/$path" ]; then
        target=$(realpath -m --relative-to="$src" "$src/$path")
      else
        continue  # a system, R or Rcpp header
      fi
      local to
      to=$(layer_of "$target")
      [ "$to" = "$target" ] && to="src/"
      if [ -z "${rank[$from]:-}" ] || [ -z "${rank[$to]:-}" ] || [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
        echo "$rel:$line: includes $target (the direction is $(include_direction))"
        status=1
      fi
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file")
  done < <(find "$src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) -print0 | sort -z)
  return $status
}

# The direction check must first catch a backward include planted in a copy of src/.
include_canary() {
  local copy=$work/canary/includes/src
  rm -rf "$copy" && mkdir -p "$copy" && cp -r src/. "$copy/"
  printf '#include "entry/frame.h"\n' >> "$copy/common/ieee.h"
  if backward_includes "$copy" > "$work/canary/includes.log"; then
    say "canary: include direction, a backward include NOT caught: this check is not working"
    return 1
  fi
  grep -q '^common/ieee.h:.*entry/frame.h' "$work/canary/includes.log" \
    || { say "canary: include direction reported something else:"; cat "$work/canary/includes.log"; return 1; }
  say "canary: include direction, a backward include caught"
}

# ---- the compilers' warnings ----------------------------------------------------------------

# Every source under src/ is compiled as the package is built (R's C++17 compiler with R's
# flags, -DNDEBUG, the package's -I. and -ffp-contract=off), and again by clang++ at -O2, with
# these flags; R's and Rcpp's headers are system headers, so that their warnings do not count.
warning_flags="-Wall -Wextra -Wshadow -Werror"

# warn_compile FILE: compiles FILE (under src/, from the folder that holds src/) with both
# compilers, each compile's diagnostics in $WARN_LOGS/<file>.<compiler>.log and its status in
# .rc. Under -Werror a compiler stops before its optimisation passes once a warning has become
# an error, and so hides the warnings those passes would give (-Wmaybe-uninitialized); a failed
# compile is therefore run again with -Wno-error, into .all.log, to show every warning.
warn_compile() {
  local file=$1 log c cmd rc
  log=$WARN_LOGS/$(echo "$file" | tr / _)
  for c in gcc clang; do
    if [ "$c" = gcc ]; then cmd=$WARN_GXX; else cmd="clang++ -O2 -fpic -std=gnu++17"; fi
    # shellcheck disable=SC2086
    $cmd $WARN_COMMON -c "$file" -o /dev/null > "$log.$c.log" 2>&1
    rc=$?
    echo "$rc" > "$log.$c.rc"
    # shellcheck disable=SC2086
    [ "$rc" -eq 0 ] || $cmd $WARN_COMMON -Wno-error -c "$file" -o /dev/null > "$log.$c.all.log" 2>&1
  done
}

# compile_warnings DIR LOGDIR FILE...: warn_compile on each FILE (relative to DIR), side by side,
# logs in LOGDIR; prints the diagnostics, one a line:
#   FINDING: file:line:col: ... (compiler)   a warning placed in src/
#   OUTSIDE: file:line:col: ... (compiler, reached from src/...:line)
#                                 one placed elsewhere: not the project's, not counted (GCC 12
#                                 reports -Wmaybe-uninitialized inside its own avx512fintrin.h
#                                 after inlining, GCC bug 105593, which no -isystem silences)
#   FAILED: FILE (compiler)       a compile that failed without a diagnostic to show for it
# True when there is no FINDING and no FAILED line.
compile_warnings() {
  local dir=$1 rinc rcppinc
  WARN_LOGS=$2
  shift 2
  mkdir -p "$WARN_LOGS" && rm -f "$WARN_LOGS"/*.log "$WARN_LOGS"/*.rc
  rinc=$(R CMD config --cppflags | tr ' ' '\n' | sed -n "s/^-I//p" | tr -d "'\"" | head -n 1)
  rcppinc=$(Rscript -e 'cat(system.file("include", package = "Rcpp"))')
  WARN_GXX="$(R CMD config CXX17) $(R CMD config CXX17FLAGS) $(R CMD config CXX17STD) $(R CMD config CXXPICFLAGS)"
  WARN_COMMON="-DNDEBUG -Isrc -isystem $rinc -isystem $rcppinc -ffp-contract=off $warning_flags"
  export WARN_LOGS WARN_GXX WARN_COMMON
  export -f warn_compile
  printf '%s\n' "$@" | (cd "$dir" && xargs -P "$cores" -I{} bash -c 'warn_compile "$1"' _ {})
  local f c base log out report
  report=$(for f in "$@"; do
    for c in gcc clang; do
      base=$WARN_LOGS/$(echo "$f" | tr / _).$c
      log=$base.log
      [ -f "$base.all.log" ] && log=$base.all.log
      out=$(awk -v compiler="$c" '
        /^In function / { via = "" }
        match($0, /at src\/[^:]+:[0-9]+/) && via == "" { via = substr($0, RSTART + 3, RLENGTH - 3) }
        /^[^ ]+:[0-9]+:[0-9]+: (warning|error): / {
          if ($0 ~ /^src\//) print "FINDING: " $0 " (" compiler ")"
          else print "OUTSIDE: " $0 " (" compiler (via != "" ? ", reached from " via : "") ")"
        }' "$log")
      [ -n "$out" ] && printf '%s\n' "$out"
      if [ "$(cat "$base.rc")" -ne 0 ] && [ -z "$out" ]; then
        echo "FAILED: $f ($c), see $log"
      fi
    done
  done | sort -u)
  [ -n "$report" ] && printf '%s\n' "$report"
  ! grep -q -E '^(FINDING|FAILED)' <<< "$report"
}

# The check must first report a shadowed variable and an unused parameter planted in a copy of
# a source, with both compilers.
warnings_canary() {
  local copy=$work/canary/warnings
  rm -rf "$copy" && mkdir -p "$copy" && cp -r src "$copy/"
  printf '%s\n' 'namespace zelk {' \
    'int zelk_canary_shadow(int n, int unused) {' \
    '    int total = 0;' \
    '    for (int k = 0; k < n; ++k) { int total = k; total += 1; }' \
    '    return total;' \
    '}' '}' >> "$copy/src/common/rows.cpp"
  compile_warnings "$copy" "$copy/logs" src/common/rows.cpp > "$work/canary/warnings.log" 2>&1
  local c
  for c in gcc clang; do
    if ! grep -q "^FINDING: src/common/rows.cpp:.*shadow.* ($c)" "$work/canary/warnings.log" \
      || ! grep -q "^FINDING: src/common/rows.cpp:.*unused.*parameter.* ($c)" "$work/canary/warnings.log"; then
      say "canary: warnings ($c), a shadowed variable and an unused parameter NOT both reported: this check is not working"
      cat "$work/canary/warnings.log"
      return 1
    fi
  done
  say "canary: warnings, a shadowed variable and an unused parameter reported by gcc and clang"
}

step_static() {
  local rinc rcppinc status=0 jobs=$cores

  include_canary || return 1
  if backward_includes src > "$logs/includes.log"; then
    say "include direction $(include_direction): no include runs backward"
  else
    say "includes against the direction $(include_direction):"
    cat "$logs/includes.log"
    status=1
  fi

  rinc=$(R CMD config --cppflags | tr ' ' '\n' | sed -n "s/^-I//p" | tr -d "'\"" | head -n 1)
  rcppinc=$(Rscript -e 'cat(system.file("include", package = "Rcpp"))')
  [ -d "$rinc" ] && [ -d "$rcppinc" ] || { say "R or Rcpp include directory not found"; return 1; }

  local sources
  mapfile -t sources < <(find src -name '*.cpp' | sort)
  warnings_canary || return 1
  if compile_warnings . "$logs/warnings" "${sources[@]}" > "$logs/warnings.log" 2>&1; then
    say "warnings ($warning_flags, gcc and clang): none in src/ over ${#sources[@]} sources"
  else
    say "warnings ($warning_flags, gcc and clang) in src/:"
    status=1
  fi
  grep -E '^(FINDING|FAILED)' "$logs/warnings.log" || true
  if grep -q '^OUTSIDE' "$logs/warnings.log"; then
    say "reported outside src/, not counted:"
    grep '^OUTSIDE' "$logs/warnings.log"
  fi

  # cppcheck reads R's and Rcpp's headers for their declarations but is told not to explore
  # their preprocessor configurations (with them it runs for hours) nor to report in them.
  # Nor does it take the configuration in which __clang__ is defined (src tests it only for
  # arm64's attribute spelling; clang-tidy and the clang build see that code): with it,
  # cppcheck 2.10 follows Rcpp's clang branches, takes minutes a file and reports a syntax
  # error in correct code.
  cppcheck -q --std=c++17 --language=c++ --enable=warning,style,performance,portability \
    --inline-suppr --error-exitcode=1 -j "$jobs" -Isrc -I"$rinc" -I"$rcppinc" -U__clang__ \
    --config-exclude="$rinc" --config-exclude="$rcppinc" --suppress=missingIncludeSystem \
    --suppress="*:$rinc/*" --suppress="*:$rcppinc/*" \
    --template='{file}:{line}:{column}: {severity}: {message} [{id}]' src > "$logs/cppcheck.log" 2>&1
  local rc=$?
  if [ $rc -ne 0 ] || grep -qE ': (error|warning|style|performance|portability):' "$logs/cppcheck.log"; then
    say "cppcheck findings (exit $rc):"
    grep -E ': (error|warning|style|performance|portability):' "$logs/cppcheck.log" || cat "$logs/cppcheck.log"
    status=1
  else
    say "cppcheck: no findings"
  fi

  local tidy=$logs/clang-tidy filter
  mkdir -p "$tidy" && rm -f "$tidy"/*.log
  filter="^$(printf '%s' "$root/src/" | sed 's/[.[\*^$()+?{|]/\\&/g')"
  find src -name '*.cpp' | sort | xargs -P "$jobs" -I{} sh -c \
    'clang-tidy --quiet --header-filter="$1" "$2" -- -std=c++17 -Isrc -isystem "$3" -isystem "$4" -DNDEBUG > "$5/$(echo "$2" | tr / _).log" 2>&1' \
    _ "$filter" {} "$rinc" "$rcppinc" "$tidy"
  rc=$?
  cat "$tidy"/*.log > "$logs/clang-tidy.log"
  if [ $rc -ne 0 ] || grep -qE '(warning|error):' "$logs/clang-tidy.log"; then
    say "clang-tidy findings (exit $rc):"
    grep -E '(warning|error):' "$logs/clang-tidy.log" | sort -u
    status=1
  else
    say "clang-tidy: no findings"
  fi
  return $status
}
