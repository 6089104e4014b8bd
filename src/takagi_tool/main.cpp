/* ZentrovaTakagi: the Takagi factorization A = W diag(sigma) W^T of a
 * complex symmetric matrix read from a Matrix Market file (args.h for the
 * command line, matrix_market.h for the files), by zcstkf's computation.
 *
 * Stages: check that every output path can be written, read and check the
 * file (with --symmetrize, A := (A + A^T)/2), reduce A = U T U^T, factor T,
 * form W, write. Outputs are written only after every stage has succeeded,
 * as one set: each whole or not at all, and none replaced unless all are
 * complete (outputs.h). Exit status 0, 1 for a fault in the file or the
 * computation, 2 for a usage error. One summary line on standard error
 * (with --check also the accuracy figures of W); a progress line too when
 * standard error is a terminal (progress.h). The factorization is the
 * library's public zcstkfx, with its progress function and statistics.
 *
 * With -k K: read A kept sparse (or, with --hankel, the samples), compute
 * the K largest pairs (zcstkkSparse, zcstkkHankel), write them as above. */
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <zentrova/takagi.h>
#include <zentrova/zcstkk.h>

#include "app/args.h"
#include "common/kernels.h"
#include "common/memory_limit.h"
#include "takagi_tool/args.h"
#include "takagi_tool/matrix_market.h"
#include "takagi_tool/outputs.h"
#include "takagi_tool/progress.h"
#include "takagi_tool/symmetry.h"

namespace zentrova {

namespace {

const char *const kProgram = "ZentrovaTakagi";
/* Dense n x n complex arrays held at the peak, counted for the memory
 * check of the file's size line: A, Q and P; with vectors also W, V and
 * the tridiagonal stage's own three (takagi.h). */
const double kCopiesValues = 3.0;
const double kCopiesVectors = 8.0;
/* The bound of a good --check figure. Both are ratios of the kind LAPACK's
 * testers use, O(1) for a correct computation; those testers, and this
 * library's, fail one above 30. The full policy stays below 3 (takagi.h);
 * the partial one gives a unitarity figure of 1e4 and more. */
const double kGoodRatio = 30.0;
/* eps = 2^-53; zcstkk's default tolerance is its square root. */
const double kEps = 0x1p-53;

/* Replaces a matrix of the file (dense or sparse) by (A + A^T)/2 and
 * returns the summary's note of the asymmetry removed. */
template <typename Matrix>
std::string symmetrizeNoted(Matrix *a)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "  symmetrized: max|A(i,j) - A(j,i)| was %.3g",
                  asymmetry(*a).worst);
    symmetrize(a);
    return buf;
}

/* The input as the messages name it: FILE, or "standard input" for -. */
const char *inputName(const ToolArgs &args)
{
    return args.input == "-" ? "standard input" : args.input.c_str();
}

/* What this process may still allocate, under its limits (memory_limit.h). */
double memoryLimit()
{
    const double avail = processMemoryAvailable();
    return avail >= 0.0 ? avail : 1e300;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string valuesText(const std::vector<double> &sigma)
{
    std::string s;
    char buf[40];
    for (double x : sigma) {
        std::snprintf(buf, sizeof buf, "%.17g\n", x);
        s += buf;
    }
    return s;
}

/* The accuracy figures of --check: max |W^H W - I| / (n eps) and
 * ||A - W Sigma W^T||_F / (n ||A||_F eps), by two n x n products. */
void accuracy(const MarketMatrix &m, const std::vector<double> &sigma,
              const std::vector<Complex> &W, double *unitary, double *residual)
{
    const int n = m.n;
    const size_t nn = static_cast<size_t>(n);
    const double eps = std::ldexp(1.0, -53);
    const Complex one{1.0, 0.0}, minusOne{-1.0, 0.0}, zero{0.0, 0.0};
    std::vector<Complex> G(nn * nn), WS(W), R(m.A);
    kernels::gemm("C", "N", n, n, n, one, W.data(), n, W.data(), n, zero, G.data(), n);
    double worst = 0.0, normA = 0.0, normR = 0.0;
    for (size_t j = 0; j < nn; ++j)
        for (size_t i = 0; i < nn; ++i) {
            const Complex g = G[i + nn * j];
            worst = std::fmax(worst, std::hypot(g.re - (i == j ? 1.0 : 0.0), g.im));
            WS[i + nn * j] = Complex{W[i + nn * j].re * sigma[j], W[i + nn * j].im * sigma[j]};
        }
    /* R = A - (W Sigma) W^T */
    kernels::gemm("N", "T", n, n, n, minusOne, WS.data(), n, W.data(), n, one, R.data(), n);
    for (size_t k = 0; k < nn * nn; ++k) {
        normA = std::hypot(normA, std::hypot(m.A[k].re, m.A[k].im));
        normR = std::hypot(normR, std::hypot(R[k].re, R[k].im));
    }
    *unitary = worst / (n * eps);
    *residual = normR / (n * eps * (normA > 0.0 ? normA : 1.0));
}

struct Results {
    std::vector<double> sigma;
    std::vector<Complex> W, a;
    std::vector<double> b;
};

/* The path of the singular values: -o, or the standard output. */
std::string valuesPath(const ToolArgs &args)
{
    return args.valuesOut.empty() ? "-" : args.valuesOut;
}

/* Writes the requested outputs as one set (outputs.h), W of n x cols;
 * false (message printed) on a failure, with no output replaced. */
bool writeOutputs(const ToolArgs &args, int n, int cols, const Results &r)
{
    OutputSet set;
    if (!args.vectorsOut.empty())
        set.add(args.vectorsOut, [&](Sink &out) {
            bool ok = out.put(marketArrayHead(n, cols));
            for (int j = 0; ok && j < cols; ++j)
                ok = out.put(marketArrayColumn(n, r.W.data() + static_cast<size_t>(n) * j));
            return ok;
        });
    if (!args.tridiagOut.empty())
        set.add(args.tridiagOut,
                [&](Sink &out) { return out.put(marketTridiagonal(n, r.a.data(), r.b.data())); });
    set.add(valuesPath(args), [&](Sink &out) { return out.put(valuesText(r.sigma)); });
    std::string error;
    if (set.writeAll(&error))
        return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

/* The message and exit status of a zcstkf INFO other than 0. */
int failure(int info, const ToolArgs &args, const MarketMatrix &m)
{
    if (info == 3) {
        const Asymmetry a = asymmetry(m);
        if (hermitianWithin(m.n, a)) {
            std::fprintf(stderr, "%s: %s\n", inputName(args), hermitianMessage(m.n, a).c_str());
            return 1;
        }
        std::fprintf(stderr,
                     "%s: the matrix is not symmetric within the tolerance: |A(%zu,%zu) - "
                     "A(%zu,%zu)| = %.3g, above 2 n eps max|A| = %.3g (|z| = max(|Re z|, "
                     "|Im z|), eps = 2^-53); --symmetrize factors (A + A^T)/2 instead\n",
                     inputName(args), a.i + 1, a.j + 1, a.j + 1, a.i + 1, a.worst,
                     zcstkfSymmetryTolerance(m.n, a.largest));
        return 1;
    }
    if (info == -5) {
        std::fprintf(stderr, "%s: -p %d does not divide the order %d\n", kProgram, args.p, m.n);
        return 2;
    }
    std::fprintf(stderr, "%s: %s (INFO = %d)\n", kProgram,
                 info == 1 ? "not enough memory for the computation" : "the computation failed",
                 info);
    return 1;
}

/* The figures of --check for the summary line, each named with its
 * scale, and whether they are good. */
std::string checkFigures(const MarketMatrix &m, const Results &r, int policy)
{
    double unitary = 0.0, residual = 0.0;
    accuracy(m, r.sigma, r.W, &unitary, &residual);
    const bool good = unitary <= kGoodRatio && residual <= kGoodRatio;
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "  unitarity max|W^H W - I| = %.3g n eps  residual |A - W S W^T|_F = %.3g n "
                  "eps |A|_F  (%s: a good result has both O(1), below %g%s)",
                  unitary, residual, good ? "good" : "not good", kGoodRatio,
                  good || policy == ZCSTRD_FULL
                      ? ""
                      : "; the partial policy keeps W semi-orthogonal only, --policy full "
                        "makes it unitary");
    return buf;
}

/* Every output path usable, before any work; false (message printed) if
 * one is not. */
bool outputsWritable(const ToolArgs &args)
{
    std::vector<std::string> paths = {valuesPath(args)};
    for (const std::string *path : {&args.vectorsOut, &args.tridiagOut})
        if (!path->empty())
            paths.push_back(*path);
    std::string error;
    if (checkOutputs(paths, &error))
        return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

int run(const ToolArgs &args)
{
    const bool wantW = wantsVectors(args);
    if (!outputsWritable(args))
        return 1;
    auto start = std::chrono::steady_clock::now();
    MarketMatrix m;
    std::string error;
    if (!readMarket(args.input, wantW ? kCopiesVectors : kCopiesValues, memoryLimit(), &m,
                    &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string removed = args.symmetrize ? symmetrizeNoted(&m) : std::string();
    const double readSeconds = secondsSince(start);
    const int n = m.n;
    /* The copies with the numerical library's work buffer, the matrix read
     * among them, before the first BLAS call (which would hang without it). */
    const double held = static_cast<double>(n) * n * sizeof(Complex);
    if (!memoryFits(stderr, kProgram, n,
                    (wantW ? kCopiesVectors : kCopiesValues) * held + blasReserveBytes(), held))
        return 1;
    Results r;
    r.sigma.resize(n);
    r.a.resize(n);
    r.b.resize(n);
    if (wantW)
        r.W.resize(static_cast<size_t>(n) * n);
    ZcstrdOptions options = args.options;
    ProgressLine progress(stderr, steadySeconds);
    if (isatty(STDERR_FILENO) == 1) {
        options.progress = ProgressLine::onProgress;
        options.progressData = &progress;
        progress.stage(kToolReduce);
    }
    ZcstkfStats x{};
    int info = 0;
    zcstkfx(wantW ? "V" : "N", &n, m.A.data(), &n, &args.p, r.sigma.data(),
            wantW ? r.W.data() : nullptr, &n, &options, r.a.data(), r.b.data(), &x, &info);
    progress.finish();
    if (info != 0)
        return failure(info, args, m);
    start = std::chrono::steady_clock::now();
    if (!writeOutputs(args, n, n, r))
        return 1;
    const double writeSeconds = secondsSince(start);
    const ZcstrdOptions &o = args.options;
    const bool lanczos = o.method == ZCSTKF_LANCZOS;
    /* The Householder method's W is unitary to working precision, as the
     * full policy's is. */
    const std::string figures =
        args.check ? checkFigures(m, r, lanczos ? o.policy : ZCSTRD_FULL) : "";
    const std::string threads = o.threads > 0 ? std::to_string(o.threads) : "library";
    char method[96];
    if (lanczos)
        std::snprintf(method, sizeof method, "method lanczos  p %d  policy %s  kernels %s",
                      x.blockSize, o.policy == ZCSTRD_FULL ? "full" : "partial",
                      o.kernels == ZCSTRD_UNBLOCKED ? "unblocked" : "blocked");
    else
        std::snprintf(method, sizeof method, "method householder");
    std::fprintf(stderr,
                 "%s: n %d  %s  threads %s  read %.3f s  reduction %.3f s  "
                 "tridiagonal %.3f s  vectors %.3f s  write %.3f s%s%s\n",
                 kProgram, n, method, threads.c_str(), readSeconds, x.reductionSeconds,
                 x.tridiagonalSeconds, x.vectorsSeconds, writeSeconds, removed.c_str(),
                 figures.c_str());
    return 0;
}

/* The text of a Takagi pair count, "K pairs" or "1 pair". */
std::string pairs(int k) { return std::to_string(k) + (k == 1 ? " pair" : " pairs"); }

/* max |W^H W - I| of the n x k W, by one product. */
double orthonormality(int n, int k, const std::vector<Complex> &W)
{
    const Complex one{1.0, 0.0}, zero{0.0, 0.0};
    std::vector<Complex> G(static_cast<size_t>(k) * k);
    kernels::gemm("C", "N", k, k, n, one, W.data(), n, W.data(), n, zero, G.data(), k);
    double worst = 0.0;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) {
            const Complex g = G[i + static_cast<size_t>(k) * j];
            worst = std::fmax(worst, std::hypot(g.re - (i == j ? 1.0 : 0.0), g.im));
        }
    return worst;
}

/* The message and exit status of a zcstkkSparse or zcstkkHankel INFO other
 * than 0; `optionsAt` and `symmetryAt` are the entry's positions of the
 * options and of the check that A is symmetric (0: none). */
int largestFailure(int info, const ToolArgs &args, int n, const ZcstkkStats &stats, int optionsAt,
                   int symmetryAt, const MarketSparse *sparse)
{
    if (info == -optionsAt) {
        std::fprintf(stderr, "%s: -p %d must lie in 1 .. n - k = %d (n %d, k %d)\n", kProgram,
                     args.p, n - args.k, n, args.k);
        return 2;
    }
    if (symmetryAt != 0 && info == -symmetryAt) {
        const Asymmetry a = asymmetry(*sparse);
        if (hermitianWithin(n, a)) {
            std::fprintf(stderr, "%s: %s\n", inputName(args), hermitianMessage(n, a).c_str());
            return 1;
        }
        std::fprintf(stderr,
                     "%s: the matrix is not symmetric within the tolerance: |A(%zu,%zu) - "
                     "A(%zu,%zu)| = %.3g, above 2 n eps max|A| = %.3g (|z| = max(|Re z|, "
                     "|Im z|), eps = 2^-53); a file declared 'symmetric' gives one triangle; "
                     "--symmetrize takes (A + A^T)/2 instead\n",
                     inputName(args), a.i + 1, a.j + 1, a.j + 1, a.i + 1, a.worst,
                     zcstkfSymmetryTolerance(n, a.largest));
        return 1;
    }
    if (info == 2) {
        std::fprintf(stderr,
                     "%s: only %d of the %s met the tolerance within the cap of %lld products "
                     "(the largest residual is %.3g sigma_1)\n",
                     kProgram, stats.converged, pairs(args.k).c_str(), stats.products,
                     stats.maxResidual);
        return 1;
    }
    if (info == ZCSTKK_STAGNATED) {
        std::fprintf(stderr,
                     "%s: only %d of the %s met the tolerance: the residuals stopped decreasing "
                     "after %lld products (the largest residual is %.3g sigma_1)\n",
                     kProgram, stats.converged, pairs(args.k).c_str(), stats.products,
                     stats.maxResidual);
        return 1;
    }
    std::fprintf(stderr, "%s: %s (INFO = %d)\n", kProgram,
                 info == 1 ? "not enough memory for the computation" : "the computation failed",
                 info);
    return 1;
}

/* The bytes a -k run of order n holds beyond its input: zcstkk's basis,
 * block and product input, about n (m + 2p) complex numbers with the
 * default basis bound m = 2k + max(20, 8p) (include/zentrova/zcstkk.h; A
 * formed whole, two n x n arrays, where m + p > n); W, n x k; for
 * --hankel the transforms, (p + 1) L complex numbers for the FFT length L
 * >= 2n - 1, counted as 2 (2n - 1) (FFTW's lengths of small factors lie
 * closer); for a general file's both triangles the library's copy of the
 * entries for its symmetry check. */
double largestBytes(const ToolArgs &args, long long n, long long entries, bool copied)
{
    const double k = args.k, p = std::max(args.p, 1);
    const double m = 2.0 * k + std::max(20.0, 8.0 * p), order = static_cast<double>(n);
    double numbers = m + p > order ? 2.0 * order * order + order * p : order * (m + 2.0 * p);
    numbers += order * k;
    if (args.hankel)
        numbers += (p + 1.0) * 2.0 * (2.0 * order - 1.0);
    double bytes = numbers * sizeof(Complex);
    if (copied)
        bytes += static_cast<double>(entries) * (sizeof(Complex) + sizeof(int)) +
                 (order + 1.0) * sizeof(long long);
    return bytes;
}

/* The part of largestBytes that grows with the order, per unit of it, for
 * the readers' checks while they read (the basis bound fixed, as for a
 * large order). */
double largestBytesPerOrder(const ToolArgs &args)
{
    const double k = args.k, p = std::max(args.p, 1);
    const double m = 2.0 * k + std::max(20.0, 8.0 * p);
    return (m + 2.0 * p + k + (args.hankel ? 4.0 * (p + 1.0) : 0.0)) * sizeof(Complex);
}

int runLargest(const ToolArgs &args)
{
    if (!outputsWritable(args))
        return 1;
    /* With --order the order is known before the samples: what cannot fit
     * is refused before any of them is read. */
    if (args.hankel && args.order != 0) {
        const double samplesBytes = (2.0 * args.order - 1.0) * sizeof(Complex);
        if (!memoryFits(stderr, kProgram, args.order,
                        samplesBytes + largestBytes(args, args.order, 0, false) +
                            blasReserveBytes()))
            return 1;
    }
    auto start = std::chrono::steady_clock::now();
    MarketSparse sparse;
    std::vector<Complex> samples;
    std::string error;
    const double perOrder = args.hankel && args.order != 0 ? 0.0 : largestBytesPerOrder(args);
    const bool read = args.hankel
                          ? readSamples(args.input, memoryLimit(), perOrder, &samples, &error)
                          : readMarketSparse(args.input, memoryLimit(), perOrder, &sparse, &error);
    if (!read) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const long long count = static_cast<long long>(samples.size());
    const int n = !args.hankel ? sparse.n
                  : args.order != 0
                      ? args.order
                      : static_cast<int>(std::min<long long>((count + 1) / 2, INT_MAX));
    if (args.hankel && (n < 2 || count < 2LL * n - 1)) {
        std::fprintf(stderr, "%s: %lld samples, %s\n", inputName(args), count,
                     n < 2 ? "too few for a Hankel matrix of order 2 (3 samples)"
                           : ("fewer than the 2n - 1 = " + std::to_string(2LL * n - 1) +
                              " of --order " + std::to_string(n))
                                 .c_str());
        return 1;
    }
    if (args.k >= n) {
        std::fprintf(stderr, "%s: -k %d must be below the order n = %d\n", kProgram, args.k, n);
        return 2;
    }
    const std::string removed = args.symmetrize ? symmetrizeNoted(&sparse) : std::string();
    /* The input held, and what the computation will hold besides, before
     * its first allocation. */
    const long long entries = args.hankel ? 0 : sparse.colptr[n];
    const double held = args.hankel
                            ? static_cast<double>(count) * sizeof(Complex)
                            : static_cast<double>(entries) * (sizeof(Complex) + sizeof(int)) +
                                  (n + 1.0) * sizeof(long long);
    if (!memoryFits(stderr, kProgram, n,
                    held + largestBytes(args, n, entries, !args.hankel && !sparse.symmetric) +
                        blasReserveBytes(),
                    held))
        return 1;
    const double readSeconds = secondsSince(start);
    ZcstkkOptions o;
    zcstkkDefaults(&o);
    o.p = args.p;
    o.tol = args.tol;
    o.seed = static_cast<unsigned long long>(args.seedInteger);
    const int k = args.k, ldw = n;
    Results r;
    r.sigma.resize(k);
    r.W.resize(static_cast<size_t>(n) * k);
    std::vector<double> residual(k);
    ZcstkkStats stats{};
    int info = 0;
    start = std::chrono::steady_clock::now();
    if (args.hankel) {
        const long long nc = count;
        zcstkkHankel(&n, &k, samples.data(), &nc, &o, r.sigma.data(), r.W.data(), &ldw,
                     residual.data(), &stats, &info);
    } else {
        const char uplo = sparse.symmetric ? 'L' : 'A';
        zcstkkSparse(&n, &k, &uplo, sparse.colptr.data(), sparse.rowind.data(),
                     sparse.values.data(), &o, r.sigma.data(), r.W.data(), &ldw, residual.data(),
                     &stats, &info);
    }
    const double computeSeconds = secondsSince(start);
    if (info != 0)
        return args.hankel ? largestFailure(info, args, n, stats, 5, 0, nullptr)
                           : largestFailure(info, args, n, stats, 7, 6, &sparse);
    start = std::chrono::steady_clock::now();
    if (!writeOutputs(args, n, k, r))
        return 1;
    const double writeSeconds = secondsSince(start);
    std::string figures;
    if (args.check) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "  residual max|A conj(w) - s w| = %.3g sigma_1 (tolerance %.3g)  "
                      "max|W^H W - I| = %.3g",
                      stats.maxResidual, args.tol > 0.0 ? args.tol : std::sqrt(kEps),
                      orthonormality(n, k, r.W));
        figures = buf;
    }
    char what[96];
    if (args.hankel)
        std::snprintf(what, sizeof what, "hankel samples %lld", count);
    else
        std::snprintf(what, sizeof what, "sparse %s  entries %lld",
                      sparse.symmetric ? "lower" : "both", sparse.colptr[n]);
    std::fprintf(stderr,
                 "%s: n %d  k %d  %s  p %d  products %lld  restarts %d  read %.3f s  "
                 "computation %.3f s  write %.3f s%s%s\n",
                 kProgram, n, k, what, args.p > 0 ? args.p : 1, stats.products, stats.restarts,
                 readSeconds, computeSeconds, writeSeconds, removed.c_str(), figures.c_str());
    return 0;
}

}  // namespace

}  // namespace zentrova

int main(int argc, char **argv)
{
    zentrova::ToolArgs args;
    std::string error;
    if (!zentrova::parseToolArgs(argc, argv, &args, &error)) {
        std::fprintf(stderr, "%s: %s\n(%s --help for the options)\n", zentrova::kProgram,
                     error.c_str(), zentrova::kProgram);
        return 2;
    }
    if (args.help) {
        std::fputs(zentrova::kUsage, stdout);
        return 0;
    }
    if (args.version) {
        zentrova::printVersion(zentrova::kProgram);
        return 0;
    }
    /* Every allocation of the run that can fail past the checks (the
     * reader catches its own) ends here with a message, never in abort(). */
    try {
        return args.k > 0 ? zentrova::runLargest(args) : zentrova::run(args);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: not enough memory for the computation\n", zentrova::kProgram);
        return 1;
    }
}
