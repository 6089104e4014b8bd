#!/usr/bin/env bash
# The benchmark on Debian's threaded OpenBLAS (package libopenblas0-pthread),
# for one run only: the program stays linked to the serial library, and the
# threaded one is put first on the library path of these runs. Nothing is
# switched for the rest of the machine.
#
#   bench/threaded.sh [-b BUILD] [-n N] [-p P] [-t "1 4 all"] [-r REPS] [-o DIR] [-m LIST]
#
# For each thread count it runs zentrova_bench with OPENBLAS_NUM_THREADS and
# zcstrdx's threads option set to it (all = the processors), keeps each run's
# output in DIR/threads-T/, and prints and writes (DIR/threads.csv) the wall
# times of the blocked partial zcstrdx and both baselines, the lead of the
# zcstrdx row over each baseline, and the parallel efficiency t1 / (T tT).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build n=4096 p=32 counts="1 4 all" reps=1 out="" methods="blocked,brd_min,brd_opt,zgemm"
while getopts "b:n:p:t:r:o:m:" opt; do
    case $opt in
    b) build=$OPTARG ;;
    n) n=$OPTARG ;;
    p) p=$OPTARG ;;
    t) counts=$OPTARG ;;
    r) reps=$OPTARG ;;
    o) out=$OPTARG ;;
    m) methods=$OPTARG ;;
    *) sed -n '2,14p' "$0" >&2; exit 2 ;;
    esac
done
out=${out:-$build/bench/results-threads}
bench=$build/bench/zentrova_bench
[ -x "$bench" ] || { echo "no $bench: build first (./build.sh bench --quick, or cmake)" >&2; exit 1; }

lib=$(dpkg -L libopenblas0-pthread 2>/dev/null | grep '/libopenblas\.so\.0$' | head -n 1 || true)
if [ -z "$lib" ]; then
    echo "The threaded OpenBLAS is not installed. Run (as root):" >&2
    echo "  apt-get install -y --no-install-recommends libopenblas0-pthread" >&2
    echo "and keep the serial library the default BLAS (bench/README.md)." >&2
    exit 1
fi
libdir=$(dirname "$lib")

mkdir -p "$out"
csv=$out/threads.csv
echo "threads,method,wall_s,cpu_s" >"$csv"
for t in $counts; do
    [ "$t" = all ] && t=$(nproc)
    dir=$out/threads-$t
    mkdir -p "$dir"
    echo "== $t thread(s): $dir" >&2
    LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} OPENBLAS_NUM_THREADS=$t \
        "$bench" -n "$n" -p "$p" -m "$methods" -t "$t" -r "$reps" -c 0 --no-plot -o "$dir" \
        | tee "$dir/run.txt"
    # The run must have loaded the threaded library, not the serial one.
    if grep -q '^BLAS: .*SINGLE_THREADED' "$dir/run.txt"; then
        echo "the run loaded the serial OpenBLAS, not $lib" >&2
        exit 1
    fi
    # CSV columns: 3 method, 4 threads, 6 wall_s, 7 cpu_s.
    awk -F, -v t="$t" 'NR > 1 && $6 != "" {print t "," $3 "," $6 "," $7}' "$dir/bench.csv" >>"$csv"
done

echo
awk -F, '
NR == 1 { next }
{ w[$1, $2] = $3; if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
END {
    split("zcstrdx_blocked brd_min brd_opt zgemm", m, " ")
    printf "%7s %16s %10s %10s %10s %10s %10s %9s %9s %9s\n", "threads", "zcstrdx_blocked",
           "brd_min", "brd_opt", "zgemm", "%brd_min", "%brd_opt", "eff blk", "eff min", "eff opt"
    t1 = order[1]
    for (i = 1; i <= k; ++i) {
        t = order[i]
        printf "%7s", t
        for (j = 1; j <= 4; ++j) printf " %*s", j == 1 ? 16 : 10, ((t, m[j]) in w) ? sprintf("%.3f", w[t, m[j]]) : "-"
        for (j = 2; j <= 3; ++j)
            printf " %10s", ((t, m[1]) in w && (t, m[j]) in w) ? sprintf("%.1f", 100 * w[t, m[1]] / w[t, m[j]]) : "-"
        for (j = 1; j <= 3; ++j)
            printf " %9s", ((t, m[j]) in w && (t1, m[j]) in w) ? sprintf("%.2f", w[t1, m[j]] / (t / t1 * w[t, m[j]])) : "-"
        printf "\n"
    }
    print "(%brd_*: wall time of zcstrdx_blocked as a percentage of the baseline; eff: t_first / ((T / T_first) t_T))"
}' "$csv" | tee "$out/threads.txt"
echo "CSV: $csv"
