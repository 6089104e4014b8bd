/* ZentrovaTakagi: the Takagi factorization A = W diag(sigma) W^T of a
 * complex symmetric matrix read from a Matrix Market file (args.h for the
 * command line, matrix_market.h for the files), by zcstkf's computation.
 *
 * Stages: read and check the file, reduce A = U T U^T, factor T, form W,
 * write. Outputs are written only after every stage has succeeded, each
 * whole or not at all. Exit status 0, 1 for a fault in the file or the
 * computation, 2 for a usage error. One summary line on standard error
 * (with --check also the accuracy figures of W); a progress line too when
 * standard error is a terminal (progress.h). */
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "linalg/lapack.h"
#include "takagi/dense.h"
#include "takagi_tool/args.h"
#include "takagi_tool/matrix_market.h"
#include "takagi_tool/progress.h"

namespace zentrova {

namespace {

const char *const kProgram = "ZentrovaTakagi";
/* Dense n x n complex arrays held at the peak, counted for the memory
 * check of the file's size line: A, Q and P; with vectors also W, V and
 * the tridiagonal stage's own three (takagi.h). */
const double kCopiesValues = 3.0;
const double kCopiesVectors = 8.0;

double physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 1e300;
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

/* Where the matrix is farthest from symmetric, for the message. */
std::string asymmetry(const MarketMatrix &m)
{
    const size_t n = static_cast<size_t>(m.n);
    double worst = -1.0;
    size_t wi = 0, wj = 0;
    for (size_t j = 0; j < n; ++j)
        for (size_t i = j + 1; i < n; ++i) {
            const Complex x = m.A[i + n * j], y = m.A[j + n * i];
            const double d = std::hypot(x.re - y.re, x.im - y.im);
            if (d > worst) {
                worst = d;
                wi = i;
                wj = j;
            }
        }
    char buf[160];
    std::snprintf(buf, sizeof buf, "|A(%zu,%zu) - A(%zu,%zu)| = %.3g", wi + 1, wj + 1, wj + 1,
                  wi + 1, worst);
    return buf;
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
    ZGEMM("C", "N", &n, &n, &n, &one, W.data(), &n, W.data(), &n, &zero, G.data(), &n);
    double worst = 0.0, normA = 0.0, normR = 0.0;
    for (size_t j = 0; j < nn; ++j)
        for (size_t i = 0; i < nn; ++i) {
            const Complex g = G[i + nn * j];
            worst = std::fmax(worst, std::hypot(g.re - (i == j ? 1.0 : 0.0), g.im));
            WS[i + nn * j] = Complex{W[i + nn * j].re * sigma[j], W[i + nn * j].im * sigma[j]};
        }
    /* R = A - (W Sigma) W^T */
    ZGEMM("N", "T", &n, &n, &n, &minusOne, WS.data(), &n, W.data(), &n, &one, R.data(), &n);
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

/* Writes the requested outputs; false (message printed) on a failure. */
bool writeOutputs(const ToolArgs &args, int n, const Results &r)
{
    std::string error;
    const std::string values = valuesText(r.sigma);
    bool ok = true;
    if (!args.vectorsOut.empty())
        ok = writeWhole(args.vectorsOut, marketArray(n, n, r.W.data()), &error);
    if (ok && !args.tridiagOut.empty())
        ok = writeWhole(args.tridiagOut, marketTridiagonal(n, r.a.data(), r.b.data()), &error);
    if (ok && !args.valuesOut.empty())
        ok = writeWhole(args.valuesOut, values, &error);
    else if (ok)
        ok = std::fwrite(values.data(), 1, values.size(), stdout) == values.size() &&
             std::fflush(stdout) == 0;
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", kProgram,
                     error.empty() ? "cannot write the singular values" : error.c_str());
    return ok;
}

/* The message and exit status of a zcstkf INFO other than 0. */
int failure(int info, const ToolArgs &args, const MarketMatrix &m)
{
    if (info == 3) {
        std::fprintf(stderr, "%s: the matrix is not symmetric (%s)\n", args.input.c_str(),
                     asymmetry(m).c_str());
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

int run(const ToolArgs &args)
{
    const bool wantW = !args.vectorsOut.empty() || args.check;
    auto start = std::chrono::steady_clock::now();
    MarketMatrix m;
    std::string error;
    if (!readMarket(args.input, wantW ? kCopiesVectors : kCopiesValues, physicalMemory(), &m,
                    &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double readSeconds = secondsSince(start);
    const int n = m.n;
    Results r;
    r.sigma.resize(n);
    r.a.resize(n);
    r.b.resize(n);
    if (wantW)
        r.W.resize(static_cast<size_t>(n) * n);
    TakagiExtras x;
    x.a = r.a.data();
    x.b = r.b.data();
    ProgressLine progress(stderr, steadySeconds);
    if (isatty(STDERR_FILENO) == 1) {
        x.onStage = ProgressLine::onStage;
        x.onReduction = ProgressLine::onReduction;
        x.context = &progress;
    }
    const int info = zcstkfRun(wantW ? "V" : "N", n, m.A.data(), n, args.p, r.sigma.data(),
                               wantW ? r.W.data() : nullptr, n, &args.options, &x);
    progress.finish();
    if (info != 0)
        return failure(info, args, m);
    start = std::chrono::steady_clock::now();
    if (!writeOutputs(args, n, r))
        return 1;
    const double writeSeconds = secondsSince(start);
    std::string figures;
    if (args.check) {
        double unitary = 0.0, residual = 0.0;
        accuracy(m, r.sigma, r.W, &unitary, &residual);
        char buf[96];
        std::snprintf(buf, sizeof buf, "  unitary %.3g  residual %.3g", unitary, residual);
        figures = buf;
    }
    const ZcstrdOptions &o = args.options;
    const std::string threads = o.threads > 0 ? std::to_string(o.threads) : "library";
    std::fprintf(
        stderr,
        "%s: n %d  p %d  policy %s  kernels %s  threads %s  read %.3f s  reduction %.3f s  "
        "tridiagonal %.3f s  vectors %.3f s  write %.3f s%s\n",
        kProgram, n, x.blockSize, o.policy == ZCSTRD_FULL ? "full" : "partial",
        o.kernels == ZCSTRD_UNBLOCKED ? "unblocked" : "blocked", threads.c_str(), readSeconds,
        x.seconds[kStageReduce], x.seconds[kStageTridiagonal], x.seconds[kStageBack], writeSeconds,
        figures.c_str());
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
    return zentrova::run(args);
}
