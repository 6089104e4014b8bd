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
 *  - The probe: a sketch of all inner products of a new vector q with the
 *    basis, x = Q^H q. Every basis vector is added, with a random phase,
 *    into one of kBuckets random buckets z_b, at O(n) a vector; z_b^H q is
 *    then the signed sum of the x_k of bucket b. A loss beyond
 *    kProbeFactor * sqrt(eps) in any single inner product shows in its
 *    bucket, blurred only by the others of that bucket (about
 *    ||x|| / sqrt(kBuckets)), at O(n kBuckets) a vector. The estimates are
 *    models of the loss; where the probe sees a loss they missed, the new
 *    direction and the next one are orthogonalized against the whole basis
 *    (both are needed: the next residual inherits the loss of the vector
 *    before it through the recurrence).
 *  - Scale: a matrix with ||A||_F outside [scaleMin(), 1/scaleMin()] is
 *    scaled by a power of two inside the stages. Their products with A are
 *    formed before that scaling, so a matrix whose entries lie nearer to
 *    underflow or overflow (largest part outside [entryScaleMin(),
 *    1/entryScaleMin()]) is first copied, scaled by a power of two, and the
 *    results scaled back (blkStageRun and lanStageRun, zcstrd.cpp).
 *
 * Every orthogonalization against the whole basis goes through
 * orthAgainst (linalg/row_kernels.h): classical Gram-Schmidt with
 * matrix-vector products, repeated while a pass cancels most of the vector
 * (at least twice: "twice is enough"), so that the result is orthogonal to
 * the basis to working accuracy however much of the vector cancels. */
#ifndef ZENTROVA_SAFEGUARD_H
#define ZENTROVA_SAFEGUARD_H

#include "linalg/records.h"
#include "linalg/row_kernels.h"
#include "linalg/scaling.h"

namespace zentrova {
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
/* The repetition of the Gram-Schmidt passes (linalg/row_kernels.h). */
using orth::kMaxPasses;
using orth::kRepeatRatio;
/* The probe: kBuckets buckets; a bucket value beyond kProbeFactor * sqrt(eps)
 * (times the scale of the probed vectors) counts as lost semi-orthogonality.
 * Random matrices keep every inner product below about sqrt(eps), and the
 * other inner products of a bucket blur it by about ||x|| / sqrt(kBuckets);
 * 2 sqrt(eps) lies clear of both, so that the probe acts on structured
 * matrices only. */
constexpr int kBuckets = 32;
constexpr double kProbeFactor = 2.0;

/* The scaling of matrices near underflow or overflow: the library's one
 * policy (linalg/scaling.h), which the stages and the routines built on
 * them ask for here. */
using scaling::entryScaleMin;
using scaling::largestPart;
using scaling::scaleEntries;
using scaling::scaleExponent;
using scaling::scaleFor;
using scaling::scaleMin;

/* The probe of one stage. */
struct Probe {
    Complex *z = nullptr; /* n x kBuckets bucket sums */
    Complex *c = nullptr; /* kBuckets x width bucket values of the probed vectors */
    int n = 0, width = 0;
    long long count = 0;          /* vectors added so far */
    unsigned long long state = 0; /* the probe's own generator */
};
/* Elements a probe of order n and block width needs. */
long long probeElements(int n, int width);
/* Elements of each stage's one safeguard allocation: its probe, then the
 * scratch of its orthogonalizations against the whole basis (h and the
 * coefficients, n each; the block stage also the n x p products of a
 * rebuild). */
long long blockSafeguardElements(int n, int p);
long long lanczosSafeguardElements(int n);
/* Points the probe into `storage`, zeroes the buckets and seeds it. The
 * probe draws from a generator of its own, so the stage's random sequence is
 * the same with or without it. */
void probeStart(Probe *probe, Complex *storage, int n, int width, unsigned long long seed);
/* Adds the columns of V (n x at most width) to the buckets. */
void probeAdd(Probe *probe, const ZMatrix *V);
/* Whether the probed columns (scaled by 1/scale) are seen beyond
 * semi-orthogonality to the vectors added so far, from their bucket values
 * c (count of them, Z^H V: the probe sums of the stage's kernels). */
bool probeSeen(const Complex *c, long long count, double scale);

}  // namespace safeguard
}  // namespace zentrova

#endif
