# shellcheck shell=bash
# Step static: the include direction, cppcheck, and clang-tidy with the repository's
# .clang-tidy, on src/.

# The folders of src/, lowest first: a file may include headers of its own folder and of those
# before it, never of those after it. Files directly in src/ (init.cpp) may include anything.
include_layers=(common series field entry)

# The direction as it reads from the top: entry -> field -> series -> common.
include_direction() { printf '%s\n' "${include_layers[@]}" | tac | paste -sd' ' | sed 's/ / -> /g'; }

# backward_includes SRC: prints every include under SRC that runs against the direction (or
# into or out of a folder the direction does not name); true when there is none.
backward_includes() {
  local src=$1 file rel from target hit status=0
  local -A rank
  local i
  for i in "${!include_layers[@]}"; do rank[${include_layers[$i]}]=$i; done
  while IFS= read -r -d '' file; do
    rel=${file#"$src"/}
    from=${rel%%/*}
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
      local to=${target%%/*}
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

  # cppcheck reads R's and Rcpp's headers for their declarations but is told not to explore
  # their preprocessor configurations (with them it runs for hours) nor to report in them.
  cppcheck -q --std=c++17 --language=c++ --enable=warning,style,performance,portability \
    --inline-suppr --error-exitcode=1 -j "$jobs" -Isrc -I"$rinc" -I"$rcppinc" \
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
