/* zentrova_takagi_bench: the Takagi factorization A = W Sigma W^T of a
 * random complex symmetric A by zcstkf, against the ways a LAPACK user gets
 * it, in one run:
 *
 *   zcstkf_values   zcstkf, values only (the default method: the
 *                   Householder congruence)
 *   zcstkf_values_one_stage
 *                   zcstkf_values with the one-stage Householder reduction
 *                   at every order (above its crossover zcstkf_values
 *                   reduces by the two stages)
 *   zcstkf_vectors  zcstkf, values and W, the default method
 *   lanczos_values  zcstkf with the Lanczos reduction, values only (its
 *                   partial policy)
 *   lanczos_full    zcstkf with the Lanczos reduction, values and W, full
 *                   policy (W unitary)
 *   zgesdd_values   ZGESDD, singular values only
 *   zgesdd_takagi   ZGESDD with U and V^H, then the phase repair
 *                   w_j = u_j sqrt(d_j), d_j = u_j^H conj(v_j), which gives
 *                   A = W Sigma W^T when the values are distinct (A = A^T
 *                   makes conj(V) = U D, D diagonal, for distinct values)
 *   dsyevr_values   DSYEVR on H = [[Re A, Im A], [Im A, -Re A]] (order 2n,
 *                   eigenvalues +-sigma), values only
 *   dsyevr_vectors  the same with eigenvectors; the eigenvector [x; y] of
 *                   +sigma_j gives w_j = x + i y (distinct values)
 *
 *     zentrova_takagi_bench [-n LIST] [-r REPS] [-m LIST]
 *
 * (default -n 512,1024 -r 1, every method; -m names the methods to run).
 * The repetitions run in rounds, each method once a round.
 *
 * Times are wall-clock medians over the repetitions. Accuracy, per method
 * with values: max |sigma - sigma_zgesdd| / (n eps sigma_1); with vectors
 * max |W^H W - I| / (n eps) and ||A - W Sigma W^T||_F / (n ||A||_F eps)
 * (each costs a few n x n products, outside the timing). For zcstkf also
 * the medians of its stages (the reduction, the tridiagonal step zcttkf,
 * the back transform W = Q P V) and the tridiagonal step's share of the
 * whole time. */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <zentrova/takagi.h>

#include "common/kernels.h"

namespace {

using CVec = std::vector<Complex>;
/* The stages of zcstkf timed on their own. */
enum { kReduce = 0, kTridiagonal = 1, kBack = 2, kStageCount = 3 };
const double kEps = 0x1p-53;
const int kSeed = 2048;

CVec randomSymmetric(int n)
{
    std::mt19937_64 gen(kSeed + n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CVec A(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i)
            A[i + static_cast<size_t>(j) * n] = A[j + static_cast<size_t>(i) * n] =
                Complex{u(gen), u(gen)};
    return A;
}

struct Result {
    std::vector<double> sigma; /* descending */
    CVec W;                    /* n x n, or empty */
    /* zcstkf's stages (kReduce, kTridiagonal, kBack: the times of its
     * statistics); NaN for the other methods */
    double stage[kStageCount] = {NAN, NAN, NAN};
};

double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

Result zcstkfWith(const CVec &A, int n, bool vectors, int method)
{
    Result r;
    r.sigma.resize(n);
    if (vectors)
        r.W.resize(static_cast<size_t>(n) * n);
    ZcstrdOptions o{};
    o.method = method;
    o.policy = vectors ? ZCSTRD_FULL : ZCSTRD_PARTIAL;
    ZcstkfStats st{};
    const int p = 0, ld = n > 1 ? n : 1;
    int info = 0;
    zcstkfx(vectors ? "V" : "N", &n, A.data(), &ld, &p, r.sigma.data(),
            vectors ? r.W.data() : nullptr, &ld, &o, nullptr, nullptr, &st, &info);
    if (info != 0)
        std::fprintf(stderr, "zcstkf: INFO = %d\n", info);
    r.stage[kReduce] = st.reductionSeconds;
    r.stage[kTridiagonal] = st.tridiagonalSeconds;
    r.stage[kBack] = st.vectorsSeconds;
    return r;
}

Result zcstkfMethod(const CVec &A, int n, bool vectors)
{
    return zcstkfWith(A, n, vectors, ZCSTKF_HOUSEHOLDER);
}

Result oneStageMethod(const CVec &A, int n, bool)
{
    Result r;
    r.sigma.resize(n);
    const int info = zentrova::kernels::takagiValues(n, A.data(), n, r.sigma.data(), n + 1,
                                                     &r.stage[kReduce], &r.stage[kTridiagonal]);
    if (info != 0)
        std::fprintf(stderr, "zcstkf: INFO = %d\n", info);
    r.stage[kBack] = 0.0;
    return r;
}

Result lanczosMethod(const CVec &A, int n, bool vectors)
{
    return zcstkfWith(A, n, vectors, ZCSTKF_LANCZOS);
}

Result zgesddRun(const CVec &A0, int n, bool vectors)
{
    CVec A(A0);
    Result r;
    r.sigma.resize(n);
    CVec U(vectors ? static_cast<size_t>(n) * n : 1), VT(U.size());
    const size_t nn = static_cast<size_t>(n);
    const int info =
        zentrova::kernels::gesdd(vectors, n, A.data(), r.sigma.data(), U.data(), VT.data());
    if (info != 0)
        std::fprintf(stderr, "ZGESDD: INFO = %d\n", info);
    if (!vectors)
        return r;
    /* The phase repair: d_j = u_j^H conj(v_j) = sum_k conj(U(k,j)) VT(j,k). */
    r.W = U;
    for (int j = 0; j < n; ++j) {
        std::complex<double> d = 0.0;
        for (int k = 0; k < n; ++k) {
            const Complex u = U[k + nn * j], v = VT[j + nn * k];
            d += std::conj(std::complex<double>(u.re, u.im)) * std::complex<double>(v.re, v.im);
        }
        const std::complex<double> h = std::sqrt(d / std::abs(d));
        for (int k = 0; k < n; ++k) {
            Complex &w = r.W[k + nn * j];
            const std::complex<double> z = std::complex<double>(w.re, w.im) * h;
            w = Complex{z.real(), z.imag()};
        }
    }
    return r;
}

Result dsyevrRun(const CVec &A, int n, bool vectors)
{
    const int N = 2 * n;
    const size_t NN = static_cast<size_t>(N), nn = static_cast<size_t>(n);
    std::vector<double> H(NN * NN);
    for (size_t j = 0; j < nn; ++j)
        for (size_t i = 0; i < nn; ++i) {
            const Complex z = A[i + nn * j];
            H[i + NN * j] = z.re;
            H[i + n + NN * (j + n)] = -z.re;
            H[i + n + NN * j] = z.im;
            H[i + NN * (j + n)] = z.im;
        }
    std::vector<double> w(NN), Z(vectors ? NN * NN : 1);
    const int info = zentrova::kernels::syevr(vectors, N, H.data(), w.data(), Z.data());
    if (info != 0)
        std::fprintf(stderr, "DSYEVR: INFO = %d\n", info);
    Result r;
    /* Eigenvalues ascending: the top n are sigma_1 .. sigma_n from the end. */
    for (int j = 0; j < n; ++j)
        r.sigma.push_back(w[NN - 1 - j]);
    if (!vectors)
        return r;
    r.W.resize(nn * nn);
    for (size_t j = 0; j < nn; ++j) {
        const double *z = Z.data() + NN * (NN - 1 - j);
        for (size_t k = 0; k < nn; ++k)
            r.W[k + nn * j] = Complex{z[k], z[k + nn]};
    }
    return r;
}

CVec product(const char *ta, const char *tb, int n, const Complex *X, const Complex *Y)
{
    CVec C(static_cast<size_t>(n) * n);
    const Complex one{1.0, 0.0}, zero{0.0, 0.0};
    zentrova::kernels::gemm(ta, tb, n, n, n, one, X, n, Y, n, zero, C.data(), n);
    return C;
}

double frob(const CVec &X)
{
    double s = 0.0;
    for (const Complex &z : X)
        s += z.re * z.re + z.im * z.im;
    return std::sqrt(s);
}

/* max |W^H W - I| / (n eps) and ||A - W Sigma W^T||_F / (n ||A||_F eps). */
void vectorRatios(const CVec &A, const Result &r, int n, double *unitary, double *residual)
{
    const size_t nn = static_cast<size_t>(n);
    CVec G = product("C", "N", n, r.W.data(), r.W.data());
    double worst = 0.0;
    for (size_t j = 0; j < nn; ++j)
        for (size_t i = 0; i < nn; ++i) {
            Complex z = G[i + nn * j];
            if (i == j)
                z.re -= 1.0;
            worst = std::max(worst, std::hypot(z.re, z.im));
        }
    *unitary = worst / (n * kEps);
    CVec WS(r.W);
    for (size_t j = 0; j < nn; ++j)
        for (size_t i = 0; i < nn; ++i) {
            WS[i + nn * j].re *= r.sigma[j];
            WS[i + nn * j].im *= r.sigma[j];
        }
    CVec R = product("N", "T", n, WS.data(), r.W.data());
    for (size_t k = 0; k < R.size(); ++k) {
        R[k].re -= A[k].re;
        R[k].im -= A[k].im;
    }
    *residual = frob(R) / (n * frob(A) * kEps);
}

struct Method {
    const char *name;
    Result (*run)(const CVec &, int, bool);
    bool vectors;
};

/* The median of a nonempty list (NaN stays NaN). */
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<int> parseList(const char *s)
{
    std::vector<int> v;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ','))
        v.push_back(std::atoi(part.c_str()));
    return v;
}

struct Row {
    std::vector<double> times, stages[kStageCount];
    double values = NAN, unitary = NAN, residual = NAN;
};

/* One run of m on A, its time and stages into row; on the last round also
 * its accuracy against the reference values. */
void runOnce(const Method &m, const CVec &A, int n, const std::vector<double> &reference, bool last,
             Row &row)
{
    const auto t0 = std::chrono::steady_clock::now();
    const Result r = m.run(A, n, m.vectors);
    row.times.push_back(seconds(t0));
    for (int s = 0; s < kStageCount; ++s)
        row.stages[s].push_back(r.stage[s]);
    if (!last)
        return;
    double dv = 0.0;
    for (int j = 0; j < n; ++j)
        dv = std::max(dv, std::fabs(r.sigma[j] - reference[j]));
    row.values = dv / (n * kEps * reference[0]);
    if (!r.W.empty())
        vectorRatios(A, r, n, &row.unitary, &row.residual);
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes = {512, 1024};
    int reps = 1;
    std::string only;
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string a = argv[k];
        if (a == "-n")
            sizes = parseList(argv[k + 1]);
        else if (a == "-r")
            reps = std::max(1, std::atoi(argv[k + 1]));
        else if (a == "-m")
            only = "," + std::string(argv[k + 1]) + ",";
    }
    std::vector<Method> methods;
    for (const Method &m :
         {Method{"zcstkf_values", zcstkfMethod, false},
          Method{"zcstkf_values_one_stage", oneStageMethod, false},
          Method{"zcstkf_vectors", zcstkfMethod, true},
          Method{"lanczos_values", lanczosMethod, false},
          Method{"lanczos_full", lanczosMethod, true}, Method{"zgesdd_values", zgesddRun, false},
          Method{"zgesdd_takagi", zgesddRun, true}, Method{"dsyevr_values", dsyevrRun, false},
          Method{"dsyevr_vectors", dsyevrRun, true}})
        if (only.empty() || only.find("," + std::string(m.name) + ",") != std::string::npos)
            methods.push_back(m);
    std::printf("%-23s %6s %4s %10s %10s %10s %10s %10s %10s %10s %8s\n", "method", "n", "reps",
                "median s", "values", "unitary", "residual", "reduce s", "tridiag s", "back s",
                "tridiag%");
    for (int n : sizes) {
        const CVec A = randomSymmetric(n);
        /* The reference values are ZGESDD's, computed once. */
        const std::vector<double> reference = zgesddRun(A, n, false).sigma;
        /* Round by round, every method once a round, so that a change in
         * the machine's load falls on all of them alike. */
        std::vector<Row> rows(methods.size());
        for (int k = 0; k < reps; ++k)
            for (size_t i = 0; i < methods.size(); ++i)
                runOnce(methods[i], A, n, reference, k == reps - 1, rows[i]);
        for (size_t i = 0; i < methods.size(); ++i) {
            const Row &row = rows[i];
            const double total = median(row.times);
            const double tridiag = median(row.stages[kTridiagonal]);
            std::printf("%-23s %6d %4d %10.3f %10.3f %10.3g %10.3g %10.3f %10.3f %10.3f %8.2f\n",
                        methods[i].name, n, reps, total, row.values, row.unitary, row.residual,
                        median(row.stages[kReduce]), tridiag, median(row.stages[kBack]),
                        100.0 * tridiag / total);
            std::fflush(stdout);
        }
    }
    return 0;
}
