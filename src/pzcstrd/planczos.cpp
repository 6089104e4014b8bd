#include "pzcstrd/planczos.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "linalg/lapack.h"
#include "linalg/memory.h"
#include "linalg/random.h"
#include "zcstrd/entry.h"
#include "zcstrd/lantri.h"
#include "zcstrd/safeguard.h"
#include "zcstrd/tbtimes.h"
#include "zcstrd/tridiag.h"

namespace zentrova {

namespace {

const Complex kOneC{1.0, 0.0}, kZeroC{0.0, 0.0};
/* The single-process Lanczos stage's probe seed. */
const unsigned long long kProbeSeed = 0xd1b54a32d192ed03ULL;

struct PLan {
    Rows L;
    int n = 0;
    bool full = false;
    bool lanInit = false;
    Complex *P = nullptr;     /* ld x n */
    Complex *v = nullptr;     /* n: p_k whole */
    Complex *band = nullptr;  /* the band copy of T_b (tbtimes.h), whole */
    Complex *y = nullptr;     /* n: T_b conj(p_k) about this process's rows */
    Complex *r = nullptr;     /* ld: the residual */
    Complex *h = nullptr;     /* n: coefficients */
    Complex *fresh = nullptr; /* n: a fresh direction, all rows */
    Complex *probeStore = nullptr;
    safeguard::Probe probe;
    bool fullNext = false;
    std::vector<int> counts, displs;
};
PLan s;

Complex *column(int k) { return s.P + static_cast<size_t>(k - 1) * s.L.ld; }

/* r = T_b conj(v) on this process's rows, from the band copy. */
void bandProduct()
{
    bandTimesConjRows(s.n, tri.blkSize, s.band, s.v, s.L.first, s.L.first + s.L.m, s.y);
    std::memcpy(s.r, s.y + s.L.first, static_cast<size_t>(s.L.m) * sizeof(Complex));
}

void orthAgainstAll(Complex *x, int k)
{
    int passes = 0;
    rowsOrthAgainst(s.L, x, s.P, k, s.h, nullptr, &passes);
    lanTriCountersRef().reorthVectors += static_cast<long long>(passes) * k;
}

/* One pass against the intervals of the estimates, one reduction. */
void intervalPass(int k)
{
    const LanTriView view = lanTriView();
    const int one = 1;
    int total = 0;
    for (int i = 0; i < view.nIntv; ++i) {
        const int cnt = view.up[i] - view.low[i] + 1;
        if (s.L.m > 0)
            zgemv_("C", &s.L.m, &cnt, &kOneC, column(view.low[i]), &s.L.ld, s.r, &one, &kZeroC,
                   s.h + total, &one, 1);
        else
            for (int c = 0; c < cnt; ++c)
                s.h[total + c] = kZeroC;
        total += cnt;
    }
    commSum(s.L.comm, s.h, total);
    total = 0;
    for (int i = 0; i < view.nIntv; ++i) {
        const int cnt = view.up[i] - view.low[i] + 1;
        rowsSubtract(s.L, column(view.low[i]), cnt, s.h + total, 1, s.r);
        total += cnt;
    }
    lanTriReorthControl(k);
    tri.b_m[k - 1] = rowsNorm(s.L, s.r);
}

bool needsFullReorth(int k)
{
    const bool inherited = s.fullNext;
    const int nbk = safeguard::kBuckets, one = 1;
    if (s.L.m > 0)
        zgemm_("C", "N", &nbk, &one, &s.L.m, &kOneC, s.probe.z, &s.L.m, s.r, &s.L.ld, &kZeroC,
               s.probe.c, &nbk, 1, 1);
    else
        for (int i = 0; i < nbk; ++i)
            s.probe.c[i] = kZeroC;
    commSum(s.L.comm, s.probe.c, nbk);
    s.fullNext = safeguard::probeSeen(s.probe.c, nbk, tri.b_m[k - 1]);
    return s.fullNext || inherited;
}

void freshDirection(int k)
{
    tri.b_m[k - 1] = 0.0;
    ZVector all{s.fresh, s.n};
    randComplexVec(&all);
    Complex *next = column(k + 1);
    std::memcpy(next, s.fresh + s.L.first, static_cast<size_t>(s.L.m) * sizeof(Complex));
    orthAgainstAll(next, k);
    rowsScale(s.L, 1.0 / rowsNorm(s.L, next), next);
    lanTriRestartEstimates(k);
    ++lanTriCountersRef().freshVectors;
}

void fullReorth(int k)
{
    orthAgainstAll(s.r, k);
    tri.b_m[k - 1] = rowsNorm(s.L, s.r);
    lanTriRestartEstimates(k);
    ++lanTriCountersRef().reorthPasses;
    ++lanTriCountersRef().fullReorths;
}

/* r = T_b conj(p_k) - a_k p_k - b_{k-1} p_{k-1}. */
void residual(int k)
{
    commGather(s.L.comm, column(k), s.v, s.counts.data(), s.displs.data());
    bandProduct();
    Complex *ak = &tri.a_m[k - 1];
    rowsGram(s.L, column(k), 1, s.r, 1, ak);
    const Complex minusA{-ak->re, -ak->im};
    const Complex *pk = column(k);
    for (int i = 0; i < s.L.m; ++i)
        s.r[i] = Complex{s.r[i].re + minusA.re * pk[i].re - minusA.im * pk[i].im,
                         s.r[i].im + minusA.re * pk[i].im + minusA.im * pk[i].re};
    if (k > 1) {
        const double bp = tri.b_m[k - 2];
        const Complex *pp = column(k - 1);
        for (int i = 0; i < s.L.m; ++i)
            s.r[i] = Complex{s.r[i].re - bp * pp[i].re, s.r[i].im - bp * pp[i].im};
    }
}

template <typename T>
bool obtain(T *&ptr, long long a, long long b = 1)
{
    ptr = memAllocArray<T>(a < 1 ? 1 : a, b < 1 ? 1 : b);
    return ptr != nullptr;
}

}  // namespace

int pLanczosInit(const Rows &L, Complex *a, double *b, bool full)
{
    s.L = L;
    s.n = L.n;
    s.full = full;
    s.lanInit = false;
    s.counts.assign(static_cast<size_t>(L.comm->size), 0);
    s.displs.assign(static_cast<size_t>(L.comm->size), 0);
    for (int r = 0; r < L.comm->size; ++r) {
        s.counts[r] = rowsCount(L, r);
        s.displs[r] = r * L.rb < L.n ? r * L.rb : L.n;
    }
    tri.P = nullptr;
    tri.a_m = a;
    tri.b_m = b;
    tri.fullPolicy = full;
    const auto bandCount = static_cast<long long>(bandElements(s.n, tri.blkSize));
    const bool ok = obtain(s.P, L.ld, s.n) && obtain(s.v, s.n) && obtain(s.band, bandCount) &&
                    obtain(s.y, s.n) && obtain(s.r, L.ld) && obtain(s.h, s.n) &&
                    obtain(s.fresh, s.n) &&
                    obtain(s.probeStore, safeguard::probeElements(L.m > 0 ? L.m : 1, 1));
    if (!ok)
        return 1;
    /* lanTriInit releases the hand-over itself when it fails. */
    if (lanTriInit() != 0)
        return 1;
    s.lanInit = true;
    return 0;
}

void pLanczosRun()
{
    const int n = s.n;
    const LanTriBounds bounds = lanTriControlStart();
    bandFromBlocks(n / tri.blkSize, tri.blkSize, tri.M_m, tri.B_m, s.band);
    safeguard::probeStart(&s.probe, s.probeStore, s.L.m, 1, kProbeSeed);
    s.fullNext = false;
    LanTriCounters &counters = lanTriCountersRef();
    for (int i = 0; i < s.L.m; ++i)
        column(1)[i] = Complex{1.0 / std::sqrt(static_cast<double>(n)), 0.0};

    int order = n;
    for (int k = 1; k <= n; ++k) {
        counters.steps = k;
        residual(k);
        if (k == n)
            break;
        const ZMatrix pk{column(k), s.L.ld, 1};
        safeguard::probeAdd(&s.probe, &pk);
        tri.b_m[k - 1] = rowsNorm(s.L, s.r);
        if (!s.full) {
            lanTriEstimate(k);
            if (lanTriView().secondPass == 0)
                lanTriIntervals(k);
            const LanTriView view = lanTriView();
            if (view.reorthNeeded == 1 || view.secondPass == 1)
                intervalPass(k);
        }
        if (std::isnan(tri.b_m[k - 1])) {
            order = k;
            break;
        }
        double bk = tri.b_m[k - 1];
        if (bk > bounds.breakdown &&
            (s.full || bk < bounds.nearBreakdown || needsFullReorth(k) || k >= n - 2)) {
            fullReorth(k);
            bk = tri.b_m[k - 1];
        }
        if (!(bk > bounds.breakdown)) {
            freshDirection(k);
            continue;
        }
        Complex *next = column(k + 1);
        std::memcpy(next, s.r, static_cast<size_t>(s.L.m) * sizeof(Complex));
        rowsScale(s.L, 1.0 / bk, next);
    }
    counters.order = order;
    if (order < n) {
        for (int i = order; i < n; ++i)
            tri.a_m[i] = kZeroC;
        for (int i = order; i + 1 < n; ++i)
            tri.b_m[i] = 0.0;
        for (int j = order + 1; j <= n; ++j)
            for (int i = 0; i < s.L.m; ++i)
                column(j)[i] = kZeroC;
    }
    lanTriUnscale();
}

Complex *pLanczosBasis() { return s.P; }

void pLanczosFree()
{
    Complex **all[] = {&s.P, &s.v, &s.band, &s.y, &s.r, &s.h, &s.fresh, &s.probeStore};
    for (Complex **ptr : all) {
        memFree(*ptr);
        *ptr = nullptr;
    }
    if (s.lanInit)
        lanTriFree();
    else
        triReleaseHandOver();
    s.lanInit = false;
    tri.fullPolicy = false;
}

}  // namespace zentrova
