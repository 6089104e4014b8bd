#include "safeguard.h"

#include <cmath>
#include <limits>

#include "../linalg/matrix.h"
#include "../linalg/random.h"
#include "../linalg/vector.h"

namespace safeguard {

double scaleMin() { return std::sqrt(std::numeric_limits<double>::min() / machEps()); }

double scaleFor(double norm)
{
    if (norm > 1.0 / scaleMin() || (norm > 0.0 && norm < scaleMin()))
        return std::ldexp(1.0, -std::ilogb(norm));
    return 1.0;
}

double nearBreakdownBound(double eps, double normX)
{
    return std::sqrt(eps) * normX / kLocalLossShare;
}

double orthAgainst(ZVector *v, const ZMatrix *basis, Complex *h, Complex *coef, int *passes)
{
    const int m = basis->cols;
    double before = vnorm(v);
    if (m == 0)
        return before;
    ZVector hv{h, m};
    double after = before;
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        mvmult(basis, "C", v, nullptr, &hv);               /* h = B^H v */
        for (int i = 0; i < m; ++i) {
            if (coef != nullptr) {
                coef[i].re += h[i].re;
                coef[i].im += h[i].im;
            }
            h[i] = Complex{-h[i].re, -h[i].im};
        }
        mvmult(basis, "N", &hv, v, v);                     /* v -= B h */
        after = vnorm(v);
        if (passes != nullptr)
            ++*passes;
        /* Twice at least; again while a pass cancels most of what it found. */
        if (pass >= 2 && !(after < kRepeatRatio * before))
            break;
        before = after;
    }
    return after;
}

long long probeElements(int n, int width)
{
    return (static_cast<long long>(n) + 2LL * width) * kProbes;
}

void probeStart(Probe *probe, Complex *storage, int n, int width, const int seed[4])
{
    probe->n = n;
    probe->width = width;
    probe->z = storage;
    probe->g = storage + static_cast<size_t>(n) * kProbes;
    probe->c = probe->g + static_cast<size_t>(width) * kProbes;
    for (int i = 0; i < 4; ++i)
        probe->seed[i] = seed[i];
}

void probeAdd(Probe *probe, const ZMatrix *V, bool first)
{
    ZMatrix Z{probe->z, probe->n, kProbes}, G{probe->g, V->cols, kProbes};
    randComplexMatSeeded(probe->seed, &G);
    mmult("+", V, "N", &G, "N", first ? nullptr : &Z, &Z);
}

bool probeLost(Probe *probe, const ZMatrix *V, double scale)
{
    ZMatrix Z{probe->z, probe->n, kProbes}, C{probe->c, kProbes, V->cols};
    mmult("+", &Z, "H", V, "N", nullptr, &C);            /* C = Z^H V */
    const double limit = kProbeFactor * std::sqrt(machEps()) * scale;
    for (int c = 0; c < kProbes; ++c) {
        const ZMatrix zc{probe->z + static_cast<size_t>(c) * probe->n, probe->n, 1};
        const double bound = limit * mnorm(&zc);
        for (int i = 0; i < V->cols; ++i) {
            const Complex x = probe->c[c + static_cast<size_t>(i) * kProbes];
            if (!(std::hypot(x.re, x.im) <= bound))
                return true;
        }
    }
    return false;
}

}  // namespace safeguard
