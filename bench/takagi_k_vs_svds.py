#!/usr/bin/env python3
"""The k largest Takagi pairs by zentrova against SciPy's svds, time,
products, memory peak and accuracy, in one run.

    PYTHONPATH=build/python python3 bench/takagi_k_vs_svds.py \
        [--hankel 4096,1e4,1e5,1e6] [--sparse 1e5,1e6] [--laplacian 90000] \
        [--noise 0.02] [--ks 10,20] \
        [--rounds 3] [--round-limit 1e4] [--quick]

Problems:
  hankel   H[i, j] = c[i + j] of a noisy signal of three damped complex
           exponentials, 2n - 1 samples (the damping scaled with n, so that
           the three stay above the noise floor at every n).
  scaled   a 2D complex-scaled operator on an Nx x Ny grid, n = Nx Ny,
           Nx/Ny about 1.3: the 5-point Laplacian of -div(a grad u) with
           a = 1/(1 + i s) in a layer at the boundary (s rising from 0 to 1
           over the outer 10% of each side, in each direction) plus a
           complex potential V = |x|^2 - i/2 exp(-|x|^2 / 0.1) on
           [-1.3, 1.3] x [-1, 1]; complex symmetric, not Hermitian. Its
           largest values lie close together (the top of a Laplacian).
  laplacian
           the 5-point Laplacian of an m x m grid (n = m^2, --laplacian
           gives n, rounded to a square) plus the complex diagonal
           u - 0.5i v, u and v uniform in [0, 1) (fixed seed): its ten
           largest values lie within 1e-3 of each other, relative.

Solvers (each row one of them, on the same problem):
  zentrova        hankel: zentrova.hankel_takagi (FFTW products in C);
                  scaled: zentrova.takagi_k on the scipy.sparse CSC matrix.
  svds_arpack     scipy.sparse.linalg.svds(solver='arpack') on a
                  LinearOperator: hankel, the same FFT product by numpy.fft
                  (matvec, rmatvec, matmat, rmatmat); scaled, the sparse
                  matrix's own products.
  svds_propack    the same with solver='propack' (SCIPY_USE_PROPACK=1 is set
                  for it, as SciPy 1.10 requires).
  dense_takagi    zentrova.takagi(H, vectors=False) on the formed Hankel
                  matrix, n <= 4096 only: the reference values there.
Every solver runs with its default tolerance: zentrova's residual
||A conj(w_j) - sigma_j w_j|| <= sqrt(eps) sigma_1, svds's tol=0 (machine
precision in ARPACK's and PROPACK's own measures), and its default basis
(zentrova p = 1 and the library's m, include/zentrova/zcstkk.h; ARPACK
ncv = max(2k + 1, 20); PROPACK a Krylov space of up to 10k vectors without
restarts). zentrova_m20 is zentrova with a basis of 20 vectors (m=20), on
the scaled problem zentrova_m60 and svds_arpack_ncv60 with 60 (m=60,
ncv=60). --svds-tol TOL gives svds another tol (ARPACK: the relative
accuracy of the Ritz values of A^H A; PROPACK: of the singular values).

Each run is a subprocess of its own (this script with --one), so that its
memory peak (ru_maxrss, which sees the C allocations too) is its own; the
rounds take the solvers in turn, and the time is the median over the
rounds. Columns:
  time       seconds of the solver call alone (median);
  products   columns multiplied by A or A^H (zentrova: its stats, the
             final check included; svds: counted in the operator);
  peak MB    the subprocess's peak resident set; base MB is the same just
             before the call (interpreter, NumPy, SciPy, the problem);
  accuracy   max_j |sigma_j - ref_j| / sigma_1 against dense_takagi where
             it ran, else against the row with the smallest residual
             (marked "ref");
  residual   max_j over the pairs of, zentrova, ||A conj(w_j) - sigma_j
             w_j|| / sigma_1, svds, max(||A v_j - s_j u_j||,
             ||A^H u_j - s_j v_j||) / s_1 (dense_takagi: values only, -).

Set OPENBLAS_NUM_THREADS=1 (the script sets it in its subprocesses) so that
every solver runs on one core. --quick: hankel n = 4096, 1e4, k = 10, one
round, no scaled problem.
"""

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import time

import numpy as np

SOLVERS = {
    "hankel": ["zentrova", "zentrova_m20", "svds_arpack", "svds_propack", "dense_takagi"],
    "scaled": ["zentrova", "zentrova_m60", "svds_arpack", "svds_arpack_ncv60", "svds_propack"],
    "laplacian": ["zentrova", "svds_arpack", "svds_propack"],
}
DENSE_LIMIT = 4096
SEED = 2024
COMPONENTS = [  # (amplitude, damping over the whole signal, angular frequency)
    (1.0, 2.0, 0.35),
    (0.6, 4.0, 1.10),
    (0.3, 1.0, -2.20),
]
NOISE = float(os.environ.get("HANKEL_NOISE", "0.02"))


def fast_length(target):
    """The smallest 2^a 3^b 5^c >= target, a length numpy.fft transforms fast."""
    best = 1 << max(0, (target - 1).bit_length())
    p5 = 1
    while p5 < best:
        p35 = p5
        while p35 < best:
            m = p35
            while m < target:
                m *= 2
            best = min(best, m)
            p35 *= 3
        p5 *= 5
    return best


def hankel_samples(n):
    length = 2 * n - 1
    t = np.arange(length) / length
    x = sum(a * np.exp(-d * t + 1j * w * np.arange(length)) for a, d, w in COMPONENTS)
    rng = np.random.default_rng(SEED)
    noise = rng.standard_normal(length) + 1j * rng.standard_normal(length)
    return x + NOISE / np.sqrt(2) * noise


class Counted:
    """A LinearOperator's products with a column count."""

    def __init__(self):
        self.columns = 0
        self.counting = True

    def count(self, p):
        if self.counting:
            self.columns += p


def hankel_operator(c, n, counter):
    """H and H^H = conj(H conj(.)) by numpy.fft: y = entries n-1 .. 2n-2 of
    the cyclic convolution of c with the reversed column."""
    from scipy.sparse.linalg import LinearOperator

    L = fast_length(2 * n - 1)
    chat = np.fft.fft(c[: 2 * n - 1], L)

    def matmat(X):
        X = np.asarray(X).reshape(n, -1)
        counter.count(X.shape[1])
        Z = np.zeros((L, X.shape[1]), dtype=np.complex128)
        Z[:n] = X[::-1]
        return np.fft.ifft(np.fft.fft(Z, axis=0) * chat[:, None], axis=0)[n - 1 : 2 * n - 1]

    def rmatmat(X):
        return matmat(np.conj(X)).conj()

    return LinearOperator(
        (n, n),
        matvec=lambda x: matmat(x)[:, 0],
        rmatvec=lambda x: rmatmat(np.asarray(x).reshape(n, 1))[:, 0],
        matmat=matmat,
        rmatmat=rmatmat,
        dtype=np.complex128,
    )


def scaled_operator(n):
    """The complex-scaled operator of order about n (see the module's text):
    an Nx x Ny grid of spacing h on [-1.3, 1.3] x [-1, 1], so that no
    symmetry of the domain repeats a value."""
    import scipy.sparse as sp

    Ny = int(round(np.sqrt(n / 1.3)))
    Nx = int(round(n / Ny))
    h = 2.0 / (Ny + 1)

    def scaled_second_difference(N):
        half = h * (N + 1) / 2
        mid = -half + h * (np.arange(N + 1) + 0.5)  # the half points between nodes
        layer = np.clip((np.abs(mid) - 0.9 * half) / (0.1 * half), 0.0, None) ** 2
        a = 1.0 / (1.0 + 1j * layer)
        T = sp.diags([-a[1:-1], a[:-1] + a[1:], -a[1:-1]], [-1, 0, 1], shape=(N, N)) / h**2
        return T, -half + h * np.arange(1, N + 1)

    Tx, x = scaled_second_difference(Nx)
    Ty, y = scaled_second_difference(Ny)
    X, Y = np.meshgrid(x, y, indexing="ij")
    r2 = (X**2 + Y**2).ravel()
    V = r2 - 0.5j * np.exp(-r2 / 0.1)
    return (
        sp.kron(Tx, sp.identity(Ny)) + sp.kron(sp.identity(Nx), Ty) + sp.diags(V)
    ).tocsc()


def laplacian_operator(n):
    """The grid Laplacian with a complex diagonal of order about n (see the
    module's text)."""
    import scipy.sparse as sp

    m = int(round(np.sqrt(n)))
    T = sp.diags([-np.ones(m - 1), 2 * np.ones(m), -np.ones(m - 1)], [-1, 0, 1])
    identity = sp.identity(m)
    rng = np.random.default_rng(0)
    diagonal = rng.random(m * m) - 0.5j * rng.random(m * m)
    return (sp.kron(T, identity) + sp.kron(identity, T) + sp.diags(diagonal)).tocsc().astype(
        np.complex128
    )


def sparse_operator(S, counter):
    from scipy.sparse.linalg import LinearOperator

    SH = S.conj().T.tocsc()

    def matmat(X):
        X = np.asarray(X).reshape(S.shape[0], -1)
        counter.count(X.shape[1])
        return S @ X

    def rmatmat(X):
        X = np.asarray(X).reshape(S.shape[0], -1)
        counter.count(X.shape[1])
        return SH @ X

    return LinearOperator(
        S.shape,
        matvec=lambda x: matmat(x)[:, 0],
        rmatvec=lambda x: rmatmat(x)[:, 0],
        matmat=matmat,
        rmatmat=rmatmat,
        dtype=np.complex128,
    )


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def run_one(solver, problem, n, k):
    """One run in this process: a dict of the row's measures."""
    import scipy.sparse.linalg as sl

    import zentrova

    counter = Counted()
    if problem == "hankel":
        c = hankel_samples(n)
        op = hankel_operator(c, n, counter)
        H = None
        if solver == "dense_takagi":
            i = np.arange(n)
            H = np.asfortranarray(c[i[:, None] + i[None, :]])
    else:
        S = scaled_operator(n) if problem == "scaled" else laplacian_operator(n)
        op = sparse_operator(S, counter)
    base = peak_mb()
    start = time.perf_counter()
    # A solver's name may end in the basis size it is given: _m60 (zentrova's
    # m), _ncv60 (ARPACK's ncv); without it, each its default.
    name, _, basis = solver.rpartition("_m") if "_m" in solver else (solver, "", "")
    if "_ncv" in solver:
        name, _, basis = solver.rpartition("_ncv")
    options = {}
    if basis:
        options = {"m": int(basis)} if name == "zentrova" else {"ncv": int(basis)}
    if name == "zentrova":
        if problem == "hankel":
            sigma, W, stats = zentrova.hankel_takagi(c, k, return_stats=True, **options)
        else:
            sigma, W, stats = zentrova.takagi_k(S, k, return_stats=True, **options)
        products = stats["products"]
    elif name == "dense_takagi":
        sigma = zentrova.takagi(H, vectors=False)[:k]
    else:
        tol = float(os.environ.get("SVDS_TOL", "0"))
        U, s, Vh = sl.svds(op, k=k, solver=name[5:], tol=tol, random_state=SEED, **options)
        order = np.argsort(s)[::-1]
        U, sigma, Vh = U[:, order], s[order], Vh[order]
    elapsed = time.perf_counter() - start
    peak = peak_mb()
    counter.counting = False
    if name == "zentrova":
        residual = np.linalg.norm(op.matmat(W.conj()) - W * sigma, axis=0).max() / sigma[0]
    elif name == "dense_takagi":
        products, residual = None, None
    else:
        products = counter.columns
        V = Vh.conj().T
        r1 = np.linalg.norm(op.matmat(V) - U * sigma, axis=0)
        r2 = np.linalg.norm(op.rmatmat(U) - V * sigma, axis=0)
        residual = max(r1.max(), r2.max()) / sigma[0]
    return dict(
        time=elapsed,
        products=products,
        peak=peak,
        base=base,
        sigma=[float(v) for v in sigma],
        residual=None if residual is None else float(residual),
    )


def spawn(solver, problem, n, k):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    if solver == "svds_propack":
        env["SCIPY_USE_PROPACK"] = "1"
    done = subprocess.run(
        [sys.executable, __file__, "--one", solver, problem, str(n), str(k)],
        capture_output=True,
        text=True,
        env=env,
    )
    if done.returncode != 0:
        tail = done.stderr.strip().splitlines()[-1:] or ["(no message)"]
        return dict(error=tail[0])
    return json.loads(done.stdout.strip().splitlines()[-1])


def sizes(text):
    return [int(float(v)) for v in text.split(",") if v]


def table(rows):
    """The rows of one (problem, n, k), with the accuracy column."""
    runs = {r["solver"]: r for r in rows if "error" not in r["runs"][0]}
    if "dense_takagi" in runs:
        ref = "dense_takagi"
    else:
        ref = min((r for r in runs if runs[r]["runs"][0]["residual"] is not None),
                  key=lambda r: runs[r]["runs"][0]["residual"], default=None)
    out = []
    for r in rows:
        first = r["runs"][0]
        if "error" in first:
            out.append(f"| {r['problem']} | {r['n']} | {r['k']} | {r['solver']} | failed: "
                       f"{first['error']} | | | | | |")
            continue
        t = statistics.median(x["time"] for x in r["runs"])
        peak = max(x["peak"] for x in r["runs"])
        base = max(x["base"] for x in r["runs"])
        if r["solver"] == ref:
            acc = "ref"
        else:
            s, s_ref = np.array(first["sigma"]), np.array(runs[ref]["runs"][0]["sigma"])
            acc = f"{np.abs(s - s_ref).max() / s_ref[0]:.1e}"
        res = "-" if first["residual"] is None else f"{first['residual']:.1e}"
        prod = "-" if first["products"] is None else str(first["products"])
        out.append(f"| {r['problem']} | {r['n']} | {r['k']} | {r['solver']} | {t:.3g} "
                   f"({len(r['runs'])}) | {prod} | {peak:.0f} | {base:.0f} | {acc} | {res} |")
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hankel", default="4096,1e4,1e5,1e6")
    parser.add_argument("--sparse", default="1e5,1e6", help="orders of the scaled problem")
    parser.add_argument("--laplacian", default="", help="orders of the grid Laplacian")
    parser.add_argument("--noise", type=float, default=NOISE,
                        help="the Hankel samples' noise (default 0.02)")
    parser.add_argument("--ks", default="10,20")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--round-limit", type=float, default=1e5,
                        help="orders above this run one round")
    parser.add_argument("--solvers", default="", help="only these, comma separated")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--svds-tol", type=float, default=0.0,
                        help="svds's tol (default 0: machine precision)")
    parser.add_argument("--one", nargs=4, metavar=("SOLVER", "PROBLEM", "N", "K"),
                        help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        solver, problem, n, k = args.one
        print(json.dumps(run_one(solver, problem, int(n), int(k))))
        return
    os.environ["SVDS_TOL"] = repr(args.svds_tol)
    os.environ["HANKEL_NOISE"] = repr(args.noise)
    if args.quick:
        args.hankel, args.sparse, args.ks, args.rounds = "4096,1e4", "", "10", 1
    only = set(args.solvers.split(",")) - {""}
    problems = [("hankel", n) for n in sizes(args.hankel)]
    problems += [("scaled", scaled_operator(n).shape[0]) for n in sizes(args.sparse)]
    problems += [("laplacian", laplacian_operator(n).shape[0]) for n in sizes(args.laplacian)]
    print("| problem | n | k | solver | time s (rounds) | products | peak MB | base MB "
          "| accuracy | residual |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for problem, n in problems:
        for k in sizes(args.ks):
            solvers = [s for s in SOLVERS[problem] if not only or s in only]
            solvers = [s for s in solvers if s != "dense_takagi" or n <= DENSE_LIMIT]
            rounds = args.rounds if n <= args.round_limit else 1
            rows = [dict(problem=problem, n=n, k=k, solver=s, runs=[]) for s in solvers]
            for _ in range(rounds):
                for row in rows:
                    if row["runs"] and "error" in row["runs"][0]:
                        continue
                    run = spawn(row["solver"], problem, n, k)
                    # A later round that fails is reported as the row's
                    # failure: no median of fewer rounds passes unseen.
                    if "error" in run:
                        row["runs"] = [run]
                        continue
                    row["runs"].append(run)
            for line in table(rows):
                print(line, flush=True)


if __name__ == "__main__":
    main()
