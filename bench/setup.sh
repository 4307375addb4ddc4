# What the benchmark scripts share, sourced by them after `set -euo pipefail`:
#   bench_setup DEFAULT_WORK DEFAULT_RUNS "TOOLS" [BUILD_DIR [WORK_DIR]]
# sets root, build (BUILD_DIR, default build/release), work (WORK_DIR, default
# DEFAULT_WORK, made and entered), runs (RUNS, default DEFAULT_RUNS), cpu (CPU, default 1),
# zentrok and generate (the program and the list generator of the build, which must be
# there), and installs the TOOLS missing (Debian packages; "time" is GNU time), waiting
# for the package lock.
bench_setup() {
    local default_work=$1 default_runs=$2 tools=$3
    shift 3
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    build=$(cd "${1:-$root/build/release}" && pwd)
    work=${2:-$default_work}
    runs=${RUNS:-$default_runs}
    cpu=${CPU:-1}
    zentrok=$build/zentrok
    generate=$build/bench/generate_lists
    [[ -x $zentrok && -x $generate ]] || {
        echo "build $build first (zentrok and bench/generate_lists)" >&2
        exit 1
    }
    local tool missing=()
    for tool in $tools; do
        if [[ $tool == time ]]; then
            [[ -x /usr/bin/time ]] || missing+=(time)
        else
            command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
        fi
    done
    if ((${#missing[@]})); then
        export DEBIAN_FRONTEND=noninteractive
        apt-get -o DPkg::Lock::Timeout=600 update >/dev/null
        apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" >/dev/null
    fi
    mkdir -p "$work"
    cd "$work"
}
