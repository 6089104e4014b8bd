/* The two-stage Householder congruence of a complex symmetric matrix, for
 * its tridiagonal T alone (the values path of the Takagi factorization):
 *
 *   1. dense -> band: A <- Q_j^H A conj(Q_j) with the block reflectors
 *      Q_j = I - V_j T_j V_j^H of panel QR factorizations (ZGEQRF, ZLARFT)
 *      of the kd columns left of the band, so that A becomes a complex
 *      symmetric band matrix of half-bandwidth kd; the update of the
 *      trailing matrix is level 3 (ZSYMM, ZSYR2K);
 *   2. band -> tridiagonal: bulge chasing by reflectors of length kd acting
 *      by congruence, H^H B conj(H), on the band held compactly.
 *
 * The reflectors of both stages are not kept: the routines give T only.
 * Nothing allocates; the caller passes the workspace, whose size comes from
 * cshTwoStageWorkspace. */
#ifndef ZENTROVA_ZCSHTRD_TWO_STAGE_H
#define ZENTROVA_ZCSHTRD_TWO_STAGE_H

#include <cstddef>

#include <zentrova/complex.h>

namespace zentrova {

/* The half-bandwidth kd the library reduces with, and the order from which
 * the two stages beat the one-stage reduction (zcshtrd) for T alone with
 * the BLAS on `threads` threads (<= 1: one). The chase runs on one thread,
 * so the crossover grows with the threads. */
int cshTwoStageBand();
int cshTwoStageCrossover(int threads);

/* The workspace (Complex elements) of cshBandReduce and of
 * cshTwoStageTridiagonal at order n and half-bandwidth kd >= 1: the
 * stage-1 panel's explicit reflectors and products, 2 n kd + 2 kd^2, which
 * stage 2 reuses for the band (2 kd x n) and three vectors of kd. */
size_t cshTwoStageWorkspace(int n, int kd);

/* Stage 1: the lower triangle of the order-n A (leading dimension lda)
 * reduced to half-bandwidth kd by congruence: on exit A(i, j) for
 * j <= i <= j + kd is the band; below it A holds the panels' reflectors
 * (as ZGEQRF leaves them), which are not part of the band. work as above. */
void cshBandReduce(int n, int kd, Complex *A, int lda, Complex *work);

/* Stage 2: the complex symmetric band B of order n and half-bandwidth kd
 * in compact lower storage, B(i, j) = AB[(i - j) + j * ldab] for
 * j <= i <= j + kd, with ldab >= 2 kd: rows kd + 1 .. 2 kd - 1 of each
 * column take the bulges of the chase and need not be set on entry.
 * Reduced to tridiagonal form: d(0..n-1) the complex diagonal, beta(0..n-2)
 * the real, signed subdiagonal. AB is overwritten; work holds
 * cshBandChaseWorkspace(kd). */
size_t cshBandChaseWorkspace(int kd);
void cshBandChase(int n, int kd, Complex *AB, int ldab, Complex *d, double *beta, Complex *work);

/* Both stages: T of the lower triangle of A (overwritten) as d and beta.
 * work holds cshTwoStageWorkspace(n, kd). */
void cshTwoStageReduce(int n, int kd, Complex *A, int lda, Complex *d, double *beta, Complex *work);

/* zcshtrd's T (a, and b >= 0 by the signature, which leaves a as it is)
 * by the two stages, for a finite A of any magnitude: an A whose largest
 * part lies far from 1 is scaled by a power of two as zcshtrd scales it,
 * and a and b scaled back. A's lower triangle is overwritten; work holds
 * cshTwoStageWorkspace(n, kd). Stops between panels and sweeps as zcshtrd
 * does (reduce.h, cshReductionStopped). */
void cshTwoStageTridiagonal(int n, Complex *A, int lda, Complex *a, double *b, Complex *work,
                            int kd);

}  // namespace zentrova

#endif
