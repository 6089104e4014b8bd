#include "reorth_cost.h"

#include <algorithm>

#include "common/kernels.h"
#include "rows.h"

using namespace zentrova;

namespace bench {

namespace {

const Complex kOne{1.0, 0.0};
const Complex kMinusOne{-1.0, 0.0};
const Complex kZero{0.0, 0.0};

/* The average number of columns (or block columns) per pass, at least 1 and
 * at most `most`. */
int averagePerPass(long long columns, long long passes, int most)
{
    if (passes <= 0)
        return 1;
    const long long avg = (columns + passes / 2) / passes;
    return static_cast<int>(std::min<long long>(std::max<long long>(avg, 1), most));
}

/* Seconds of one gathered pass as the blocked kernels run it: R -= G C with
 * the coefficients formed as C^H = R^H G, G = the first k block columns of Q
 * (n x kp, contiguous), R n x p. One pass per step: the scheme's second pass
 * is the next step's. */
double gatheredBlockPass(int n, int p, int k, const Complex *Q, Complex *R, Complex *Ch)
{
    const int K = k * p;
    return perCall([&] {
        kernels::gemm("C", "N", p, K, n, kOne, R, n, Q, n, kZero, Ch, p);
        kernels::gemm("N", "C", n, p, K, kMinusOne, Q, n, Ch, p, kOne, R, n);
    });
}

}  // namespace

double blkReorthSeconds(int n, int p, const Complex *Q, const ZcstrdStats &s, bool gathered)
{
    if (s.blkReorthPasses <= 0)
        return 0.0;
    const int nb = n / p;
    Array Rm(n, p), Qn(n, p), Bm(p, p), Cm(n, p);
    if (Rm.m == nullptr || Qn.m == nullptr || Bm.m == nullptr || Cm.m == nullptr)
        return -1.0;
    const kernels::Workspace workspace(n, p);
    if (!workspace.ok())
        return -1.0;
    kernels::randomComplex(n, p, Rm.m);
    /* Every pass ends with the QR of the residual. */
    const double perPass = perCall([&] { kernels::qr(n, p, Rm.m, Qn.m, Bm.m); });
    double blocks = 0.0;
    if (gathered) {
        const int k = averagePerPass(s.blkReorthBlocks, s.blkReorthPasses, nb);
        blocks = gatheredBlockPass(n, p, k, Q, Rm.m, Cm.m) / k;
    } else {
        /* Any block column of the basis will do: what matters is the shape. */
        blocks = perCall([&] { kernels::orthogonalize(n, p, Rm.m, Q); });
    }
    return static_cast<double>(s.blkReorthBlocks) * blocks + s.blkReorthPasses * perPass;
}

double lanReorthSeconds(int n, const Complex *P, const ZcstrdStats &s, bool gathered)
{
    if (s.lanReorthVectors <= 0)
        return 0.0;
    const int m = gathered ? averagePerPass(s.lanReorthVectors, s.lanReorthPasses, n) : 1;
    Array rm(n, 1), hm(m, 1), ym(n, 1);
    if (rm.m == nullptr || hm.m == nullptr || ym.m == nullptr)
        return -1.0;
    kernels::randomComplex(n, 1, rm.m);
    /* The vectors cycle through the columns of P, so that, as in the stage,
     * they come from memory rather than from the cache. */
    int first = 0;
    auto next = [&] {
        const Complex *pj = P + static_cast<size_t>(first) * n;
        first = first + 2 * m <= n ? first + m : 0;
        return pj;
    };
    double perVector = 0.0;
    if (gathered) {
        /* h = P_j^H r, y -= P_j h: the update goes to y, not r, since r
         * projected again and again against a full basis would shrink into
         * the subnormal range, where the arithmetic is slow. */
        kernels::randomComplex(n, 1, ym.m);
        perVector = perCall([&] {
                        const Complex *Pj = next();
                        kernels::gemv("C", n, m, kOne, Pj, n, rm.m, kZero, hm.m);
                        kernels::gemv("N", n, m, kMinusOne, Pj, n, hm.m, kOne, ym.m);
                    }) /
                    m;
    } else {
        perVector = perCall([&] {
            const Complex *pj = next();
            Complex c = kernels::dotc(n, pj, rm.m);
            /* A tiny multiple, so that r keeps its size over many calls. */
            c.re *= 1e-3;
            c.im *= 1e-3;
            kernels::subtract(n, c, pj, rm.m);
        });
    }
    return static_cast<double>(s.lanReorthVectors) * perVector;
}

}  // namespace bench
