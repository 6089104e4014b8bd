#!/usr/bin/env python3
"""zentrova.takagi with vectors on hard sets of singular values against a random matrix.

    OPENBLAS_NUM_THREADS=1 PYTHONPATH=build/python python3 bench/takagi_hard_values.py \
        [--n 500,1000] [--rounds 3] [--method householder]

For each order n, in rounds (each matrix once a round), times
zentrova.takagi(A) on a random complex symmetric matrix and on matrices
A = X diag(sigma) X^T (X a random unitary) whose singular values the tridiagonal
step finds hardest: rank 5, half the values zero, the identity, four
clusters of multiplicity n/4, sigma_i = 2^-i, a complex Hankel matrix
of rank 12 (twelve damped exponentials), the all-ones matrix, U U^T (all values
equal to 1) and clusters of values close together without being equal (4
clusters within 1e-6, 16 within 1e-10, relative). Prints the medians, each as a
multiple of the random matrix's, and each run's accuracy:
max|W^H W - I| / (n eps) and ||A - W S W^T||_F / (n eps ||A||_F).
"""

import argparse
import statistics
import time

import numpy as np

import zentrova

EPS = np.finfo(float).eps


def unitary(n, rng):
    Q, R = np.linalg.qr(rng.standard_normal((n, n)) + 1j * rng.standard_normal((n, n)))
    return Q * (np.diag(R) / np.abs(np.diag(R)))


def with_values(sigma, rng):
    X = unitary(len(sigma), rng)
    A = (X * sigma) @ X.T
    return (A + A.T) / 2


def hankel(n, rank, rng):
    z = np.exp(-rng.uniform(0.001, 0.01, rank) + 2j * np.pi * rng.uniform(0, 1, rank))
    c = (rng.standard_normal(rank) + 1j * rng.standard_normal(rank)) @ (
        z[:, None] ** np.arange(2 * n - 1)[None, :]
    )
    i = np.arange(n)
    return c[i[:, None] + i[None, :]]


def matrices(n, rng):
    X = rng.uniform(-1, 1, (n, n)) + 1j * rng.uniform(-1, 1, (n, n))
    ones = np.ones(n)
    return {
        "random": X + X.T,
        "rank 5": with_values(np.r_[np.arange(5, 0, -1), np.zeros(n - 5)], rng),
        "half zeros": with_values(np.r_[rng.uniform(1, 2, n // 2), np.zeros(n - n // 2)], rng),
        "identity": np.eye(n, dtype=complex),
        "four clusters": with_values(np.repeat([4.0, 3.0, 2.0, 1.0], n // 4), rng)
        if n % 4 == 0
        else with_values(np.resize([4.0, 3.0, 2.0, 1.0], n), rng),
        "sigma_i = 2^-i": with_values(2.0 ** -np.arange(n), rng),
        "Hankel rank 12": hankel(n, 12, rng),
        "ones": np.outer(ones, ones).astype(complex),
        "U U^T": with_values(ones, rng),
        "near 1e-6 x 4": near_clusters(n, 4, 1e-6, rng),
        "near 1e-10 x 16": near_clusters(n, 16, 1e-10, rng),
    }


def near_clusters(n, count, spread, rng):
    """count clusters of about n / count values each, within spread (relative) of
    1, 2, ..., count: values close together but not equal."""
    centers = np.resize(np.arange(count, 0, -1, dtype=float), n)
    return with_values(np.sort(centers * (1 + spread * rng.uniform(0, 1, n)))[::-1], rng)


def measures(A, s, W):
    n = A.shape[0]
    u = np.abs(W.conj().T @ W - np.eye(n)).max() / (n * EPS)
    r = np.linalg.norm(A - (W * s) @ W.T) / (n * EPS * np.linalg.norm(A))
    return u, r


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--n", default="500,1000")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--method", default="householder")
    args = ap.parse_args()
    for n in [int(x) for x in args.n.split(",")]:
        cases = matrices(n, np.random.default_rng(n))
        times = {name: [] for name in cases}
        accuracy = {}
        for _ in range(args.rounds):
            for name, A in cases.items():
                t = time.perf_counter()
                s, W = zentrova.takagi(A, method=args.method, seed=1)
                times[name].append(time.perf_counter() - t)
                accuracy[name] = measures(A, s, W)
        base = statistics.median(times["random"])
        print(f"n = {n}, method {args.method}, medians of {args.rounds} rounds:")
        for name, ts in times.items():
            m = statistics.median(ts)
            u, r = accuracy[name]
            print(f"  {name:16s} {m:8.3f} s  {m / base:5.2f} x random   unitary {u:7.3f}  "
                  f"residual {r:7.3f}")


if __name__ == "__main__":
    main()
