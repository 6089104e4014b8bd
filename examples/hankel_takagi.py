#!/usr/bin/env python3
"""The singular values of a noisy signal's Hankel matrix, by zentrova.takagi.

A signal made of a few damped complex exponentials,
    x_k = sum_j c_j exp((-d_j + i w_j) k) + noise,   k = 0 .. 2m-2,
gives the m x m Hankel matrix H[i, j] = x[i + j], which is complex symmetric
(H = H^T). Without noise its rank is the number of exponentials; with noise
that many singular values stand out above a floor. Their Takagi vectors are
where subspace methods for the frequencies start.

    python3 examples/hankel_takagi.py [OUTPUT.png]

writes the plot (default hankel_singular_values.png) and prints the number
of components found, the largest gap between neighbouring values, and the
accuracy of the factorization H = W diag(sigma) W^T.
"""

import sys

import matplotlib

matplotlib.use("Agg")  # files only: no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import zentrova  # noqa: E402

M = 200
COMPONENTS = [  # (amplitude, damping per sample, angular frequency)
    (1.0, 0.002, 0.35),
    (0.6, 0.004, 1.10),
    (0.3, 0.001, -2.20),
]
NOISE = 0.02


def noisy_signal(length, rng):
    k = np.arange(length)
    x = sum(c * np.exp((-d + 1j * w) * k) for c, d, w in COMPONENTS)
    noise = rng.standard_normal(length) + 1j * rng.standard_normal(length)
    return x + NOISE / np.sqrt(2) * noise


def hankel(x, m):
    i = np.arange(m)
    return np.asfortranarray(x[i[:, None] + i[None, :]])


def model_order(sigma):
    """The number of values above the largest gap (as a ratio) among the
    first half: where the signal's values end and the noise floor starts."""
    half = sigma[: len(sigma) // 2]
    ratios = half[:-1] / half[1:]
    return int(np.argmax(ratios)) + 1, float(ratios.max())


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "hankel_singular_values.png"
    rng = np.random.default_rng(2024)
    H = hankel(noisy_signal(2 * M - 1, rng), M)
    sigma, W = zentrova.takagi(H, seed=1)
    order, gap = model_order(sigma)
    eps = np.finfo(float).eps / 2
    residual = np.linalg.norm(H - (W * sigma) @ W.T) / (M * eps * np.linalg.norm(H))
    loss = np.abs(W.conj().T @ W - np.eye(M)).max() / (M * eps)

    fig, ax = plt.subplots(figsize=(7, 4.5))
    ax.semilogy(np.arange(1, M + 1), sigma, ".", color="tab:blue", label="singular values")
    ax.semilogy(np.arange(1, order + 1), sigma[:order], "o", color="tab:red",
                label=f"signal ({order} components)")
    ax.set_xlabel("index j")
    ax.set_ylabel("sigma_j")
    ax.set_title(f"Takagi factorization of a {M} x {M} Hankel matrix (noise {NOISE})")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(output, dpi=100)

    print(f"components: {order}")
    print(f"gap sigma_{order} / sigma_{order + 1}: {gap:.1f}")
    print(f"||H - W S W^T||_F / (m eps ||H||_F): {residual:.2f}")
    print(f"max |W^H W - I| / (m eps): {loss:.2f}")
    print(f"plot: {output}")


if __name__ == "__main__":
    main()
