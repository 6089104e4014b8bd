#!/usr/bin/env bash
# Strong scaling of pzcstrd against the ScaLAPACK baseline (bench/README.md):
#   bench/mpi_scaling.sh BUILD_DIR N P "1 2 4" [nb]
# runs ZentrovaMPI N P on each process count, one run at a time, without the
# accuracy measures, and prints one line per run: processes, pzcstrd seconds,
# stage split, baseline seconds, ratio, bytes per step.
set -euo pipefail
build=$1 n=$2 p=$3 counts=$4 nb=${5:-64}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
for np in $counts; do
    out=$(mpiexec -n "$np" --oversubscribe --bind-to core "$build/ZentrovaMPI" "$n" "$p" \
          "$np" 1 "$nb" 0)
    t=$(sed -n 's/^Block Lanczos tridiagonalization: *\([0-9.]*\).*/\1/p' <<<"$out")
    tb=$(sed -n 's/^Bidiagonalization: *\([0-9.]*\).*/\1/p' <<<"$out")
    split=$(grep '^Processes' <<<"$out")
    per=$(grep '^Bytes' <<<"$out" | sed 's/.*; //')
    echo "np=$np n=$n p=$p pzcstrd=${t}s baseline=${tb}s | $split | $per"
done
