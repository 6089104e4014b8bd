/*
 * Multiplies a Hankel matrix, given by its samples, with blocks of vectors through FFTW and runs
 * the Takagi iteration on that product. Set-up picks the transform length, makes the plans and
 * stores the spectrum of the samples; each later product reverses the columns into a shared
 * buffer, transforms, multiplies by the spectrum, transforms back and copies out a window. The
 * buffer is overwritten by each product, so one set-up must not serve two products at the same
 * time. A set-up that succeeds must be followed by the release; one that fails has already
 * released what it held.
 */
#include "takagi_k/hankel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>

#include <fftw3.h>

#include <zentrova/zcstkk.h>

#include "linalg/call.h"
#include "linalg/memory.h"
#include "takagi_k/takagi_k.h"
#include "zcstrd/safeguard.h"

namespace zentrova {

namespace {

/* FFTW's planner has global state: every plan of the library is made and
 * destroyed under this lock. */
std::mutex &plannerLock()
{
    // A function-local static is constructed on first use, and the language makes that safe when
    // several threads arrive together.
    static std::mutex lock;
    return lock;
}

// Relies on Complex being two adjacent doubles, real part first, which is the layout of
// fftw_complex.
fftw_complex *asFftw(Complex *x) { return reinterpret_cast<fftw_complex *>(x); }

}  // namespace

int hankelLength(long long target)
{
    long long best = LLONG_MAX;
    // Searching below 2 * target suffices, since a power of two lies in [target, 2 * target). For
    // n = 12 the target is 23 and the result 24 = 2^3 * 3; the products are long long so that they
    // can pass INT_MAX before the final test.
    for (long long a = 1; a < 2 * target; a *= 2)
        for (long long b = a; b < 2 * target; b *= 3)
            for (long long c = b; c < 2 * target; c *= 5)
                for (long long d = c; d < 2 * target; d *= 7)
                    if (d >= target && d < best)
                        best = d;
    return best <= INT_MAX ? static_cast<int>(best) : 0;
}

// Also releases a set-up that stopped halfway: plans not yet made are null and skipped, and the
// reset leaves no stale pointers. It takes the planner lock itself, so a caller must not hold it.
void hankelFree(HankelProduct *h)
{
    {
        const std::lock_guard<std::mutex> guard(plannerLock());
        if (h->forward != nullptr)
            fftw_destroy_plan(static_cast<fftw_plan>(h->forward));
        if (h->backward != nullptr)
            fftw_destroy_plan(static_cast<fftw_plan>(h->backward));
    }
    memFree(h->chat);
    memFree(h->Z);
    *h = HankelProduct{};
}

int hankelInit(HankelProduct *h, int n, const Complex *c, int batch)
{
    *h = HankelProduct{};
    const long long samples = 2LL * n - 1;
    const int L = hankelLength(samples);
    // No length fits an int, which is reported like a lack of storage.
    if (L == 0)
        return 1;
    h->n = n;
    h->L = L;
    h->batch = batch;
    h->chat = memAllocArray<Complex>(L);
    h->Z = memAllocArray<Complex>(static_cast<long long>(L) * batch);
    if (h->chat == nullptr || h->Z == nullptr) {
        hankelFree(h);
        return 1;
    }
    // Transforms the samples in place a single time and is destroyed at the end of the set-up,
    // whereas the two batch plans live as long as h.
    fftw_plan once = nullptr;
    {
        const std::lock_guard<std::mutex> guard(plannerLock());
        /* FFTW_ESTIMATE plans without touching the arrays, in little time
         * for any length. */
        once = fftw_plan_dft_1d(L, asFftw(h->chat), asFftw(h->chat), FFTW_FORWARD, FFTW_ESTIMATE);
        const int len[1] = {L};
        // Stride 1 and distance L put column t at Z + L t; input and output are the same buffer,
        // so each transform overwrites Z.
        h->forward = fftw_plan_many_dft(1, len, batch, asFftw(h->Z), nullptr, 1, L, asFftw(h->Z),
                                        nullptr, 1, L, FFTW_FORWARD, FFTW_ESTIMATE);
        h->backward = fftw_plan_many_dft(1, len, batch, asFftw(h->Z), nullptr, 1, L, asFftw(h->Z),
                                         nullptr, 1, L, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    if (once == nullptr || h->forward == nullptr || h->backward == nullptr) {
        if (once != nullptr) {
            // This guard must end before hankelFree, which locks the same non-recursive mutex and
            // would otherwise deadlock.
            const std::lock_guard<std::mutex> guard(plannerLock());
            fftw_destroy_plan(once);
        }
        hankelFree(h);
        return 1;
    }
    const int count = static_cast<int>(samples);
    // A largest part of 12, for instance, gives ec = -3, since 12 * 2^-3 = 1.5.
    h->ec = safeguard::scaleExponent(safeguard::largestPart(c, count, 1, count), 1.0, 1.0);
    safeguard::scaleEntries(c, count, 1, count, h->ec, h->chat, count);
    // The tail must be zero before the transform runs, or leftover memory would enter the spectrum
    // as extra samples.
    for (int i = count; i < L; ++i)
        h->chat[i] = Complex{0.0, 0.0};
    // Runs outside the lock because FFTW allows plans to be executed concurrently; planning and
    // destroying are what need it.
    fftw_execute(once);
    {
        const std::lock_guard<std::mutex> guard(plannerLock());
        fftw_destroy_plan(once);
    }
    return 0;
}

int hankelApply(void *user, int n, int p, const Complex *X, int ldx, Complex *Y, int ldy)
{
    auto *h = static_cast<HankelProduct *>(user);
    const int L = h->L;
    /* 2^-ec / L in one factor where it is a normal number (then one
     * rounding, as scaling the exponent of z / L would give). */
    const double inverse = 1.0 / L;
    // Undoes both the scaling of the samples and the factor L that FFTW's unnormalized pair of
    // transforms introduces. With L = 12 and ec = -3 it is 8 / 12.
    const double factor = std::ldexp(inverse, -h->ec);
    const bool byFactor = factor >= std::numeric_limits<double>::min() && std::isfinite(factor);
    for (int s = 0; s < p; s += h->batch) {
        const int cols = std::min(h->batch, p - s);
        // The plans have a fixed width, so the whole batch is filled even when fewer columns
        // remain: p = 10 with batch = 4 gives rounds of 4, 4 and 2.
        for (int t = 0; t < h->batch; ++t) {
            Complex *z = h->Z + static_cast<size_t>(L) * t;
            if (t >= cols) {
                /* A last, narrower batch: the unused columns are
                 * transformed too, as zeros. */
                std::fill(z, z + L, Complex{0.0, 0.0});
                continue;
            }
            const Complex *x = X + static_cast<size_t>(ldx) * (s + t);
            for (int j = 0; j < n; ++j)
                z[j] = x[n - 1 - j];
            std::fill(z + n, z + L, Complex{0.0, 0.0});
        }
        fftw_execute(static_cast<fftw_plan>(h->forward));
        for (int t = 0; t < cols; ++t) {
            Complex *z = h->Z + static_cast<size_t>(L) * t;
            for (int i = 0; i < L; ++i) {
                const Complex a = z[i], b = h->chat[i];
                z[i] = Complex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
            }
        }
        fftw_execute(static_cast<fftw_plan>(h->backward));
        for (int t = 0; t < cols; ++t) {
            // The wanted window starts at n - 1. For n = 2 and L = 3, entry 1 is c0 z1 + c1 z0 =
            // c0 x0 + c1 x1, which is row 0 of H x, and entry 2 is row 1.
            const Complex *z = h->Z + static_cast<size_t>(L) * t + (n - 1);
            Complex *y = Y + static_cast<size_t>(ldy) * (s + t);
            if (byFactor)
                for (int i = 0; i < n; ++i)
                    y[i] = Complex{z[i].re * factor, z[i].im * factor};
            else
                for (int i = 0; i < n; ++i)
                    y[i] = Complex{std::ldexp(z[i].re * inverse, -h->ec),
                                   std::ldexp(z[i].im * inverse, -h->ec)};
        }
    }
    return 0;
}

}  // namespace zentrova

extern "C" void zcstkkHankel(const int *n, const int *k, const Complex *c, const long long *nc,
                             const ZcstkkOptions *options, double *sigma, Complex *W,
                             const int *ldw, double *residual, ZcstkkStats *stats, int *info)
{
    using namespace zentrova;
    const CallScope call;
    *info = zcstkkCheckSizes(*n, *k);
    /* nc first: it says how much of c may be read. */
    const long long samples = 2LL * *n - 1;
    if (*info == 0 && *nc < samples)
        *info = -4;
    if (*info == 0)
        for (long long i = 0; i < samples; ++i)
            if (!std::isfinite(c[i].re) || !std::isfinite(c[i].im)) {
                *info = -3;
                break;
            }
    KkSettings settings;
    if (*info == 0)
        *info = zcstkkRenumber(zcstkkCheckOptions(*n, *k, options, *ldw, &settings), 5, 8);
    if (*info != 0)
        return;
    HankelProduct h;
    // The batch equals the block size, and zcstkkRun asks for at most p columns at a time, so each
    // product takes one round of transforms. On failure nothing is left to free.
    if (hankelInit(&h, *n, c, settings.p) != 0) {
        *info = 1;
        return;
    }
    *info = zcstkkRun(*n, *k, hankelApply, &h, settings, sigma, W, *ldw, residual, stats);
    hankelFree(&h);
}
