/* Safeguards shared by the two stages of zcstrd.
 *
 * Partial reorthogonalization trusts cheap estimates of the loss of
 * orthogonality. On matrices with structure (Krylov spaces that close,
 * residuals far below ||A||, graded spectra) those estimates can be wrong,
 * and both stages then fall back on measured, exact work:
 *
 *  - Breakdown: a residual at most kBreakdownFactor * n * eps * ||X||_F
 *    (X = A in the block stage, T_b in the Lanczos stage) is at the level of
 *    the rounding error of the step's product with X: the Krylov space has
 *    closed in that direction. The stage continues with a fresh random
 *    direction orthogonalized against the whole basis; the coupling there
 *    is exactly zero and T splits.
 *  - Near breakdown: a residual so small against ||X||_F (or a block
 *    coupling so ill-conditioned) that the step's own rounding error,
 *    amplified by the normalization, could spoil semi-orthogonality, which
 *    the estimates (scaled by the recurrence coefficients, not by ||X||) do
 *    not see: the new direction is orthogonalized against the whole basis
 *    before it is normalized.
 *  - The probe: kProbes random combinations z = sum_k Q_k G_k of the basis,
 *    kept up to date at O(n p kProbes) a step. z^H q for a new vector q is
 *    a random combination of all its inner products with the basis: a
 *    value beyond kProbeFactor * sqrt(eps) * ||z|| (the estimates' own
 *    slack) shows a loss that the estimates missed.
 *  - Scale: a matrix with ||A||_F outside [scaleMin(), 1/scaleMin()] is
 *    scaled by a power of two inside the stages.
 *
 * Every orthogonalization against the whole basis goes through
 * orthAgainst: classical Gram-Schmidt with matrix-vector products, repeated
 * while a pass cancels most of the vector (at least twice: "twice is
 * enough"), so that the result is orthogonal to the basis to working
 * accuracy however much of the vector cancels. */
#ifndef ZENTROVA_SAFEGUARD_H
#define ZENTROVA_SAFEGUARD_H

#include "../linalg/records.h"

namespace safeguard {

/* Breakdown bound: kBreakdownFactor * n * eps * ||X||_F. The product of a
 * step with X errs by about that much, so a smaller residual is noise. */
constexpr double kBreakdownFactor = 1.0;
/* A step commits rounding errors of about eps ||X||_F in its residual; the
 * new direction, the residual divided by its coupling b (or multiplied by
 * B_j^{-1}), carries them amplified by 1/b. Where that amplification could
 * bring a single step's loss of orthogonality above the share
 * kLocalLossShare of sqrt(eps), which the estimates (scaled by the
 * recurrence coefficients, not by ||X||) do not see, the direction is
 * orthogonalized against the whole basis: for a scalar coupling that is
 * b < nearBreakdownBound = sqrt(eps) ||X||_F / kLocalLossShare. Random
 * matrices stay orders of magnitude away from it. */
constexpr double kLocalLossShare = 0.01;
double nearBreakdownBound(double eps, double normX);
/* After an orthogonalization the treated inner products are of rounding
 * size; their estimates restart as random values of size kResetNoise * eps. */
constexpr double kResetNoise = 1.5;
/* A pass of Gram-Schmidt that leaves less than kRepeatRatio of the vector's
 * norm cancelled so much that the rounding of the subtraction may exceed
 * eps relative to what is left: one more pass follows (at most kMaxPasses). */
constexpr double kRepeatRatio = 0.5;
constexpr int kMaxPasses = 4;
/* The probe: kProbes combinations; a value beyond kProbeFactor * sqrt(eps)
 * * ||z|| counts as lost semi-orthogonality. */
constexpr int kProbes = 2;
constexpr double kProbeFactor = 2.0;

/* sqrt(safmin / eps): the scale bounds of LAPACK's drivers. */
double scaleMin();
/* The power of two that brings ||A||_F = norm into [scaleMin, 1/scaleMin],
 * or 1 when it is there already (or zero). */
double scaleFor(double norm);

/* v -= B (B^H v), repeated as above, B the m columns of `basis` (rows =
 * v->len). h holds at least m elements of scratch; when coef is not null,
 * the projections of all passes are added into coef[0 .. m-1]. Returns
 * ||v|| after the last pass; *passes (when not null) is increased by the
 * number of passes run. */
double orthAgainst(ZVector *v, const ZMatrix *basis, Complex *h, Complex *coef, int *passes);

/* The probe of one stage. */
struct Probe {
    Complex *z = nullptr;  /* n x kProbes combinations */
    Complex *g = nullptr;  /* width x kProbes random weights */
    Complex *c = nullptr;  /* kProbes x width inner products */
    int n = 0, width = 0;
    int seed[4] = {0, 0, 0, 1};
};
/* Elements a probe of order n and block width needs (one allocation). */
long long probeElements(int n, int width);
/* Points the probe into `storage` and seeds it. The probe draws from a seed
 * of its own, so the stage's random sequence is the same with or without
 * it. */
void probeStart(Probe *probe, Complex *storage, int n, int width, const int seed[4]);
/* z += V G (z = V G when first) for the width columns V of a new block. */
void probeAdd(Probe *probe, const ZMatrix *V, bool first);
/* Whether the columns V (scaled by 1/scale) are seen beyond
 * semi-orthogonality to the combined basis. */
bool probeLost(Probe *probe, const ZMatrix *V, double scale);

}  // namespace safeguard

#endif
