// zcttkf, the Takagi factorization T = V diag(sigma) V^T of a complex
// symmetric tridiagonal T: singular values against LAPACK's ZGESVD of the
// same T, unitarity of V and the residual over a table of matrix kinds
// (random, split, repeated and null singular values from a reduction,
// zero blocks, equal moduli, graded, near underflow and overflow); the
// argument checks; storage failures.
#include <gtest/gtest.h>

#include <zentrova/takagi.h>
#include <zentrova/zcshtrd.h>
#include <zentrova/zcstrd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "linalg/blas_threads.h"
#include "linalg/lapack.h"
#include "linalg/parallel.h"
#include "support/alloc_seam.h"
#include "support/names.h"
#include "support/numeric.h"
#include "takagi/takagi.h"

namespace {

const double kEps = std::numeric_limits<double>::epsilon() / 2;  // 2^-53
// LAPACK's testers' threshold for ratios scaled by n eps (zchkbd.f: 30).
const double kRatio = 30.0;
// The singular values agree with ZGESVD's to 10 n eps sigma_1: both are
// backward stable to a small multiple of eps ||T|| (Weyl's bound).
const double kSigmaFactor = 10.0;

// A tridiagonal T: diagonal a(1..n), off-diagonal b(1..n-1).
struct Tridiag {
    std::vector<Complex> a;
    std::vector<double> b;
    int n() const { return static_cast<int>(a.size()); }
};

CVec dense(const Tridiag &t)
{
    const int n = t.n();
    CVec T(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    for (int k = 0; k < n; ++k) {
        T[k + static_cast<size_t>(k) * n] = t.a[k];
        if (k + 1 < n)
            T[k + 1 + static_cast<size_t>(k) * n] = T[k + static_cast<size_t>(k + 1) * n] =
                Complex{t.b[k], 0.0};
    }
    return T;
}

// Singular values of T by ZGESVD, descending: the independent reference.
std::vector<double> svdValues(const Tridiag &t)
{
    const int n = t.n();
    CVec T = dense(t);
    std::vector<double> s(n), rwork(5 * static_cast<size_t>(n));
    lapack_int lwork = 4 * n + 64, info = 0, one = 1;
    CVec work(lwork);
    ZGESVD("N", "N", &n, &n, T.data(), &n, s.data(), nullptr, &one, nullptr, &one, work.data(),
           &lwork, rwork.data(), &info);
    EXPECT_EQ(info, 0);
    return s;
}

// ||T - V diag(sigma) V^T||_F.
double takagiResidual(const Tridiag &t, const CVec &V, const std::vector<double> &sigma)
{
    const CVec T = dense(t);
    return takagiResidual(T.data(), V.data(), sigma.data(), t.n());
}

// ||V^H V - I||_F, through the shared tridiagonal measures (with T = 0 the
// projection error is not needed).
double unitaryLoss(const CVec &V, int n)
{
    const CVec zeroT(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    const std::vector<Complex> zeroA(n, Complex{0.0, 0.0});
    const std::vector<double> zeroB(n, 0.0);
    double projErr = 0.0, lossF = 0.0;
    tridiagonalMeasures(zeroT.data(), V.data(), n, n, zeroA.data(), zeroB.data(), &projErr, &lossF);
    return lossF;
}

// ---------------------------------------------------------------------------
// Matrix kinds.

std::complex<double> toStd(Complex z) { return {z.re, z.im}; }
Complex fromStd(std::complex<double> z) { return {z.real(), z.imag()}; }

Tridiag randomT(int n, unsigned long long seed, double scale = 1.0)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Tridiag t;
    for (int k = 0; k < n; ++k)
        t.a.push_back(Complex{scale * u(gen), scale * u(gen)});
    for (int k = 0; k + 1 < n; ++k)
        t.b.push_back(scale * std::fabs(u(gen)));
    return t;
}

// Random T of order n with b_k = 0 at every `every`-th position.
Tridiag splitT(int n, int every)
{
    Tridiag t = randomT(n, 7100 + n);
    for (int k = every - 1; k + 1 < n; k += every)
        t.b[k] = 0.0;
    return t;
}

// Random T with an exact zero block: a = 0 on [first, last) and every b
// touching it zero, so T has a null space of dimension last - first.
Tridiag zeroBlockT(int n, int first, int last)
{
    Tridiag t = randomT(n, 7200 + n);
    for (int k = first; k < last; ++k)
        t.a[k] = Complex{0.0, 0.0};
    for (int k = first - 1; k < last && k + 1 < n; ++k)
        if (k >= 0)
            t.b[k] = 0.0;
    return t;
}

Tridiag reduceDense(CVec A, int n, unsigned long long seed);

// The T of zcstrd's reduction of A = W diag(s) W^T, W = Q1 diag(phases) Q2^T
// unitary (Q1, Q2 random real orthogonal). T has the singular values s, to
// the accuracy of the reduction.
CVec withValues(const std::vector<double> &s, unsigned long long seed)
{
    const int n = static_cast<int>(s.size());
    const CVec Q1 = randomOrthonormal(n, n, seed), Q2 = randomOrthonormal(n, n, seed + 1);
    std::mt19937_64 gen(seed + 2);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    CVec PQ2t(static_cast<size_t>(n) * n);  // diag(phases) Q2^T
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            PQ2t[i + static_cast<size_t>(j) * n] = Q2[j + static_cast<size_t>(i) * n];
    for (int i = 0; i < n; ++i) {
        const std::complex<double> ph = std::polar(1.0, angle(gen));
        for (int j = 0; j < n; ++j) {
            Complex &z = PQ2t[i + static_cast<size_t>(j) * n];
            z = fromStd(ph * toStd(z));
        }
    }
    const CVec W = gemm('N', 'N', n, n, n, Q1.data(), n, PQ2t.data(), n);
    CVec WS(W);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            Complex &z = WS[i + static_cast<size_t>(j) * n];
            z = Complex{z.re * s[j], z.im * s[j]};
        }
    return gemm('N', 'T', n, n, n, WS.data(), n, W.data(), n);
}

Tridiag reducedT(const std::vector<double> &s, unsigned long long seed)
{
    return reduceDense(withValues(s, seed), static_cast<int>(s.size()), seed + 3);
}

// The T of the Householder congruence (zcshtrd) of the symmetric A: unlike
// the Lanczos reduction's, it does not split where A's singular values
// repeat, and reaches the tridiagonal step as one block.
Tridiag householderT(CVec A, int n)
{
    Tridiag t;
    t.a.resize(n);
    t.b.resize(n > 1 ? n - 1 : 1);
    CVec tau(std::max(n, 1));
    int lwork = -1, info = -99;
    Complex q{};
    zcshtrd("L", &n, A.data(), &n, t.a.data(), t.b.data(), tau.data(), &q, &lwork, &info);
    lwork = static_cast<int>(q.re);
    CVec work(std::max(lwork, 1));
    zcshtrd("L", &n, A.data(), &n, t.a.data(), t.b.data(), tau.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    t.b.resize(n - 1);
    return t;
}

// sigma = the first k values of d, then n - k zeros.
Tridiag lowRankT(int n, int k, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.1, 1.0);
    std::vector<double> s(n, 0.0);
    for (int i = 0; i < k; ++i)
        s[i] = u(gen);
    return reducedT(s, seed + 10);
}

// sigma = four values in (0.1, 1), each n/4 times (n divisible by 4).
Tridiag fourClustersT(int n, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.1, 1.0);
    const double d[4] = {u(gen), u(gen), u(gen), u(gen)};
    std::vector<double> s(n);
    for (int i = 0; i < n; ++i)
        s[i] = d[(4 * i) / n];
    return reducedT(s, seed + 10);
}

// sigma in runs of `run` equal values, the runs' values in (0.1, 1] and
// `split` apart inside each run's second half (0: exact multiplicity
// `run`), through the Householder congruence as one block.
Tridiag equalRunsT(int n, int run, double split, unsigned long long seed)
{
    const int runs = (n + run - 1) / run;
    std::vector<double> s(n);
    for (int i = 0; i < n; ++i) {
        const int which = i / run; /* the run of value i */
        s[i] = 1.0 - 0.9 * which / runs + (2 * (i % run) >= run ? split : 0.0);
    }
    return householderT(withValues(s, seed), n);
}

// The complex symmetric Hankel matrix H(i,j) = h(i+j) of h(m) = sum over
// `rank` terms c_l z_l^m, |z_l| in (0.9, 1): of rank `rank`, reduced.
Tridiag hankelT(int n, int rank, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::complex<double>> c(rank), z(rank);
    for (int l = 0; l < rank; ++l) {
        c[l] = std::polar(0.5 + u(gen), 6.283185307179586 * u(gen));
        z[l] = std::polar(0.9 + 0.1 * u(gen), 6.283185307179586 * u(gen));
    }
    std::vector<std::complex<double>> h(2 * static_cast<size_t>(n) - 1, 0.0);
    for (int l = 0; l < rank; ++l) {
        std::complex<double> p = c[l];
        for (auto &hm : h) {
            hm += p;
            p *= z[l];
        }
    }
    CVec A(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            A[i + static_cast<size_t>(j) * n] = fromStd(h[i + j]);
    return reduceDense(A, n, seed + 1);
}

// The T of zcstrd's reduction (block size 1) of the symmetric A.
Tridiag reduceDense(CVec A, int n, unsigned long long seed)
{
    const CVec S = randomOrthonormal(n, 1, seed);
    CVec Q(static_cast<size_t>(n) * n), P(static_cast<size_t>(n) * n);
    Tridiag t;
    t.a.resize(n);
    t.b.resize(n > 1 ? n - 1 : 1);
    int p = 1, info = -99;
    zcstrd(&n, A.data(), &p, S.data(), t.a.data(), t.b.data(), Q.data(), P.data(), &info);
    EXPECT_EQ(info, 0);
    t.b.resize(n - 1);
    return t;
}

// sigma = (d_1, d_1, ..., d_k, d_k, 0 x zeros), d random in (0.1, 1).
Tridiag repeatedT(int pairs, int zeros, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.1, 1.0);
    std::vector<double> s;
    for (int k = 0; k < pairs; ++k) {
        const double d = u(gen);
        s.push_back(d);
        s.push_back(d);
    }
    s.insert(s.end(), zeros, 0.0);
    return reducedT(s, seed + 10);
}

// sigma = (1, 1e-12, ..., 1e-12).
Tridiag dominantT(int n, unsigned long long seed)
{
    std::vector<double> s(n, 1e-12);
    s[0] = 1.0;
    return reducedT(s, seed);
}

// sigma_i = 2^-(i-1): the values pass through zcttkf's null tolerance
// with no gap, each only twice the next.
Tridiag geometricT(int n, unsigned long long seed)
{
    std::vector<double> s(n);
    for (int i = 0; i < n; ++i)
        s[i] = std::ldexp(1.0, -i);
    return reducedT(s, seed);
}

// sigma in `clusters` clusters of `size` values 1e-7 apart, the clusters
// spread over (0, 1]: many singular values close together but not equal.
Tridiag closeClustersT(int clusters, int size, unsigned long long seed)
{
    std::vector<double> s;
    for (int c = 0; c < clusters; ++c)
        for (int k = 0; k < size; ++k)
            s.push_back(1.0 - double(c) / clusters + 1e-7 * k);
    return reducedT(s, seed);
}

// A T of zcstrd's reduction of V diag(d1, d1, d2, d2, d3, d3, 0, 0) V^T,
// kept as it came out in one run: its second vector of the pair d3 grows
// less than the others under inverse iteration, once orthogonalized
// against the first (a convergence test without room for that failed
// here).
Tridiag recordedRepeatedT()
{
    Tridiag t;
    t.a = {{-0x1.2228c95a9ac38p-3, -0x1.0244cfbda3591p-4},
           {0x1.7aa42f706ae4ap-3, -0x1.3cf2d7010b8d4p-4},
           {-0x1.96d4e1aebcf52p-4, -0x1.1682b7d1a5da7p-5},
           {-0x1.6f8cd7290e70ap-2, 0x1.2ff43f7d7d212p-3},
           {0x1.a661f4dfccd8bp-2, 0x1.941d3f1b0e32p-4},
           {-0x1.bbc141cf18a7p-2, -0x1.5484a0673c344p-4},
           {0x1.be63a979216cep-2, -0x1.c1305f0f2b81cp-7},
           {-0x1.0079541fe558p-56, 0x1.10183fe41d79p-56}};
    t.b = {0x1.15e60e9912d6fp-1, 0x1.506b376992355p-2, 0x1.1b642b931fb83p-2, 0x1.adeff9755bc16p-3,
           0x1.9f5275b7fe07cp-5, 0x1.a263abd5fa643p-3, 0x1.00f0cfdee38c1p-48};
    return t;
}

// A random block of order `head` coupled by b = 2.5e-9 to a diagonal tail
// of `tail` entries of modulus about 1e-17: the shape of zcstrd's T for a
// matrix of rank `head` (the null space couples to the last vector of the
// block through rounding). Nearly all candidates for the null space are
// used up before its last vectors; with a coordinate vector taken at
// random those came out as rounding noise (||V^H V - I|| about 0.35).
Tridiag coupledNullTailT(int head, int tail, unsigned long long seed)
{
    Tridiag t = randomT(head + tail, seed);
    t.b[head - 1] = 2.5e-9;
    for (int k = head; k < head + tail; ++k) {
        t.a[k] = Complex{1e-17 * t.a[k].re, 1e-17 * t.a[k].im};
        if (k + 1 < head + tail)
            t.b[k] = 0.0;
    }
    return t;
}

Tridiag zeroT(int n)
{
    return Tridiag{std::vector<Complex>(n, Complex{0.0, 0.0}), std::vector<double>(n - 1, 0.0)};
}

// Diagonal T whose entries all have modulus 0.75 and different phases: one
// singular value of multiplicity n.
Tridiag equalModuliT(int n)
{
    Tridiag t = zeroT(n);
    for (int k = 0; k < n; ++k)
        t.a[k] = fromStd(std::polar(0.75, 2.385 * k));
    return t;
}

// Random T whose rows are scaled from 1 down to 1e-12 geometrically.
Tridiag gradedT(int n)
{
    Tridiag t = randomT(n, 7300 + n);
    for (int k = 0; k < n; ++k) {
        const double g = std::pow(1e-12, double(k) / (n - 1));
        t.a[k] = Complex{t.a[k].re * g, t.a[k].im * g};
        if (k + 1 < n)
            t.b[k] *= g;
    }
    return t;
}

struct Kind {
    const char *name;
    std::function<Tridiag()> make;
};

const Kind kKinds[] = {
    {"random1", [] { return randomT(1, 11); }},
    {"random2", [] { return randomT(2, 12); }},
    {"random3", [] { return randomT(3, 13); }},
    {"random10", [] { return randomT(10, 14); }},
    {"random64", [] { return randomT(64, 15); }},
    {"random200", [] { return randomT(200, 16); }},
    {"splitEvery3", [] { return splitT(30, 3); }},
    {"splitEvery1", [] { return splitT(12, 1); }},
    {"repeatedTenPairsThreeZeros", [] { return repeatedT(10, 3, 8100); }},
    {"repeatedTwelvePairs", [] { return repeatedT(12, 0, 8200); }},
    {"repeatedFourPairsTwentyZeros", [] { return repeatedT(4, 20, 8300); }},
    {"recordedRepeatedPairs", [] { return recordedRepeatedT(); }},
    {"closeClusters", [] { return closeClustersT(30, 10, 8500); }},
    {"zeroBlockMiddle", [] { return zeroBlockT(40, 12, 19); }},
    {"zeroBlockEnds", [] { return zeroBlockT(20, 0, 4); }},
    {"coupledNullTail", [] { return coupledNullTailT(50, 50, 7400); }},
    // One value 1 and 99 equal to 1e-12: the shifts of the large cluster
    // spread over a good part of 2e-12, the gap between its +sigma and
    // -sigma vectors; without the cluster's Rayleigh-Ritz step the residual
    // ratio was 50 to 100.
    {"dominantCluster", [] { return dominantT(100, 8600); }},
    // The vectors of the values just above and just below the null
    // tolerance came out mixed, each with a residual of about those values
    // (residual ratio 28 at n = 64, 49 at n = 100) until the cluster above
    // the tolerance and the null vectors took a Rayleigh-Ritz step
    // together.
    {"geometricThroughNull100", [] { return geometricT(100, 8700); }},
    {"geometricThroughNull200", [] { return geometricT(200, 8800); }},
    {"allZero", [] { return zeroT(10); }},
    {"equalModuliDiagonal", [] { return equalModuliT(9); }},
    {"graded", [] { return gradedT(50); }},
    // The spectra users have most, where inverse iteration grew like n^4:
    // large null spaces, exact clusters, the identity, geometric decay
    // through the null tolerance, a low-rank Hankel matrix.
    {"rankFiveOf256", [] { return lowRankT(256, 5, 8900); }},
    {"halfZeros128", [] { return lowRankT(128, 64, 9000); }},
    {"identity64", [] { return reducedT(std::vector<double>(64, 1.0), 9100); }},
    {"fourExactClusters128", [] { return fourClustersT(128, 9200); }},
    {"geometricThroughNull256", [] { return geometricT(256, 9300); }},
    {"hankelRankTwelve128", [] { return hankelT(128, 12, 9400); }},
    {"tiny", [] { return randomT(40, 17, 1e-150); }},
    {"huge", [] { return randomT(40, 18, 1e150); }},
};

// Failure messages name the kind, never a byte dump of the row.
void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }

class Takagi : public ::testing::TestWithParam<Kind> {};

void expectValues(const Tridiag &t, const std::vector<double> &sigma)
{
    const int n = t.n();
    const std::vector<double> ref = svdValues(t);
    for (int j = 0; j < n; ++j) {
        EXPECT_GE(sigma[j], 0.0) << "sigma_" << j + 1;
        if (j > 0) {
            EXPECT_LE(sigma[j], sigma[j - 1]) << "sigma_" << j + 1;
        }
        EXPECT_LE(std::fabs(sigma[j] - ref[j]), kSigmaFactor * n * kEps * ref[0])
            << "sigma_" << j + 1 << " = " << sigma[j] << ", ZGESVD " << ref[j];
    }
}

TEST_P(Takagi, ValuesMatchTheSvd)
{
    const Tridiag t = GetParam().make();
    const int n = t.n();
    std::vector<double> sigma(n, -7.25);
    int info = 99;
    seam::Scope scope;
    zcttkf("N", &n, t.a.data(), t.b.data(), sigma.data(), nullptr, &n, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(seam::live(), 0);
    expectValues(t, sigma);
}

TEST_P(Takagi, VectorsAreUnitaryAndFactorT)
{
    const Tridiag t = GetParam().make();
    const int n = t.n();
    std::vector<double> sigma(n, -7.25);
    CVec V(static_cast<size_t>(n) * n, Complex{7.25, -3.5});
    int info = 99;
    seam::Scope scope;
    zcttkf("V", &n, t.a.data(), t.b.data(), sigma.data(), V.data(), &n, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(seam::live(), 0);
    expectValues(t, sigma);
    const CVec T = dense(t);
    const double normT = frob(T.data(), static_cast<long long>(T.size()));
    const double loss = unitaryLoss(V, n) / (n * kEps);
    EXPECT_LE(loss, kRatio);
    const double residual = normT == 0.0 ? takagiResidual(t, V, sigma)
                                         : takagiResidual(t, V, sigma) / (n * normT * kEps);
    EXPECT_LE(residual, kRatio);
    RecordProperty("unitaryRatio", std::to_string(loss));
    RecordProperty("residualRatio", std::to_string(residual));
}

// The factorization from the singular value decomposition on every block,
// including those zcttkf hands to inverse iteration: the same bounds.
TEST_P(Takagi, SvdMethodIsUnitaryAndFactorsT)
{
    const Tridiag t = GetParam().make();
    const int n = t.n();
    std::vector<double> sigma(n, -7.25);
    CVec V(static_cast<size_t>(n) * n, Complex{7.25, -3.5});
    seam::Scope scope;
    const int info = zentrova::takagiVectorsSvd(n, t.a.data(), t.b.data(), sigma.data(), V.data(),
                                                n, zentrova::kMethodSvd);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(seam::live(), 0);
    expectValues(t, sigma);
    const CVec T = dense(t);
    const double normT = frob(T.data(), static_cast<long long>(T.size()));
    EXPECT_LE(unitaryLoss(V, n) / (n * kEps), kRatio);
    const double residual = normT == 0.0 ? takagiResidual(t, V, sigma)
                                         : takagiResidual(t, V, sigma) / (n * normT * kEps);
    EXPECT_LE(residual, kRatio);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Takagi, ::testing::ValuesIn(kKinds), names::ByName());

// Null spaces and repeated values, every block by the singular value
// decomposition. Its rotations from both sides leave an unsymmetric error
// that couples the vectors of different groups by about
// eps ||T|| sigma / gap, which the phases and the clusters' Rayleigh-Ritz
// steps do not remove: the residual ratio was 5 to 6 here (27 for a dense
// A of order 23 with ten pairs and three zeros) while every other kind
// stays below 2. Since the first-order correction between groups these
// stay below 1, so they are held to kTightRatio: a return of the coupling
// fails here long before it reaches kRatio. The last three reach the step
// as one block from the Householder congruence: close pairs coupling
// everywhere, a few pairs among zeros coupling in a few entries (the
// correction by single columns), four clusters.
const double kTightRatio = 3.0;

const Kind kCoupledKinds[] = {
    {"repeatedTenPairsThreeZeros", [] { return repeatedT(10, 3, 8100); }},
    {"repeatedFourPairsTwentyZeros", [] { return repeatedT(4, 20, 8300); }},
    {"halfZeros128", [] { return lowRankT(128, 64, 9000); }},
    {"halfZeros256", [] { return lowRankT(256, 128, 9500); }},
    {"pairsAndHalfZeros100", [] { return repeatedT(25, 50, 9600); }},
    {"closePairsOneBlock200",
     [] {
         std::vector<double> s(200);
         for (int i = 0; i < 200; ++i) {
             const int pair = i / 2;
             s[i] = 1.0 + pair * 0.05 + (i % 2) * 0.006;
         }
         return householderT(withValues(s, 9750), 200);
     }},
    {"fewPairsAndZeros200",
     [] {
         std::vector<double> s(200, 0.0);
         for (int i = 0; i < 12; ++i) {
             const int pair = i / 2;
             s[i] = 1.0 + pair + (i % 2) * 0.006;
         }
         return householderT(withValues(s, 9760), 200);
     }},
    {"fourClustersOneBlock300",
     [] {
         std::vector<double> s(300);
         for (int i = 0; i < 300; ++i) {
             const int cluster = i / 75;
             s[i] = 4.0 - cluster;
         }
         return householderT(withValues(s, 9700), 300);
     }},
    // Clusters equal to working precision take their own step (a real
    // eigenproblem of order k instead of 2k): exact pairs, runs of k and
    // four clusters of n/4 at several n; then one cluster of two
    // sub-clusters 1e-15 apart (still equal to working precision), 1e-13
    // and 1e-9 apart (the general step).
    {"equalPairs200", [] { return equalRunsT(200, 2, 0.0, 9800); }},
    {"equalRunsOf16At128", [] { return equalRunsT(128, 16, 0.0, 9810); }},
    {"equalRunsOf64At256", [] { return equalRunsT(256, 64, 0.0, 9820); }},
    {"fourEqualClusters64", [] { return equalRunsT(64, 16, 0.0, 9830); }},
    {"fourEqualClusters512", [] { return equalRunsT(512, 128, 0.0, 9840); }},
    {"subClustersEpsApart", [] { return equalRunsT(160, 40, 1e-15, 9850); }},
    {"subClustersNearlyEqual", [] { return equalRunsT(160, 40, 1e-13, 9860); }},
    {"subClustersApart", [] { return equalRunsT(160, 40, 1e-9, 9870); }},
    // A block whose values are all equal (T / sigma unitary, from
    // A = 2.5 U U^T) takes the whole-block step without an SVD; values
    // 1e-13 apart relative fail its check and take the general one.
    {"allEqualOneBlock300",
     [] { return householderT(withValues(std::vector<double>(300, 2.5), 9880), 300); }},
    {"allNearlyEqualOneBlock300",
     [] {
         std::vector<double> s(300);
         for (int i = 0; i < 300; ++i)
             s[i] = 2.5 * (1.0 + 1e-13 * (300 - i));
         return householderT(withValues(s, 9890), 300);
     }},
};

class TakagiCoupled : public ::testing::TestWithParam<Kind> {};

TEST_P(TakagiCoupled, SvdMethodResidualStaysSmall)
{
    const Tridiag t = GetParam().make();
    const int n = t.n();
    std::vector<double> sigma(n, -7.25);
    CVec V(static_cast<size_t>(n) * n, Complex{7.25, -3.5});
    const int info = zentrova::takagiVectorsSvd(n, t.a.data(), t.b.data(), sigma.data(), V.data(),
                                                n, zentrova::kMethodSvd);
    ASSERT_EQ(info, 0);
    expectValues(t, sigma);
    const CVec T = dense(t);
    const double normT = frob(T.data(), static_cast<long long>(T.size()));
    const double loss = unitaryLoss(V, n) / (n * kEps);
    const double residual = takagiResidual(t, V, sigma) / (n * normT * kEps);
    EXPECT_LE(loss, kRatio);
    EXPECT_LE(residual, kTightRatio);
    RecordProperty("unitaryRatio", std::to_string(loss));
    RecordProperty("residualRatio", std::to_string(residual));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TakagiCoupled, ::testing::ValuesIn(kCoupledKinds), names::ByName());

// A leading dimension larger than n: V's extra rows are left as they were.
TEST(TakagiLeadingDimension, ExtraRowsUntouched)
{
    const Tridiag t = randomT(6, 19);
    const int n = 6, ldv = 9;
    std::vector<double> sigma(n);
    CVec V(static_cast<size_t>(ldv) * n, Complex{7.25, -3.5});
    int info = 99;
    zcttkf("v", &n, t.a.data(), t.b.data(), sigma.data(), V.data(), &ldv, &info);
    ASSERT_EQ(info, 0);
    CVec Vn(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < ldv; ++i) {
            const Complex z = V[i + static_cast<size_t>(j) * ldv];
            if (i < n)
                Vn[i + static_cast<size_t>(j) * n] = z;
            else
                EXPECT_TRUE(z.re == 7.25 && z.im == -3.5) << "row " << i << " column " << j;
        }
    EXPECT_LE(unitaryLoss(Vn, n) / (n * kEps), kRatio);
}

// ---------------------------------------------------------------------------
// Argument checks: one row per argument and kind of fault; nothing written,
// nothing allocated.

struct BadArg {
    const char *name;
    char jobv;
    int n, ldv;
    std::function<void(Tridiag &)> spoil;
    int info;
};

const BadArg kBadArgs[] = {
    {"jobvUnknown", 'X', 4, 4, [](Tridiag &) {}, -1},
    {"orderNegative", 'N', -1, 4, [](Tridiag &) {}, -2},
    {"diagonalNaN", 'N', 4, 4, [](Tridiag &t) { t.a[2].im = NAN; }, -3},
    {"diagonalInfinite", 'V', 4, 4,
     [](Tridiag &t) { t.a[0].re = -std::numeric_limits<double>::infinity(); }, -3},
    {"offDiagonalNegative", 'N', 4, 4, [](Tridiag &t) { t.b[1] = -0.5; }, -4},
    {"offDiagonalNaN", 'V', 4, 4, [](Tridiag &t) { t.b[2] = NAN; }, -4},
    {"offDiagonalInfinite", 'N', 4, 4, [](Tridiag &t) { t.b[0] = INFINITY; }, -4},
    {"leadingDimensionBelowOrder", 'V', 4, 3, [](Tridiag &) {}, -7},
    {"leadingDimensionZeroAtOrderZero", 'V', 0, 0, [](Tridiag &) {}, -7},
};

void PrintTo(const BadArg &c, std::ostream *os) { *os << c.name; }

class TakagiRejected : public ::testing::TestWithParam<BadArg> {};

TEST_P(TakagiRejected, InfoAndNothingTouched)
{
    const BadArg &c = GetParam();
    Tridiag t = randomT(4, 20);
    c.spoil(t);
    std::vector<double> sigma(4, -7.25);
    CVec V(16, Complex{7.25, -3.5});
    const std::vector<double> sigma0 = sigma;
    const CVec V0 = V;
    int info = 99;
    seam::Scope scope;
    zcttkf(&c.jobv, &c.n, t.a.data(), t.b.data(), sigma.data(), V.data(), &c.ldv, &info);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(seam::allocations(), 0);
    EXPECT_EQ(std::memcmp(sigma.data(), sigma0.data(), sizeof(double) * sigma.size()), 0);
    EXPECT_EQ(std::memcmp(V.data(), V0.data(), sizeof(Complex) * V.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, TakagiRejected, ::testing::ValuesIn(kBadArgs), names::ByName());

// Accepted corner cases: N = 0 returns at once; with jobv = 'N' neither V
// nor LDV is referenced.
TEST(TakagiAccepted, OrderZeroAndValuesWithoutV)
{
    const Tridiag t = randomT(3, 21);
    double sigma[3] = {-7.25, -7.25, -7.25};
    int n = 0, ldv = 1, info = 99;
    seam::Scope scope;
    zcttkf("V", &n, t.a.data(), t.b.data(), sigma, nullptr, &ldv, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(seam::allocations(), 0);
    EXPECT_EQ(sigma[0], -7.25);
    n = 3;
    ldv = 0;
    zcttkf("n", &n, t.a.data(), t.b.data(), sigma, nullptr, &ldv, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(seam::live(), 0);
    expectValues(t, std::vector<double>(sigma, sigma + 3));
}

// ---------------------------------------------------------------------------
// sigma and V on 1, 2, 3, 4, 5 and 8 threads: bit for bit those of one.
// Each count is both the library's own (replaced, so that the threaded paths
// run with any BLAS) and the BLAS's (a BlasThreadLimit: with a threaded
// BLAS, whose sums change with its number of threads, the call must not
// depend on it either). The kinds reach every threaded part: inverse
// iteration's clusters (random, a = b = 1, close clusters, repeated pairs,
// a zero block between random blocks) and its Cholesky QR (a narrow band of
// values), the rotations' blocks of columns and
// the tiled products of the SVD method (exact clusters and a null space of
// one unreduced block, from the Householder congruence).

// a_i = 1, b_i = 1: T real, its values |1 + 2 cos(k pi / (n + 1))|.
Tridiag onesT(int n)
{
    return Tridiag{std::vector<Complex>(n, Complex{1.0, 0.0}), std::vector<double>(n - 1, 1.0)};
}

// sigma: n/2 values in (0.1, 1), n/2 zeros, as one unreduced block.
Tridiag halfNullT(int n, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.1, 1.0);
    std::vector<double> s(n, 0.0);
    for (int i = 0; i < n / 2; ++i)
        s[i] = u(gen);
    std::sort(s.begin(), s.end(), [](double x, double y) { return x > y; });
    return householderT(withValues(s, seed + 1), n);
}

// sigma_i = 1 - 1e-6 (i - 1): every value within 1e-3 of the largest but none
// within sqrt(eps), so that inverse iteration takes them and orthonormalizes
// them all at once (Cholesky QR).
Tridiag narrowBandT(int n, unsigned long long seed)
{
    std::vector<double> s(n);
    for (int i = 0; i < n; ++i)
        s[i] = 1.0 - 1e-6 * i;
    return householderT(withValues(s, seed), n);
}

const Kind kThreadKinds[] = {
    {"random600", [] { return randomT(600, 8600); }},
    {"onesA1B1", [] { return onesT(600); }},
    {"closeClusters", [] { return closeClustersT(20, 12, 8601); }},
    {"repeatedPairs", [] { return repeatedT(90, 0, 8602); }},
    {"zeroBlockInRandom", [] { return zeroBlockT(600, 200, 260); }},
    {"exactClustersOneBlock", [] { return equalRunsT(512, 64, 0.0, 8603); }},
    {"halfNullOneBlock", [] { return halfNullT(400, 8604); }},
    {"narrowBand", [] { return narrowBandT(300, 8605); }},
    {"allEqualOneBlock",
     [] { return householderT(withValues(std::vector<double>(400, 1.5), 8606), 400); }},
};

class TakagiThreads : public ::testing::TestWithParam<Kind> {};

int threadCount = 1;
int replacedCount() { return threadCount; }

TEST_P(TakagiThreads, SameBitsOnAnyNumberOfThreads)
{
    const Tridiag t = GetParam().make();
    const int n = t.n();
    const int counts[] = {1, 2, 3, 4, 5, 8};
    std::vector<double> sigma[6], values[6];
    CVec V[6];
    for (int k = 0; k < 6; ++k) {
        sigma[k].assign(n, 0.0);
        values[k].assign(n, 0.0);
        V[k].assign(static_cast<size_t>(n) * n, Complex{});
        int info = 99, valuesInfo = 99;
        threadCount = counts[k];
        zentrova::parallelReplaceThreads(replacedCount);
        {
            const zentrova::BlasThreadLimit blas(counts[k]);
            zcttkf("V", &n, t.a.data(), t.b.data(), sigma[k].data(), V[k].data(), &n, &info);
            zcttkf("N", &n, t.a.data(), t.b.data(), values[k].data(), nullptr, &n, &valuesInfo);
        }
        zentrova::parallelReplaceThreads(nullptr);
        ASSERT_EQ(info, 0);
        ASSERT_EQ(valuesInfo, 0);
    }
    for (int k = 1; k < 6; ++k) {
        SCOPED_TRACE(std::to_string(counts[k]) + " threads");
        for (int j = 0; j < n; ++j) {
            ASSERT_TRUE(sameBits(Complex{sigma[k][j], 0.0}, Complex{sigma[0][j], 0.0}))
                << "sigma_" << j + 1;
            ASSERT_TRUE(sameBits(Complex{values[k][j], 0.0}, Complex{values[0][j], 0.0}))
                << "sigma_" << j + 1 << " without vectors";
        }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(sameBits(V[k][i + static_cast<size_t>(n) * j],
                                     V[0][i + static_cast<size_t>(n) * j]))
                    << "V(" << i + 1 << ", " << j + 1 << ")";
    }
    // The bits shared by every count are a factorization, not just the same.
    expectValues(t, sigma[0]);
    const CVec T = dense(t);
    const double normT = frob(T.data(), static_cast<long long>(T.size()));
    EXPECT_LE(unitaryLoss(V[0], n) / (n * kEps), kRatio);
    EXPECT_LE(takagiResidual(t, V[0], sigma[0]) / (n * normT * kEps), kRatio);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TakagiThreads, ::testing::ValuesIn(kThreadKinds), names::ByName());

// Storage failures: every allocation of a call in turn fails; INFO = 1,
// nothing written, nothing held.

class TakagiNoStorage : public ::testing::TestWithParam<char> {};

TEST_P(TakagiNoStorage, EveryAllocationGivesInfoOneAndNoLeak)
{
    const char jobv = GetParam();
    const Tridiag t = repeatedT(3, 2, 8400);
    const int n = t.n();
    long total = 0;
    {
        std::vector<double> sigma(n);
        CVec V(static_cast<size_t>(n) * n);
        int info = 99;
        seam::Scope scope;
        zcttkf(&jobv, &n, t.a.data(), t.b.data(), sigma.data(), V.data(), &n, &info);
        ASSERT_EQ(info, 0);
        total = seam::allocations();
    }
    ASSERT_GE(total, 1);
    for (long k = 1; k <= total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        std::vector<double> sigma(n, -7.25);
        CVec V(static_cast<size_t>(n) * n, Complex{7.25, -3.5});
        int info = 99;
        seam::Scope scope;
        seam::failAt(k);
        zcttkf(&jobv, &n, t.a.data(), t.b.data(), sigma.data(), V.data(), &n, &info);
        EXPECT_EQ(info, 1);
        EXPECT_EQ(seam::live(), 0);
        for (int j = 0; j < n; ++j)
            EXPECT_EQ(sigma[j], -7.25);
        for (const Complex &z : V)
            ASSERT_TRUE(z.re == 7.25 && z.im == -3.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, TakagiNoStorage, ::testing::Values('N', 'V'),
                         [](const ::testing::TestParamInfo<char> &info) {
                             return std::string(info.param == 'N' ? "values" : "vectors");
                         });

}  // namespace
