/* zcstkk: the k largest Takagi pairs of a complex symmetric operator
 * (documented in include/zentrova/zcstkk.h): the argument checks, the
 * expansion of the basis and the loop of expansions, convergence checks and
 * thick restarts (the small problem and the restart are restart.cpp's).
 *
 * Storage of a call (n x .. arrays with leading dimension n):
 *   Q  n x (m + p)  the basis and the next block; during an expansion the
 *                   new product lands in the columns after the next block
 *   X  n x p        the conjugated block handed to the product
 *   T  (m+p)^2      T and its coupling C to the next block (restart.h)
 *   V  m x m, sig m, res m   the Ritz pairs and their residual estimates
 *   h  m + p        scratch of the Gram-Schmidt passes
 *   S  max(256, p) x m      scratch of the restart
 * Every product is multiplied by 2^e, e fixed by the largest part of the
 * first product with a nonzero entry, so that the iteration runs on numbers
 * near 1; sigma and the residuals are divided by it at the end. */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include <zentrova/takagi.h>
#include <zentrova/zcstkk.h>

#include "linalg/call.h"
#include "linalg/lapack.h"
#include "linalg/machine.h"
#include "linalg/matrix.h"
#include "linalg/memory.h"
#include "linalg/random.h"
#include "linalg/records.h"
#include "linalg/vector.h"
#include "takagi_k/restart.h"
#include "takagi_k/takagi_k.h"
#include "zcstrd/kernels.h"
#include "zcstrd/safeguard.h"

namespace zentrova {

namespace {

/* The default basis size: 2k + max(kRoom, kBlockRoom p), room for about
 * 20 new vectors between restarts, more with a block. Room matters where
 * the largest values lie close together: for the 2D complex-scaled
 * operator of bench/takagi_k_vs_svds.py (n = 40000, k = 10) m = 21 took
 * 9309 products and 11.1 s, m = 30 3745 and 7.6 s, m = 40 2001 and 5.2 s,
 * m = 60 1316 and 5.5 s (k = 20: m = 41 12.4 s, m = 60 8.7 s), while for
 * the Hankel matrix of bench/takagi_k_bench.cpp (n = 1e5, k = 10) m = 21,
 * 30, 40 took 0.82, 0.70, 0.81 s (k = 20: m = 41, 50, 60 1.5, 1.8,
 * 1.7 s). With blocks (Hankel, k = 10): p = 2, m = 22, 30, 40 1.6, 1.2,
 * 1.1 s; p = 3, m = 24, 36, 48 2.6, 1.5, 1.4 s. */
const long long kRoom = 20;
const long long kBlockRoom = 8;
/* The default cap: kProductsPerBasis m columns. */
const long long kProductsPerBasis = 500;
/* Breakdown: a new column whose remainder after the orthogonalization is at
 * most kBreakdownFactor sqrt(n) eps ||A|| (||A|| estimated by the largest
 * column norm of the products so far) is rounding noise of the product and
 * of the Gram-Schmidt passes: it is replaced by a random direction. */
const double kBreakdownFactor = 1.0;
/* The convergence test on the estimates leaves room for what they do not
 * see, the rounding of the product and of the relation A conj(Q) = Q T +
 * Q_+ C: est_j + kAllowanceFactor sqrt(n) eps ||A|| <= tol sigma_1, so that
 * the true residuals of the final product meet tol sigma_1 too. */
const double kAllowanceFactor = 1.0;
/* The default tolerance asks the values too to be accurate: a Ritz value
 * whose residual is r lies within about r^2 / gap of A's value, the gap
 * taken to the Ritz values outside its cluster (those whose distance
 * exceeds the two residuals). With tol = sqrt(eps) alone that is off by
 * up to about 14 n eps sigma_1 among the close values of a noise floor
 * (a Hankel matrix of three damped exponentials and noise 1e-3, n =
 * 1500, k = 10); the pair must also meet r^2 / gap <= kValueShare n eps
 * sigma_1, and needs no residual below kFloorFactor times the rounding
 * bound for that. */
const double kValueShare = 1.0;
const double kFloorFactor = 2.0;
/* Stagnation: the iteration stops (INFO ZCSTKK_STAGNATED) when the k
 * estimates all lie at the rounding floor (kFloorFactor times the rounding
 * bound) without meeting the tolerance, or when the largest of them has
 * not halved over kStallRestarts restarts. More products do not help
 * there. */
const int kStallRestarts = 100;
/* The block's passes against the basis leave a new column orthogonal to it
 * relative to its norm before them; where the passes within the block then
 * leave less than kRepeatShare of it, or less than kRenewGuard times the
 * breakdown bound, the column is orthogonalized against everything again. */
const double kRepeatShare = 0.5;
const double kRenewGuard = 4.0;
/* The kept vectors are orthonormalized again every kRenewEvery restarts
 * (renewKept). */
const int kRenewEvery = 8;
/* A random direction orthogonalized against the basis keeps at least this
 * share of its norm unless the basis nearly spans the space; otherwise
 * another is drawn, up to kFreshTries in all. */
const double kFreshShare = 0.1;
const int kFreshTries = 3;
/* orthPasses: another pass while one leaves less than kOwnRepeatRatio of
 * the vector, kMaxOwnPasses at most (orthAgainst's rule). */
const double kOwnRepeatRatio = 0.5;
const int kMaxOwnPasses = 4;
/* Exponents e of the powers of two 2^e that are normal numbers, and the
 * largest finite double. */
const int kLargestFactorExponent = 1022;
const double kHuge = std::numeric_limits<double>::max();

Complex *column(Complex *X, int n, int j) { return X + static_cast<size_t>(n) * j; }

/* The state of one call. */
struct Work {
    int n = 0, k = 0, p = 0, m = 0, ldt = 0;
    Complex *Q = nullptr, *X = nullptr, *T = nullptr, *V = nullptr, *h = nullptr, *S = nullptr,
            *H = nullptr;
    double *sig = nullptr, *res = nullptr, *norms = nullptr;
    ZcstkkProduct product = nullptr;
    void *user = nullptr;
    int (*progress)(long long, void *) = nullptr;
    void *progressData = nullptr;
    int seed[4] = {0, 0, 0, 1};
    int e = 0;            /* the products' scale exponent */
    bool scaled = false;  /* e is fixed */
    double normEst = 0.0; /* largest column norm of a scaled product */
    RowKernels rows;      /* the one-process kernels of the Gram-Schmidt passes */
    long long products = 0, calls = 0;

    Work() = default;
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    ~Work()
    {
        for (void *x : {static_cast<void *>(Q), static_cast<void *>(X), static_cast<void *>(T),
                        static_cast<void *>(V), static_cast<void *>(h), static_cast<void *>(S),
                        static_cast<void *>(H), static_cast<void *>(sig), static_cast<void *>(res),
                        static_cast<void *>(norms)})
            memFree(x);
    }
};

/* LAPACK's generator seed (0 .. 4095 each, the last odd) from the caller's
 * 64 bits, mixed first (splitmix64) so that nearby seeds start apart. */
void seedFrom(unsigned long long seed, int out[4])
{
    unsigned long long z = seed + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<int>((z >> (12 * i)) & 4095ULL);
    out[3] |= 1;
}

/* Y = 2^e A op(Z) for the n x q block Z (leading dimension ldz; op =
 * conj when `conjugate`), through X; Y has leading dimension n. 0; 3
 * when the product failed or gave a value that is not finite; 4 when the
 * progress function asked to stop before it. */
int multiply(Work &w, const Complex *Z, int ldz, int q, bool conjugate, Complex *Y)
{
    const int n = w.n;
    for (int j = 0; j < q; ++j) {
        const Complex *z = Z + static_cast<size_t>(ldz) * j;
        Complex *x = column(w.X, n, j);
        for (int i = 0; i < n; ++i)
            x[i] = conjugate ? Complex{z[i].re, -z[i].im} : z[i];
    }
    if (w.progress != nullptr && w.progress(w.products, w.progressData) != 0)
        return ZCSTKK_STOPPED;
    ++w.calls;
    w.products += q;
    int failed = 0;
    {
        /* The caller's product is not part of this call: a library call
         * made inside it starts afresh and leaves this call's state alone. */
        const CallerCode caller;
        failed = w.product(w.user, n, q, w.X, n, Y, n);
    }
    if (failed != 0)
        return 3;
    const size_t count = static_cast<size_t>(n) * q;
    if (!w.scaled) {
        double largest = 0.0;
        for (size_t i = 0; i < count; ++i)
            largest = std::max(largest, std::max(std::fabs(Y[i].re), std::fabs(Y[i].im)));
        /* A NaN is passed over here and found below; an infinity leaves
         * e = 0 and is found below too. */
        if (largest > 0.0 && std::isfinite(largest)) {
            w.e = -std::ilogb(largest);
            w.scaled = true;
        }
    }
    /* Multiplying by 2^e rounds exactly as scaling the exponent does, as
     * long as 2^e is a normal number itself. */
    const bool byFactor = std::abs(w.e) <= kLargestFactorExponent;
    const double factor = byFactor ? std::ldexp(1.0, w.e) : 1.0;
    for (int j = 0; j < q; ++j) {
        Complex *y = column(Y, n, j);
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            Complex z = y[i];
            z = byFactor ? Complex{z.re * factor, z.im * factor}
                         : Complex{std::ldexp(z.re, w.e), std::ldexp(z.im, w.e)};
            /* Tested scaled: a NaN or infinity stays one, and a product
             * far larger than the first one may overflow in the scale. */
            if (!(std::fabs(z.re) <= kHuge && std::fabs(z.im) <= kHuge))
                return 3;
            y[i] = z;
            sum += z.re * z.re + z.im * z.im;
        }
        /* Scaled, the entries lie near 1 (up to about n times more): the
         * squares do not overflow, and a column whose squares underflow is
         * far below the norm estimate anyway. Where they do overflow the
         * norm is taken without squares. */
        double norm = std::sqrt(sum);
        if (!std::isfinite(norm)) {
            const ZVector v{y, n};
            norm = vnorm(&v);
        }
        w.normEst = std::max(w.normEst, norm);
    }
    return 0;
}

double roundingBound(const Work &w)
{
    return std::sqrt(static_cast<double>(w.n)) * kEps * w.normEst;
}

/* ||v||_2 with a compensated sum of the squares (Knuth's two-sum carries
 * the error of each addition), accurate to about eps at any n: the squares'
 * own roundings add up to at most eps/2 of the sum, and the additions'
 * are carried. A norm summed in order, as ZLANGE's is, errs by about
 * sqrt(n) eps, and a vector divided by it keeps that error in q^H q - 1:
 * 1.4e-14 at n = 22500, above the 10 eps sqrt(m) that the Gram-Schmidt
 * passes keep off the diagonal. Falls back to vnorm where the squares
 * would overflow or vanish. */
double accurateNorm(const ZVector &v)
{
    /* Four independent sums (the real and imaginary parts of even and odd
     * entries), each with its own carried error, so that the additions do
     * not wait on one another; combined at the end. */
    double sum[4] = {0.0, 0.0, 0.0, 0.0}, error[4] = {0.0, 0.0, 0.0, 0.0};
    auto add = [&sum, &error](int lane, double x) {
        const double square = x * x;
        const double total = sum[lane] + square;
        const double back = total - sum[lane];
        error[lane] += (sum[lane] - (total - back)) + (square - back);
        sum[lane] = total;
    };
    const int pairs = v.len / 2 * 2;
    for (int i = 0; i < pairs; i += 2) {
        add(0, v.vec[i].re);
        add(1, v.vec[i].im);
        add(2, v.vec[i + 1].re);
        add(3, v.vec[i + 1].im);
    }
    if (pairs < v.len) {
        add(0, v.vec[pairs].re);
        add(1, v.vec[pairs].im);
    }
    double all = 0.0, allError = error[0] + error[1] + error[2] + error[3];
    for (double part : sum) {
        const double total = all + part;
        const double back = total - all;
        allError += (all - (total - back)) + (part - back);
        all = total;
    }
    const double norm = std::sqrt(all + allError);
    if (!(norm > 1e-150 && norm < 1e150))
        return vnorm(&v);
    return norm;
}

/* v scaled to unit norm by its accurate norm, which is returned. */
double normalize(ZVector *v)
{
    const double norm = accurateNorm(*v);
    vscale(1.0 / norm, v, v);
    return norm;
}

/* v -= B (B^H v), B = Q's columns 0 .. c-1, at least minPasses times and
 * again while a pass cancels most of v (as orthAgainst, with the
 * compensated norm, which costs a fraction of the scaled sum of squares'
 * divisions); the projections are added into coef when it is not null.
 * Returns ||v||. */
double orthPasses(Work &w, Complex *v, int c, Complex *coef, int minPasses)
{
    const int n = w.n, inc = 1;
    const Complex one{1.0, 0.0}, minusOne{-1.0, 0.0}, zero{0.0, 0.0};
    const ZVector x{v, n};
    double before = accurateNorm(x), after = before;
    if (c == 0)
        return before;
    for (int pass = 1; pass <= kMaxOwnPasses; ++pass) {
        ZGEMV("C", &n, &c, &one, w.Q, &n, v, &inc, &zero, w.h, &inc);
        if (coef != nullptr)
            for (int i = 0; i < c; ++i) {
                coef[i].re += w.h[i].re;
                coef[i].im += w.h[i].im;
            }
        ZGEMV("N", &n, &c, &minusOne, w.Q, &n, w.h, &inc, &one, v, &inc);
        after = accurateNorm(x);
        if (pass >= minPasses && !(after < kOwnRepeatRatio * before))
            break;
        before = after;
    }
    return after;
}

/* Column c of Q made orthonormal against columns 0 .. c-1 (c < n); the
 * projections are added into coef (c entries) when it is not null. Returns
 * the norm of the remainder that was normalized, or 0 when that remainder
 * was noise (breakdown) and a random direction orthogonal to the basis took
 * its place. */
double orthonormalize(Work &w, int c, Complex *coef, int minPasses = 2)
{
    ZVector v{column(w.Q, w.n, c), w.n};
    /* Two passes at least, whatever the first cancels: a single pass
     * leaves the new column with the basis's own loss of orthogonality
     * times ||B^H v|| / ||remainder||, up to twice it where half the column
     * cancels, and the restarts carry that loss on into the next basis;
     * over hundreds of restarts it grew geometrically to O(1) (a random
     * symmetric A of order 60 with tol below the rounding floor returned
     * sigma_1 = 162 for ||A|| = 21 after 6053 products). After
     * lanczosStep the first pass is that step's, and one pass over the
     * basis suffices unless it cancels most of what is left. */
    double norm = orthPasses(w, v.vec, c, coef, minPasses);
    /* Below the smallest normal number 1/norm would overflow. */
    const double bound =
        std::fmax(kBreakdownFactor * roundingBound(w), std::numeric_limits<double>::min());
    const bool fresh = !(norm > bound);
    if (fresh) {
        ZMatrix M{v.vec, w.n, 1};
        for (int attempt = 0; attempt < kFreshTries; ++attempt) {
            randComplexMatSeeded(w.seed, &M);
            const double before = accurateNorm(v);
            norm = orthPasses(w, v.vec, c, nullptr, 2);
            if (norm > kFreshShare * before)
                break;
        }
    }
    const double coupling = normalize(&v);
    return fresh ? 0.0 : coupling;
}

/* The kept vectors Q(:, 0 .. kk-1) orthonormalized again, in place (the
 * next block after them is orthogonal to them already and stays as it
 * is). Q V_kk rounds, and its loss adds up over the restarts: a few eps a
 * restart, 1.8e-14 after 56 restarts of a 16 x 16 grid Laplacian with a
 * complex diagonal (m = 12), where a renewal every kRenewEvery restarts
 * keeps W within 3 .. 7 eps sqrt(m) (every 4: 1 .. 5.4; the renewal costs
 * as much Gram-Schmidt as about half a restart's new vectors). The change
 * of each vector is of the size of that loss, which the arrow T does not
 * see beyond rounding. */
void renewKept(Work &w, int kk)
{
    for (int c = 0; c < kk; ++c) {
        ZVector v{column(w.Q, w.n, c), w.n};
        orthPasses(w, v.vec, c, nullptr, 2);
        normalize(&v);
    }
}

/* For p = 1, the first pass of column c = j + 1 (the product of q_j) by
 * what T already knows: A conj(q_j) = sum_{i<j} q_i T(j, i) + q_j alpha +
 * the next vector, T(j, i) = T(i, j) stored when column i was expanded
 * (one entry on a three-term stretch, the arrow's kk after a restart), and
 * alpha = q_j^H v. What is left of v along the basis is then rounding and
 * the basis's own small loss, which one pass over the whole basis removes
 * with little cancellation: the basis is read about twice a column instead
 * of four times for two full passes (n = 90000, m = 40: 20 s to 17 s on
 * the grid Laplacian of bench/takagi_k_vs_svds.py, 13 s with the
 * compensated norms of orthPasses). The subtracted
 * couplings go into t (rows 0 .. j), to which the pass adds its own. */
void lanczosStep(Work &w, int j, Complex *t)
{
    const int n = w.n, ldt = w.ldt;
    Complex *v = column(w.Q, n, j + 1);
    int first = j;
    for (int i = 0; i < j; ++i) {
        const Complex r = w.T[j + static_cast<size_t>(ldt) * i];
        t[i] = r;
        if (first == j && (r.re != 0.0 || r.im != 0.0))
            first = i;
    }
    const Complex minusOne{-1.0, 0.0}, one{1.0, 0.0};
    const int inc = 1, count = j - first;
    if (count > 0)
        ZGEMV("N", &n, &count, &minusOne, column(w.Q, n, first), &n, t + first, &inc, &one, v,
              &inc);
    Complex alpha{0.0, 0.0};
    zdotc(n, column(w.Q, n, j), 1, v, 1, &alpha);
    t[j] = alpha;
    const Complex minusAlpha{-alpha.re, -alpha.im};
    ZGEMV("N", &n, &inc, &one, column(w.Q, n, j), &n, &minusAlpha, &inc, &one, v, &inc);
}

/* The p new columns at base .. base+p-1 of Q against the basis columns
 * 0 .. base-1, two passes of matrix products (each pass reads the basis
 * once for the whole block, where column by column it is read p times);
 * the projections are added into T's columns base-p .. base-1. */
void blockAgainstBasis(Work &w, int base)
{
    const int n = w.n, p = w.p, ldt = w.ldt;
    const Complex one{1.0, 0.0}, minusOne{-1.0, 0.0}, zero{0.0, 0.0};
    Complex *Y = column(w.Q, n, base);
    for (int pass = 0; pass < 2; ++pass) {
        /* The norms after the first pass: a second pass that cancels most
         * of a column leaves it for orthonormalize (againstBlock). */
        if (pass == 1)
            for (int l = 0; l < p; ++l) {
                const ZVector v{column(Y, n, l), n};
                w.norms[l] = vnorm(&v);
            }
        ZGEMM("C", "N", &base, &p, &n, &one, w.Q, &n, Y, &n, &zero, w.H, &ldt);
        ZGEMM("N", "N", &n, &p, &base, &minusOne, w.Q, &n, w.H, &ldt, &one, Y, &n);
        for (int l = 0; l < p; ++l) {
            Complex *t = column(w.T, ldt, base - p + l);
            const Complex *h = column(w.H, ldt, l);
            for (int i = 0; i < base; ++i) {
                t[i].re += h[i].re;
                t[i].im += h[i].im;
            }
        }
    }
}

/* New column base+l, already orthogonal to the basis, against the block's
 * columns before it (coefficients added into coef, l entries) and
 * normalized, its norm into *diag. False, with the column as it was left,
 * where that cancelled most of the column or left rounding noise: the
 * orthogonality to the basis is then no longer assured relative to what is
 * left, and orthonormalize takes the column against everything once more
 * (and treats a breakdown). */
bool againstBlock(Work &w, int base, int l, Complex *coef, Complex *diag)
{
    ZVector v{column(w.Q, w.n, base + l), w.n};
    const double before = vnorm(&v);
    if (!(before >= kRepeatShare * w.norms[l]))
        return false;
    double norm = before;
    if (l > 0) {
        const ZMatrix B{column(w.Q, w.n, base), w.n, l};
        norm = orthAgainst(w.rows, v.vec, &B, w.h, coef, nullptr);
    }
    const double bound = std::fmax(kBreakdownFactor * roundingBound(w) * kRenewGuard,
                                   std::numeric_limits<double>::min());
    if (!(norm > bound) || !(norm >= kRepeatShare * before))
        return false;
    *diag = Complex{normalize(&v), 0.0};
    return true;
}

/* One expansion: the block at columns nb .. nb+p-1 of Q multiplied, its
 * product orthonormalized into columns nb+p .. nb+2p-1 (the next block),
 * T's columns nb .. nb+p-1 filled. 0, or 3 from the product. */
int expand(Work &w, int nb)
{
    const int n = w.n, p = w.p, ldt = w.ldt;
    const int info = multiply(w, column(w.Q, n, nb), n, p, true, column(w.Q, n, nb + p));
    if (info != 0)
        return info;
    for (int l = 0; l < p; ++l)
        zeroFill(column(w.T, ldt, nb + l), ldt);
    const int base = nb + p;
    if (p > 1)
        blockAgainstBasis(w, base);
    for (int l = 0; l < p; ++l) {
        Complex *t = column(w.T, ldt, nb + l);
        const int c = base + l;
        /* A conj(q_{nb+l}) = sum_i q_i t_i + q_c t_c: the projections on
         * the basis and on the new columns before c, then the remainder. */
        if (p == 1) {
            lanczosStep(w, nb, t);
            t[c] = Complex{orthonormalize(w, c, t, 1), 0.0};
        } else if (!againstBlock(w, base, l, t + base, &t[c])) {
            t[c] = Complex{orthonormalize(w, c, t), 0.0};
        }
    }
    /* T = T^T: the rows above the block keep the couplings stored when
     * their columns were expanded (or at the restart); those the passes
     * measured differ from them by rounding. The block's own diagonal
     * block is made symmetric. */
    auto T = [&w, ldt](int i, int j) -> Complex & { return w.T[i + static_cast<size_t>(ldt) * j]; };
    for (int l = 0; l < p; ++l)
        for (int i = 0; i < nb; ++i)
            T(i, nb + l) = T(nb + l, i);
    for (int l = 0; l < p; ++l)
        for (int i = l + 1; i < p; ++i) {
            const Complex a = T(nb + i, nb + l), b = T(nb + l, nb + i);
            const Complex mean{0.5 * (a.re + b.re), 0.5 * (a.im + b.im)};
            T(nb + i, nb + l) = mean;
            T(nb + l, nb + i) = mean;
        }
    return 0;
}

/* The distance from Ritz value j to the nearest of the nb values outside
 * its cluster (kHuge when there is none). */
double gapOutside(const Work &w, int nb, int j)
{
    double gap = kHuge;
    for (int i = 0; i < nb; ++i) {
        const double d = std::fabs(w.sig[i] - w.sig[j]);
        if (i != j && d > w.res[i] + w.res[j])
            gap = std::fmin(gap, d);
    }
    return gap;
}

/* Whether the first k estimates meet the tolerance with the allowance,
 * and with `accurate` the values' bound r^2 / gap too. */
bool converged(const Work &w, int nb, double tol, bool accurate)
{
    const double allowance = kAllowanceFactor * roundingBound(w);
    const double target = tol * w.sig[0] - allowance;
    const double floor = kFloorFactor * roundingBound(w);
    for (int j = 0; j < w.k; ++j) {
        if (!(w.res[j] <= target))
            return false;
        if (accurate && w.res[j] > floor) {
            const double bound = kValueShare * w.n * kEps * w.sig[0];
            const double r = w.res[j] + allowance;
            if (r * r > bound * gapOutside(w, nb, j))
                return false;
        }
    }
    return true;
}

/* Whether every one of the first k estimates lies at the rounding floor. */
bool atFloor(const Work &w)
{
    const double floor = kFloorFactor * roundingBound(w);
    for (int j = 0; j < w.k; ++j)
        if (!(w.res[j] <= floor))
            return false;
    return true;
}

double largestEstimate(const Work &w)
{
    double worst = 0.0;
    for (int j = 0; j < w.k; ++j)
        worst = std::fmax(worst, w.res[j]);
    return worst;
}

/* The outputs from the k Ritz vectors in W: one more product of them gives
 * the true residuals. 0 or 3. */
int finish(Work &w, double tol, double *sigma, Complex *W, int ldw, double *residual,
           ZcstkkStats *stats, Complex *Y)
{
    const int n = w.n, k = w.k;
    for (int j0 = 0; j0 < k; j0 += w.p) {
        const int q = std::min(w.p, k - j0);
        const int info = multiply(w, column(W, ldw, j0), ldw, q, true, Y);
        if (info != 0)
            return info;
        for (int j = 0; j < q; ++j) {
            ZVector y{column(Y, n, j), n};
            const ZVector x{column(W, ldw, j0 + j), n};
            vplusd("-", w.sig[j0 + j], &x, &y, &y);
            w.res[j0 + j] = vnorm(&y);
        }
    }
    int good = 0;
    double worst = 0.0;
    while (good < k && w.res[good] <= tol * w.sig[0]) {
        if (w.sig[0] > 0.0)
            worst = std::fmax(worst, w.res[good] / w.sig[0]);
        ++good;
    }
    for (int j = 0; j < k; ++j) {
        sigma[j] = std::ldexp(w.sig[j], -w.e);
        residual[j] = std::ldexp(w.res[j], -w.e);
    }
    if (stats != nullptr) {
        stats->converged = good;
        stats->maxResidual = worst;
    }
    return good == k ? 0 : 2;
}

/* The counters into stats; after a failed product (INFO 3) or a stop
 * (INFO 4) no pair counts as converged. */
void countsOut(const Work &w, int restarts, int info, ZcstkkStats *stats)
{
    if (stats == nullptr)
        return;
    stats->products = w.products;
    stats->calls = w.calls;
    stats->restarts = restarts;
    if (info == 3 || info == ZCSTKK_STOPPED) {
        stats->converged = 0;
        stats->maxResidual = 0.0;
    }
}

/* A basis of m + p columns would span the whole space: A is formed by
 * products with the unit vectors and factored densely. */
int denseRoute(Work &w, double tol, double *sigma, Complex *W, int ldw, double *residual,
               ZcstkkStats *stats)
{
    const int n = w.n;
    w.X = memAllocArray<Complex>(n, w.p);
    w.Q = memAllocArray<Complex>(n, n); /* A, then V */
    w.V = memAllocArray<Complex>(n, n); /* the unit vectors, then A's Takagi vectors */
    w.sig = memAllocArray<double>(n);
    w.res = memAllocArray<double>(n);
    if (w.X == nullptr || w.Q == nullptr || w.V == nullptr || w.sig == nullptr || w.res == nullptr)
        return 1;
    const Complex zero{0.0, 0.0}, one{1.0, 0.0};
    ZLASET("A", &n, &n, &zero, &one, w.V, &n);
    for (int j0 = 0; j0 < n; j0 += w.p) {
        const int q = std::min(w.p, n - j0);
        const int info = multiply(w, column(w.V, n, j0), n, q, false, column(w.Q, n, j0));
        if (info != 0) {
            countsOut(w, 0, info, stats);
            return info;
        }
    }
    /* The symmetric part: an operator symmetric to rounding gives A to
     * rounding, and zcstkf wants it symmetric within its tolerance. */
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) {
            Complex &a = w.Q[i + static_cast<size_t>(n) * j];
            Complex &b = w.Q[j + static_cast<size_t>(n) * i];
            a = Complex{0.5 * (a.re + b.re), 0.5 * (a.im + b.im)};
            b = a;
        }
    const int zeroP = 0;
    int info = 0;
    zcstkf("V", &n, w.Q, &n, &zeroP, w.sig, w.V, &n, nullptr, &info);
    if (info != 0)
        return 1;
    ZLACPY("A", &n, &w.k, w.V, &n, W, &ldw);
    info = finish(w, tol, sigma, W, ldw, residual, stats, w.Q);
    /* The whole space was seen: more products cannot do better. */
    if (info == 2)
        info = ZCSTKK_STAGNATED;
    countsOut(w, 0, info, stats);
    return info;
}

}  // namespace

int zcstkkCheckSizes(int n, int k)
{
    if (n < 2)
        return -1;
    if (k < 1 || k >= n)
        return -2;
    return 0;
}

int zcstkkCheckOptions(int n, int k, const ZcstkkOptions *options, int ldw, KkSettings *settings)
{
    ZcstkkOptions o{};
    if (options != nullptr)
        o = *options;
    KkSettings s;
    if (o.p < 0 || o.p > n - k)
        return -5;
    s.p = o.p == 0 ? 1 : o.p;
    if (o.m == 0) {
        long long m = 2LL * k + std::max(kRoom, kBlockRoom * s.p);
        m = (m + s.p - 1) / s.p * s.p;
        m = std::min<long long>(m, n);
        s.m = static_cast<int>(std::max<long long>(m, static_cast<long long>(k) + s.p));
    } else {
        if (o.m < 0 || static_cast<long long>(o.m) < static_cast<long long>(k) + s.p || o.m > n)
            return -5;
        s.m = o.m;
    }
    if (!(o.tol >= 0.0 && o.tol < 1.0))
        return -5;
    s.tol = o.tol == 0.0 ? std::sqrt(kEps) : o.tol;
    s.accurate = o.tol == 0.0;
    if (o.maxProducts < 0)
        return -5;
    s.maxProducts = o.maxProducts == 0 ? kProductsPerBasis * s.m : o.maxProducts;
    s.seed = o.seed;
    s.progress = o.progress;
    s.progressData = o.progressData;
    if (ldw < n)
        return -8;
    *settings = s;
    return 0;
}

int zcstkkRenumber(int info, int optionsAt, int ldwAt)
{
    if (info == -5)
        return -optionsAt;
    if (info == -8)
        return -ldwAt;
    return info;
}

int zcstkkRun(int n, int k, ZcstkkProduct product, void *user, const KkSettings &settings,
              double *sigma, Complex *W, int ldw, double *residual, ZcstkkStats *stats)
{
    const QuietFailures quiet;
    Work w;
    w.n = n;
    w.k = k;
    w.rows = localRowKernels(n, false);
    w.p = settings.p;
    w.m = settings.m;
    w.ldt = w.m + w.p;
    w.product = product;
    w.user = user;
    w.progress = settings.progress;
    w.progressData = settings.progressData;
    seedFrom(settings.seed, w.seed);
    const double tol = settings.tol;
    if (static_cast<long long>(w.m) + w.p > n)
        return denseRoute(w, tol, sigma, W, ldw, residual, stats);

    const int p = w.p, m = w.m, ldt = w.ldt;
    w.Q = memAllocArray<Complex>(n, m + p);
    w.X = memAllocArray<Complex>(n, p);
    w.T = memAllocArray<Complex>(ldt, ldt);
    w.V = memAllocArray<Complex>(m, m);
    w.h = memAllocArray<Complex>(ldt);
    w.H = memAllocArray<Complex>(ldt, p);
    w.norms = memAllocArray<double>(p);
    w.S = memAllocArray<Complex>(std::max(static_cast<int>(kKkChunkRows), p), m);
    w.sig = memAllocArray<double>(m);
    w.res = memAllocArray<double>(m);
    if (w.Q == nullptr || w.X == nullptr || w.T == nullptr || w.V == nullptr || w.h == nullptr ||
        w.H == nullptr || w.norms == nullptr || w.S == nullptr || w.sig == nullptr ||
        w.res == nullptr)
        return 1;
    const Complex zero{0.0, 0.0};
    ZLASET("A", &ldt, &ldt, &zero, &zero, w.T, &ldt);

    /* The start block: random, orthonormalized. */
    ZMatrix start{w.Q, n, p};
    randComplexMatSeeded(w.seed, &start);
    for (int l = 0; l < p; ++l)
        orthonormalize(w, l, nullptr);

    int nb = 0, restarts = 0;
    bool pairs = false;                /* sig, V, res are those of T(0 .. nb-1, 0 .. nb-1) */
    bool stalled = false, met = false; /* why the loop stopped, unless the cap */
    double best = kHuge;               /* the smallest largest estimate at a restart */
    int bestAt = 0;                    /* and the restart where it last halved */
    for (;;) {
        if (nb >= k && w.products + p > settings.maxProducts)
            break;
        int info = expand(w, nb);
        if (info != 0) {
            countsOut(w, restarts, info, stats);
            return info;
        }
        nb += p;
        pairs = false;
        if (nb < k)
            continue;
        if (kkRitz(nb, p, w.T, ldt, w.sig, w.V, m, w.res) != 0)
            return 1;
        pairs = true;
        if (converged(w, nb, tol, settings.accurate)) {
            met = true;
            break;
        }
        if (atFloor(w)) {
            stalled = true;
            break;
        }
        if (nb + p > m) {
            const double largest = largestEstimate(w);
            if (largest <= 0.5 * best) {
                best = largest;
                bestAt = restarts;
            } else if (restarts - bestAt >= kStallRestarts) {
                stalled = true;
                break;
            }
            /* Keep k and half of the rest of the room for the next blocks:
             * the more kept, the better the restarted start, the fewer new
             * products between restarts. */
            const int kk = std::max(k, k + (m - p - k) / 2);
            kkRestart(n, nb, p, kk, w.Q, w.T, ldt, w.sig, w.V, m, w.S);
            nb = kk;
            ++restarts;
            if (restarts % kRenewEvery == 0)
                renewKept(w, kk);
            pairs = false;
        }
    }
    if (!pairs && kkRitz(nb, p, w.T, ldt, w.sig, w.V, m, w.res) != 0)
        return 1;
    kkVectors(n, nb, k, w.Q, w.V, m, W, ldw);
    int info = finish(w, tol, sigma, W, ldw, residual, stats, w.Q);
    /* Not converged although the estimates said so: the product's rounding
     * is beyond the allowance, and more products would not help either. */
    if (info == 2 && (stalled || met))
        info = ZCSTKK_STAGNATED;
    countsOut(w, restarts, info, stats);
    return info;
}

}  // namespace zentrova

extern "C" {

void zcstkkDefaults(ZcstkkOptions *options)
{
    if (options != nullptr)
        *options = ZcstkkOptions{};
}

void zcstkk(const int *n, const int *k, ZcstkkProduct product, void *user,
            const ZcstkkOptions *options, double *sigma, Complex *W, const int *ldw,
            double *residual, ZcstkkStats *stats, int *info)
{
    using namespace zentrova;
    const CallScope call;
    *info = zcstkkCheckSizes(*n, *k);
    if (*info == 0 && product == nullptr)
        *info = -3;
    KkSettings settings;
    if (*info == 0)
        *info = zcstkkCheckOptions(*n, *k, options, *ldw, &settings);
    if (*info != 0)
        return;
    *info = zcstkkRun(*n, *k, product, user, settings, sigma, W, *ldw, residual, stats);
}

}  // extern "C"
