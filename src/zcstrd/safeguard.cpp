#include "zcstrd/safeguard.h"

#include <cmath>

#include "linalg/matrix.h"
#include "linalg/records.h"

namespace zentrova {
namespace safeguard {

double nearBreakdownBound(double eps, double normX)
{
    return std::sqrt(eps) * normX / kLocalLossShare;
}

long long probeElements(int n, int width) { return (static_cast<long long>(n) + width) * kBuckets; }

long long blockSafeguardElements(int n, int p)
{
    return probeElements(n, p) + 2LL * n + static_cast<long long>(n) * p;
}

long long lanczosSafeguardElements(int n) { return probeElements(n, 1) + 2LL * n; }

void probeStart(Probe *probe, Complex *storage, int n, int width, unsigned long long seed)
{
    probe->n = n;
    probe->width = width;
    probe->z = storage;
    probe->c = storage + static_cast<size_t>(n) * kBuckets;
    const size_t count = static_cast<size_t>(n) * kBuckets;
    for (size_t i = 0; i < count; ++i)
        probe->z[i] = Complex{0.0, 0.0};
    probe->state = seed;
    probe->count = 0;
}

namespace {

/* xorshift64*: a small generator of the probe's own. */
unsigned long long nextRandom(unsigned long long &state)
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
}

}  // namespace

void probeAdd(Probe *probe, const ZMatrix *V)
{
    const int n = probe->n;
    for (int col = 0; col < V->cols; ++col) {
        const unsigned long long r = nextRandom(probe->state);
        const int bucket = static_cast<int>((r >> 32) % kBuckets);
        const int phase = static_cast<int>(r & 3); /* multiply by i^phase */
        const Complex *v = V->mat + static_cast<size_t>(col) * V->rows;
        Complex *z = probe->z + static_cast<size_t>(bucket) * n;
        for (int i = 0; i < n; ++i) {
            const Complex x = v[i];
            const Complex t = phase == 0   ? x
                              : phase == 1 ? Complex{-x.im, x.re}
                              : phase == 2 ? Complex{-x.re, -x.im}
                                           : Complex{x.im, -x.re};
            z[i].re += t.re;
            z[i].im += t.im;
        }
    }
    probe->count += V->cols;
}

bool probeSeen(const Complex *c, long long count, double scale)
{
    const double bound = kProbeFactor * std::sqrt(machEps()) * scale;
    for (long long i = 0; i < count; ++i)
        if (!(std::hypot(c[i].re, c[i].im) <= bound))
            return true;
    return false;
}

}  // namespace safeguard
}  // namespace zentrova
