/* The product of a complex Hankel matrix with a block, by FFT (FFTW).
 *
 * H(i, j) = c(i + j), i, j = 0 .. n-1, from the 2n - 1 samples c. Row i of
 * H X is a correlation of c with a column x of X:
 *     y_i = sum_j c_{i+j} x_j = (c * z)_{i+n-1},   z_t = x_{n-1-t},
 * a linear convolution of c (2n - 1 samples) with the reversed column z
 * (n samples), of which the entries n-1 .. 2n-2 are wanted. A cyclic
 * convolution of length L >= 2n - 1 gives them unaliased (the linear
 * convolution has 3n - 2 entries, and those it wraps around land below
 * n - 1), so
 *     y = entries n-1 .. 2n-2 of IFFT(FFT(c) .* FFT(z)) / L,
 * with FFT(c) formed once, and the p columns transformed together by one
 * plan of `batch` columns (FFTW's plan_many). L is the smallest number
 * 2^a 3^b 5^c 7^d >= 2n - 1, lengths FFTW transforms fast. Work O(p L log L)
 * a block, storage (batch + 1) L complex numbers; H is never formed.
 *
 * The samples are scaled by the power of two 2^ec that brings their
 * largest part into [1, 2) (exactly), so that the transforms neither
 * overflow nor lose the small samples to underflow; each product is scaled
 * back. FFTW's planner is not thread-safe: plans are made and destroyed
 * under one lock of this module. */
#ifndef ZENTROVA_TAKAGI_K_HANKEL_H
#define ZENTROVA_TAKAGI_K_HANKEL_H

#include <zentrova/complex.h>

namespace zentrova {

struct HankelProduct {
    int n = 0;
    int L = 0;               /* the transform length */
    int batch = 0;           /* columns transformed together */
    int ec = 0;              /* the samples' scale exponent */
    Complex *chat = nullptr; /* FFT of the scaled samples, L */
    Complex *Z = nullptr;    /* L x batch transform buffer */
    void *forward = nullptr; /* the plans (fftw_plan) */
    void *backward = nullptr;
};

/* The smallest 2^a 3^b 5^c 7^d >= target (target >= 1), or 0 when none
 * fits an int. */
int hankelLength(long long target);

/* Set-up for order n >= 1, the 2n - 1 finite samples c and batch >= 1
 * columns. 0, or 1 when its storage or a plan could not be obtained
 * (everything released). */
int hankelInit(HankelProduct *h, int n, const Complex *c, int batch);
void hankelFree(HankelProduct *h);

/* Y = H X for the n x p X (leading dimension ldx) into Y (ldy): a
 * ZcstkkProduct with the HankelProduct as `user`. Always returns 0. */
int hankelApply(void *user, int n, int p, const Complex *X, int ldx, Complex *Y, int ldy);

}  // namespace zentrova

#endif
