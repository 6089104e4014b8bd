#include "reorth_cost.h"

#include <algorithm>

#include "linalg/lapack.h"
#include "linalg/matrix.h"
#include "linalg/random.h"
#include "linalg/vector.h"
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
    const lapack_int N = n, Pc = p, K = k * p;
    return perCall([&] {
        ZGEMM("C", "N", &Pc, &K, &N, &kOne, R, &N, Q, &N, &kZero, Ch, &Pc);
        ZGEMM("N", "C", &N, &Pc, &K, &kMinusOne, Q, &N, Ch, &Pc, &kOne, R, &N);
    });
}

}  // namespace

double blkReorthSeconds(int n, int p, const Complex *Q, const ZcstrdStats &s, bool gathered)
{
    if (s.blkReorthPasses <= 0)
        return 0.0;
    const int nb = n / p;
    Array Rm(n, p), Qn(n, p), Bm(p, p), Cm(n, p);
    if (Rm.m == nullptr || Qn.m == nullptr || Bm.m == nullptr || Cm.m == nullptr ||
        wrapperInit(n, p) != 0)
        return -1.0;
    ZMatrix R{Rm.m, n, p}, Qnext{Qn.m, n, p}, B{Bm.m, p, p};
    randComplexMat(&R);
    /* Every pass ends with the QR of the residual. */
    const double perPass = perCall([&] { mqr(&R, &Qnext, &B); });
    double blocks = 0.0;
    if (gathered) {
        const int k = averagePerPass(s.blkReorthBlocks, s.blkReorthPasses, nb);
        blocks = gatheredBlockPass(n, p, k, Q, Rm.m, Cm.m) / k;
    } else {
        /* Any block column of the basis will do: what matters is the shape. */
        const ZMatrix Qk{const_cast<Complex *>(Q), n, p};
        blocks = perCall([&] { morth(&R, &Qk); });
    }
    wrapperFree();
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
    ZVector r{rm.m, n};
    randComplexVec(&r);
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
        const lapack_int N = n, M = m, one = 1;
        ZVector y{ym.m, n};
        randComplexVec(&y);
        perVector = perCall([&] {
                        const Complex *Pj = next();
                        ZGEMV("C", &N, &M, &kOne, Pj, &N, rm.m, &one, &kZero, hm.m, &one);
                        ZGEMV("N", &N, &M, &kMinusOne, Pj, &N, hm.m, &one, &kOne, ym.m, &one);
                    }) /
                    m;
    } else {
        perVector = perCall([&] {
            ZVector pj{const_cast<Complex *>(next()), n};
            Complex c;
            vmult(&pj, "H", &r, &c);
            /* A tiny multiple, so that r keeps its size over many calls. */
            c.re *= 1e-3;
            c.im *= 1e-3;
            vplus("-", &c, &pj, &r, &r);
        });
    }
    return static_cast<double>(s.lanReorthVectors) * perVector;
}

}  // namespace bench
