# Sourced by scripts/run and scripts/test: one line per phase on standard error,
# so a first build, which takes minutes, is never silent.

# phase TAG TEXT
phase() {
    printf '%s: %s\n' "$1" "$2" >&2
}

# configure TAG SOURCE BUILD [cmake arguments]: says so only for a new build folder.
configure() {
    local tag=$1 source=$2 build=$3
    shift 3
    [ -f "$build/CMakeCache.txt" ] || phase "$tag" "configuring ${build#"$source"/}/"
    cmake -S "$source" -B "$build" -G Ninja "$@" >/dev/null
}

# build TAG BUILD LOG [cmake --build arguments]: the build's output goes to LOG;
# one line counts its steps (kept up to date in place on a terminal). Nothing is
# printed when there is nothing to build. Answers the build's status.
#
# Before the build proper Ninja brings its own manifest up to date, with a count
# of its own: the re-check of the globbed folders ("[1/2] Re-checking globbed
# directories...") and, when they changed, CMake run again. Those lines are not
# the build's steps; the count is taken from the first line after them.
build() {
    local tag=$1 build=$2 log=$3
    shift 3
    set -o pipefail
    cmake --build "$build" "$@" 2>&1 | tee "$log" | {
        local line done="" total=""
        while IFS= read -r line; do
            [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]] || continue
            case ${BASH_REMATCH[3]} in
            "Re-checking globbed directories"* | "Re-running CMake"*) continue ;;
            esac
            if [ -t 2 ]; then
                printf '\r%s: building %s/%s' "$tag" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" >&2
            elif [ -z "$total" ]; then
                phase "$tag" "building ${BASH_REMATCH[2]} steps"
            fi
            done=${BASH_REMATCH[1]}
            total=${BASH_REMATCH[2]}
        done
        if [ -t 2 ] && [ -n "$done" ]; then
            printf '\n' >&2
        fi
    }
}
