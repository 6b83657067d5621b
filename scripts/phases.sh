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

# build_jobs: how many compile jobs a build runs at once: CMAKE_BUILD_PARALLEL_LEVEL
# when set, else one per processor. Fails on a value that is no count.
build_jobs() {
    local jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
    if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
        echo "CMAKE_BUILD_PARALLEL_LEVEL must be a number of jobs, not \"$jobs\"" >&2
        return 2
    fi
    echo "$jobs"
}

# build TAG BUILD LOG [cmake --build arguments]: the build's output goes to LOG;
# one line names its steps and the jobs it runs at once. On a terminal the count
# is then kept up to date in place; elsewhere (a pipe, a file, an IDE) a line
# follows every 5 percent of the steps, or after 30 seconds without one, and a
# last one says how long a finished build took. Nothing is printed when there is nothing to
# build. Answers the build's status.
#
# Before the build proper Ninja brings its own manifest up to date, with a count
# of its own: the re-check of the globbed folders ("[1/2] Re-checking globbed
# directories...") and, when they changed, CMake run again. Those lines are not
# the build's steps; the count is taken from the first line after them.
build() {
    local tag=$1 build=$2 log=$3 jobs
    shift 3
    jobs=$(build_jobs) || return 2
    set -o pipefail
    cmake --build "$build" --parallel "$jobs" "$@" 2>&1 | tee "$log" | {
        local line done="" total="" started=$SECONDS shown=$SECONDS next=5 percent
        while IFS= read -r line; do
            [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]] || continue
            case ${BASH_REMATCH[3]} in
            "Re-checking globbed directories"* | "Re-running CMake"*) continue ;;
            esac
            done=${BASH_REMATCH[1]}
            if [ -z "$total" ]; then
                total=${BASH_REMATCH[2]}
                phase "$tag" "building $total steps with $jobs parallel jobs"
            fi
            if [ -t 2 ]; then
                printf '\r%s: building %s/%s' "$tag" "$done" "$total" >&2
                continue
            fi
            percent=$((done * 100 / total))
            if [ "$done" -lt "$total" ] && { [ "$percent" -ge "$next" ] || [ $((SECONDS - shown)) -ge 30 ]; }; then
                phase "$tag" "$done/$total steps ($percent%), $(elapsed $((SECONDS - started)))"
                shown=$SECONDS
                next=$((percent - percent % 5 + 5))
            fi
        done
        if [ -t 2 ] && [ -n "$done" ]; then
            printf '\n' >&2
        elif [ -n "$done" ] && [ "$done" = "$total" ]; then
            phase "$tag" "built $total steps in $(elapsed $((SECONDS - started)))"
        fi
    }
}

# elapsed SECONDS: "42s", "3m05s", "1h02m".
elapsed() {
    local s=$1
    if [ "$s" -ge 3600 ]; then
        printf '%dh%02dm' $((s / 3600)) $((s % 3600 / 60))
    elif [ "$s" -ge 60 ]; then
        printf '%dm%02ds' $((s / 60)) $((s % 60))
    else
        printf '%ds' "$s"
    fi
}
