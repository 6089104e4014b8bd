#!/usr/bin/env python3
"""zentrova.takagi against the same zcstkf call from C, on the same matrix.

    PYTHONPATH=build/python python3 bench/python_overhead.py \
        [--n 2048] [--reps 3] [--job V|N] [--exe build/bench/zentrova_takagi_call]

Writes one random complex symmetric matrix to a temporary file, then takes
turns: the C program (bench/takagi_call.cpp) times zcstkf on it, then the
module times zentrova.takagi on it, with the same block size, policy and
seed, so both do the same work. Prints each time and the medians; the
overhead is median(Python) / median(C) - 1. The Python time is that of the
whole call: argument checks, the output arrays, the factorization.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import tempfile
import time

import numpy as np

import zentrova

SEED = 5  # each of LAPACK's four seed numbers (odd, as the last must be)


def main():
    root = pathlib.Path(__file__).resolve().parents[1]
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--n", type=int, default=2048)
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--job", choices=["V", "N"], default="V")
    ap.add_argument("--exe", default=str(root / "build" / "bench" / "zentrova_takagi_call"))
    args = ap.parse_args()
    policy = "full" if args.job == "V" else "partial"

    rng = np.random.default_rng(args.n)
    X = rng.standard_normal((args.n, args.n)) + 1j * rng.standard_normal((args.n, args.n))
    A = np.asfortranarray(X + X.T)
    c_times, py_times = [], []
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "A.bin")
        A.T.tofile(path)  # column by column: the rows of A^T
        for rep in range(args.reps):
            out = subprocess.run(
                [args.exe, path, str(args.n), "1", args.job, policy, str(SEED)],
                check=True, capture_output=True, text=True,
            ).stdout
            c_times.append(float(out.split()[0]))
            t0 = time.perf_counter()
            zentrova.takagi(A, vectors=args.job == "V", policy=policy, seed=(SEED,) * 4)
            py_times.append(time.perf_counter() - t0)
            print(f"rep {rep + 1}: C {c_times[-1]:.3f} s, Python {py_times[-1]:.3f} s", flush=True)
    c, py = statistics.median(c_times), statistics.median(py_times)
    print(f"n = {args.n}, job {args.job}, policy {policy}, {args.reps} repetitions")
    print(f"median: C {c:.3f} s, Python {py:.3f} s, overhead {100 * (py / c - 1):+.2f} %")


if __name__ == "__main__":
    main()
