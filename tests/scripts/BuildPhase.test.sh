#!/usr/bin/env bash
# The build phase of scripts/run and scripts/test on a small project of globbed
# sources, built for real with Ninja: the line it prints counts the build's own
# steps, not Ninja's re-check of the globbed folders (which printed "building 2
# steps" for any build, and again when nothing was built); nothing is printed
# when nothing is built; and --help answers without building.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() { # expect WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  expected: [%s]\n  actual:   [%s]\n' "$1" "$2" "$3" >&2
        failures=$((failures + 1))
    fi
}

mkdir -p "$work/project/src"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(phases C)
file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
add_executable(program ${sources})
CMAKE
echo 'int main(void) { return 0; }' >"$work/project/src/main.c"
echo 'int one(void) { return 1; }' >"$work/project/src/one.c"
echo 'int two(void) { return 2; }' >"$work/project/src/two.c"

# shellcheck source=../../scripts/phases.sh
source "$root/scripts/phases.sh"
phase_of() { # the lines the build phase prints on standard error
    build test "$work/project/build" "$work/build.log" 2>&1 >/dev/null
}
configure test "$work/project" "$work/project/build" 2>/dev/null

expect "a first build: three objects and the link" "test: building 4 steps" "$(phase_of)"
expect "nothing to build" "" "$(phase_of)"
touch "$work/project/src/one.c"
expect "one source changed" "test: building 2 steps" "$(phase_of)"
echo 'int three(void) { return 3; }' >"$work/project/src/three.c"
expect "a source added: CMake runs again, then one object and the link" "test: building 2 steps" "$(phase_of)"
expect "nothing to build after the new source" "" "$(phase_of)"

# --help answers at once: a cmake on the path that leaves a mark shows that
# nothing is set up, configured or built.
mkdir -p "$work/bin"
printf '#!/bin/sh\ntouch "%s/cmake-ran"\n' "$work" >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
for script in run test; do
    out=$(cd "$work" && PATH="$work/bin:$PATH" "$root/scripts/$script" --help 2>&1) || true
    expect "scripts/$script --help" "Usage: scripts/$script" "$(head -n 1 <<<"$out" | cut -d ' ' -f 1-2)"
done
expect "--help builds nothing" "no" "$([ -e "$work/cmake-ran" ] && echo yes || echo no)"

[ "$failures" -eq 0 ]
