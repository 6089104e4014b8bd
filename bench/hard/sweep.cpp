/* Accuracy sweep of zcstrd over the structured matrix families.
 *
 *   zentrova_hard [-k kind,kind,..] [-n n,n,..] [-p p,p,..] [-t trials] [-b]
 *
 * For each kind, n, p (p dividing n; "q" stands for n/4) and trial (matrix
 * seed and starting block change with the trial; the clock reseeds the
 * estimates' random terms at every call) it prints one row with
 *
 *   Q, U     max|Q^H Q - I| and max|U^H U - I| (U = Q P) in units of sqrt(eps)
 *   sv       max_i |sigma_i(T) - sigma_i(A)| / (n eps sigma_1(A)), both sets
 *            by ZGESVD
 *   res      ||U^H A conj(U) - T||_F / ((||U^H U - I||_F + n eps) ||A||_F)
 *   col      max over columns l of ||U(:, 1:l-1)^H u_l||, in units of sqrt(eps)
 *   the work counters of the call and its CPU time.
 * With -b, each row is preceded by the loss of every block column of Q
 * against the earlier ones.
 *
 * The last line gives the worst of each figure over all rows. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/kernels.h"
#include "families.h"
#include <zentrova/zcstrd.h>

namespace {

using families::Kind;
using families::Matrix;

const double kEps = std::ldexp(1.0, -53);
const Complex kOne{1.0, 0.0}, kZero{0.0, 0.0};

Matrix gemm(const char *ta, const char *tb, int n, const Complex *X, const Complex *Y)
{
    Matrix C(static_cast<size_t>(n) * n);
    zentrova::kernels::gemm(ta, tb, n, n, n, kOne, X, n, Y, n, kZero, C.data(), n);
    return C;
}

std::vector<double> singularValues(Matrix X, int n)
{
    std::vector<double> s(n);
    zentrova::kernels::singularValues(n, X.data(), s.data());
    return s;
}

/* max |X^H X - I| and ||X^H X - I||_F; returns X^H X. */
Matrix orthogonality(const Matrix &X, int n, double *maxAbs, double *frob)
{
    Matrix G = gemm("C", "N", n, X.data(), X.data());
    double worst = 0.0, sum = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            Complex z = G[i + static_cast<size_t>(j) * n];
            if (i == j)
                z.re -= 1.0;
            const double m = std::hypot(z.re, z.im);
            worst = std::max(worst, m);
            sum += m * m;
        }
    *maxAbs = worst;
    *frob = std::sqrt(sum);
    return G;
}

double frobenius(const Matrix &X)
{
    double s = 0.0;
    for (const Complex &z : X)
        s = std::hypot(s, std::hypot(z.re, z.im));
    return s;
}

std::vector<int> parseList(const char *arg)
{
    std::vector<int> v;
    std::stringstream ss(arg);
    std::string item;
    while (std::getline(ss, item, ','))
        v.push_back(item == "q" ? -4 : std::atoi(item.c_str()));
    return v;
}

bool perBlock = false; /* -b: the loss of every block column of Q too */

struct Worst {
    double q = 0, u = 0, sv = 0, res = 0;
};

void runCase(Kind kind, int n, int p, int trial, Worst &worst)
{
    const unsigned long long seed = 1000003ULL * (trial + 1) + 7919ULL * n + static_cast<int>(kind);
    const Matrix A = families::make(kind, n, seed);
    /* A real orthonormal starting block, as the program uses. */
    std::mt19937_64 gen(seed + 17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Matrix S(static_cast<size_t>(n) * p);
    for (auto &z : S)
        z = Complex{u(gen), 0.0};
    zentrova::kernels::orthonormalize(n, p, S.data());
    for (auto &z : S)
        z.im = 0.0;

    Matrix Q(static_cast<size_t>(n) * n), P(Q.size()), a(n);
    std::vector<double> b(std::max(1, n - 1));
    int info = 0;
    const std::clock_t t0 = std::clock();
    zcstrd(&n, A.data(), &p, S.data(), a.data(), b.data(), Q.data(), P.data(), &info);
    const double secs = double(std::clock() - t0) / CLOCKS_PER_SEC;
    ZcstrdStats st;
    zcstrdLastStats(&st);

    const Matrix U = gemm("N", "N", n, Q.data(), P.data());
    double qMax, qF, uMax, uF;
    const Matrix GQ = orthogonality(Q, n, &qMax, &qF);
    const Matrix GU = orthogonality(U, n, &uMax, &uF);

    Matrix T(static_cast<size_t>(n) * n, kZero);
    for (int i = 0; i < n; ++i) {
        T[i + static_cast<size_t>(i) * n] = a[i];
        if (i + 1 < n)
            T[i + 1 + static_cast<size_t>(i) * n] = T[i + static_cast<size_t>(i + 1) * n] =
                Complex{b[i], 0.0};
    }
    const std::vector<double> sA = singularValues(A, n), sT = singularValues(T, n);
    double svErr = 0.0;
    for (int i = 0; i < n; ++i)
        svErr = std::max(svErr, std::fabs(sA[i] - sT[i]));
    const double sv = sA[0] > 0.0 ? svErr / (n * kEps * sA[0]) : svErr;

    /* U^H A conj(U) - T, with A scaled to norm 1. */
    const double normA = frobenius(A);
    const double scale = normA > 0.0 ? 1.0 / normA : 1.0;
    Matrix cU(U);
    for (auto &z : cU)
        z.im = -z.im;
    Matrix As(A);
    for (auto &z : As)
        z = Complex{z.re * scale, z.im * scale};
    const Matrix AcU = gemm("N", "N", n, As.data(), cU.data());
    Matrix R = gemm("C", "N", n, U.data(), AcU.data());
    for (size_t i = 0; i < R.size(); ++i)
        R[i] = Complex{R[i].re - T[i].re * scale, R[i].im - T[i].im * scale};
    const double res = frobenius(R) / (uF + n * kEps);

    const double rootEps = std::sqrt(kEps);
    double worstColumnNorm = 0.0; /* max over l of ||U(:,1:l-1)^H u_l|| */
    for (int l = 0; l < n; ++l) {
        double sum = 0.0;
        for (int k = 0; k < l; ++k) {
            const Complex z = GU[k + static_cast<size_t>(l) * n];
            sum += z.re * z.re + z.im * z.im;
        }
        worstColumnNorm = std::max(worstColumnNorm, std::sqrt(sum));
    }
    if (perBlock) {
        /* Per block column j: max |(Q^H Q)(k, l)| over columns l of Q_j and
         * earlier columns k, in units of sqrt(eps). */
        const Matrix &G = GQ;
        for (int j = 0; j < n / p; ++j) {
            double worstCol = 0.0;
            for (int l = j * p; l < (j + 1) * p; ++l)
                for (int k = 0; k < l; ++k) {
                    const Complex z = G[k + static_cast<size_t>(l) * n];
                    worstCol = std::max(worstCol, std::hypot(z.re, z.im));
                }
            std::printf("  block %3d  loss %.3g\n", j + 1, worstCol / rootEps);
        }
    }
    std::printf("%-10s n=%5d p=%4d t=%d  Q=%7.3f U=%7.3f sv=%9.3g res=%6.2f  col=%6.2f info=%d  "
                "blk %d/%lld  lan %d/%lld  fresh %d  %.2fs\n",
                families::kindName(kind).c_str(), n, p, trial, qMax / rootEps, uMax / rootEps, sv,
                res, worstColumnNorm / rootEps, info, st.blkReorthPasses, st.blkReorthBlocks,
                st.lanReorthPasses, st.lanReorthVectors, st.freshDirections, secs);
    std::fflush(stdout);
    worst.q = std::max(worst.q, qMax / rootEps);
    worst.u = std::max(worst.u, uMax / rootEps);
    worst.sv = std::max(worst.sv, sv);
    worst.res = std::max(worst.res, res);
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<Kind> kinds = families::allKinds();
    std::vector<int> ns{64, 256}, ps{1, 4, 16, -4};
    int trials = 2;
    for (int i = 1; i < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "-b") {
            perBlock = true;
            --i; /* a flag without a value */
            continue;
        }
        const bool known = opt == "-k" || opt == "-n" || opt == "-p" || opt == "-t";
        if (known && i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n", argv[0], opt.c_str());
            return 2;
        }
        if (opt == "-k") {
            kinds.clear();
            std::stringstream ss(argv[i + 1]);
            std::string item;
            while (std::getline(ss, item, ',')) {
                Kind k;
                if (!families::kindFromName(item, &k)) {
                    std::fprintf(stderr, "unknown kind %s\n", item.c_str());
                    return 2;
                }
                kinds.push_back(k);
            }
        } else if (opt == "-n") {
            ns = parseList(argv[i + 1]);
        } else if (opt == "-p") {
            ps = parseList(argv[i + 1]);
        } else if (opt == "-t") {
            trials = std::atoi(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: %s [-k kinds] [-n sizes] [-p blocks] [-t trials] [-b]\n",
                         argv[0]);
            return 2;
        }
    }
    Worst worst;
    for (Kind kind : kinds)
        for (int n : ns)
            for (size_t ip = 0; ip < ps.size(); ++ip) {
                const int p = ps[ip] == -4 ? n / 4 : ps[ip];
                bool seen = false;
                for (size_t jp = 0; jp < ip; ++jp)
                    seen = seen || (ps[jp] == -4 ? n / 4 : ps[jp]) == p;
                if (p <= 0 || n % p != 0 || seen)
                    continue;
                for (int t = 0; t < trials; ++t)
                    runCase(kind, n, p, t, worst);
            }
    std::printf("worst: Q=%.3f U=%.3f (sqrt(eps))  sv=%.3g  res=%.2f\n", worst.q, worst.u, worst.sv,
                worst.res);
    return 0;
}
