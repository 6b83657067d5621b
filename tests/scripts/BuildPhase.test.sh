#!/usr/bin/env bash
# The build phase of scripts/run and scripts/test on a small project of globbed
# sources, built for real with Ninja: the first line counts the build's own
# steps, not Ninja's re-check of the globbed folders (which printed "building 2
# steps" for any build, and again when nothing was built), and names the jobs
# run at once; output that is no terminal gets a line as the steps pass (a first
# build printed one line and nothing for many minutes) and a last one; nothing
# is printed when nothing is built; and --help answers without building.
set -euo pipefail
root=$1
# shellcheck source=ScriptTest.sh
source "${BASH_SOURCE[0]%/*}/ScriptTest.sh"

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
phase_of() { # the lines the build phase prints on standard error (a file here), times left out
    build test "$work/project/build" "$work/build.log" 2>"$work/phase" >/dev/null || true
    sed -E 's/(, | in )[0-9]+[hms][0-9hms]*$/\1T/' "$work/phase"
}
export CMAKE_BUILD_PARALLEL_LEVEL=2
configure test "$work/project" "$work/project/build" 2>/dev/null

expect "a first build: three objects and the link" "test: building 4 steps with 2 parallel jobs
test: 1/4 steps (25%), T
test: 2/4 steps (50%), T
test: 3/4 steps (75%), T
test: built 4 steps in T" "$(phase_of)"
expect "nothing to build" "" "$(phase_of)"
touch "$work/project/src/one.c"
two="test: building 2 steps with 2 parallel jobs
test: 1/2 steps (50%), T
test: built 2 steps in T"
expect "one source changed" "$two" "$(phase_of)"
echo 'int three(void) { return 3; }' >"$work/project/src/three.c"
expect "a source added: CMake runs again, then one object and the link" "$two" "$(phase_of)"
expect "nothing to build after the new source" "" "$(phase_of)"
touch "$work/project/src/one.c"
expect "a parallelism that is no count" 'CMAKE_BUILD_PARALLEL_LEVEL must be a number of jobs, not "many"' \
    "$(CMAKE_BUILD_PARALLEL_LEVEL=many phase_of)"
unset CMAKE_BUILD_PARALLEL_LEVEL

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
