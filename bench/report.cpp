/* Reports of the benchmark: a table per size and a summary on standard
 * output, the CSV, and the plots (gnuplot, driven by bench/plot.gp). */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench.h"

namespace {

/* A number in a fixed-width cell, blank when it does not apply. */
std::string cell(double v, const char *fmt, int width)
{
    char buf[48];
    if (v < 0)
        std::snprintf(buf, sizeof buf, "%*s", width, "");
    else
        std::snprintf(buf, sizeof buf, fmt, width, v);
    return buf;
}

std::string pairCell(long long x, long long y, int width)
{
    char buf[48];
    if (x < 0)
        std::snprintf(buf, sizeof buf, "%*s", width, "");
    else
        std::snprintf(buf, sizeof buf, "%*s", width,
                      (std::to_string(x) + "/" + std::to_string(y)).c_str());
    return buf;
}

const BenchRow *find(const std::vector<BenchRow> &rows, int n, int p, const char *method)
{
    for (const BenchRow &r : rows)
        if (r.n == n && r.method == method && (p < 0 || r.p == p) && r.wall >= 0)
            return &r;
    return nullptr;
}

/* The row of `method` at size n with the shortest time (the best p). */
const BenchRow *best(const std::vector<BenchRow> &rows, int n, const std::string &method)
{
    const BenchRow *b = nullptr;
    for (const BenchRow &r : rows)
        if (r.n == n && r.method == method && r.wall > 0 && (b == nullptr || r.wall < b->wall))
            b = &r;
    return b;
}

/* The whole-call rows and the prefixes of their stage rows. */
struct Family {
    const char *method;
    const char *prefix;
    const char *floor; /* the products with A in the shape its kernels use */
};
const Family kFamilies[] = {{"zcstrd", "", "a_products"},
                            {"zcstrdx_blocked", "blocked_", "a_products_wide"},
                            {"zcstrdx_full", "full_", "a_products_wide"},
                            {"zcstrdx_full_unblk", "full_unblk_", "a_products"}};

/* The share (percent) of the whole call z that its Lanczos stage and the
 * estimated block reorthogonalization take; negative without a stage split. */
double lanczosShare(const std::vector<BenchRow> &rows, const BenchRow &z, const std::string &prefix)
{
    const std::string lanName = prefix + "lan_stage", reoName = prefix + "blk_reorth";
    const BenchRow *lan = find(rows, z.n, z.p, lanName.c_str());
    const BenchRow *reo = find(rows, z.n, z.p, reoName.c_str());
    if (lan == nullptr)
        return -1.0;
    return (lan->wall + (reo != nullptr ? reo->wall : 0.0)) / z.wall * 100.0;
}

/* Least-squares slope of log t against log n. */
bool fitExponent(const std::vector<std::pair<int, double>> &pts, double *k)
{
    if (pts.size() < 2)
        return false;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto &pt : pts) {
        const double x = std::log(static_cast<double>(pt.first)), y = std::log(pt.second);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double m = static_cast<double>(pts.size());
    const double den = m * sxx - sx * sx;
    if (den <= 0)
        return false;
    *k = (m * sxy - sx * sy) / den;
    return true;
}

std::vector<int> sizesIn(const std::vector<BenchRow> &rows)
{
    std::vector<int> sizes;
    for (const BenchRow &r : rows)
        if (std::find(sizes.begin(), sizes.end(), r.n) == sizes.end())
            sizes.push_back(r.n);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

std::string quoteShell(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

void printHeader(const BenchOptions &opt)
{
    std::printf("zentrova_bench: seed %d,%d,%d,%d  repetitions %d (median; a first run over "
                "%.0f s is not repeated)  threads %d\n",
                opt.seed[0], opt.seed[1], opt.seed[2], opt.seed[3], opt.reps, opt.longRun,
                threadCount());
    std::printf("BLAS: %s; zcstrdx threads option %d\n", blasDescription().c_str(), opt.threads);
    std::printf("Ratios: orth = |U^H U - I|/(n eps), fact = |U^H A conj(U) - T|/(n |A| eps) "
                "for zcstrd(x);\n        orth = |Q^H Q - I|, orth2 = |P^H P - I| (/(n eps)), "
                "fact = |Q^H A P - B|/(n |A| eps) for brd.\n");
    std::fflush(stdout);
}

void printSizeTable(const std::vector<BenchRow> &rows, int n)
{
    double gemm = -1, triadRate = -1;
    for (const BenchRow &r : rows)
        if (r.n == n && r.method == "zgemm")
            gemm = r.gflops;
        else if (r.n == n && r.method == "triad")
            triadRate = r.gbytes;
    std::printf("\nn = %d", n);
    if (gemm > 0)
        std::printf("   square ZGEMM %.1f Gflop/s", gemm);
    if (triadRate > 0)
        std::printf("   triad %.1f GB/s", triadRate);
    std::printf("\n%-21s %4s %3s %9s %9s %8s %7s %7s %13s %13s %5s %9s %9s %9s\n", "method", "p",
                "rep", "wall s", "cpu s", "Gflop/s", "%ZGEMM", "%whole", "blk reorth", "lan reorth",
                "fresh", "orth", "orth2", "fact");
    std::printf("%-21s %4s %3s %9s %9s %8s %7s %7s %13s %13s\n", "", "", "", "", "", "", "", "",
                "passes/blks", "passes/vecs");
    for (const BenchRow &r : rows) {
        if (r.n != n || r.method == "zgemm" || r.method == "triad")
            continue;
        std::printf("%-21s %4s %3d %s %s %s %s %s %s %s %s %s %s %s", r.method.c_str(),
                    r.p > 0 ? std::to_string(r.p).c_str() : "", r.reps,
                    cell(r.wall, "%*.3f", 9).c_str(), cell(r.cpu, "%*.3f", 9).c_str(),
                    cell(r.gflops, "%*.1f", 8).c_str(),
                    cell(r.fracGemm * 100.0, "%*.1f", 7).c_str(),
                    cell(r.fracZcstrd * 100.0, "%*.1f", 7).c_str(),
                    pairCell(r.blkReorthPasses, r.blkReorthBlocks, 13).c_str(),
                    pairCell(r.lanReorthPasses, r.lanReorthVectors, 13).c_str(),
                    cell(static_cast<double>(r.fresh), "%*.0f", 5).c_str(),
                    cell(r.orth, "%*.3g", 9).c_str(), cell(r.orth2, "%*.3g", 9).c_str(),
                    cell(r.fact, "%*.3g", 9).c_str());
        if (r.lwork > 0)
            std::printf("  LWORK %lld", r.lwork);
        if (r.order >= 0 && r.order < r.n)
            std::printf("  early end at order %lld", r.order);
        if (!r.note.empty())
            std::printf("  %s", r.note.c_str());
        std::printf("\n");
    }
    std::fflush(stdout);
}

namespace {

void printBestTable(const std::vector<BenchRow> &rows, const std::vector<int> &sizes)
{
    std::printf("\nSummary (best p per method and n = the shortest time)\n");
    std::printf("%-19s %6s %4s %9s %9s %9s %8s %8s %7s %8s %11s %9s %9s\n", "method", "n", "p",
                "wall s", "brd_min s", "brd_opt s", "%brd_min", "%brd_opt", "%ZGEMM", "%A-floor",
                "%lan+reorth", "orth", "fact");
    for (const Family &f : kFamilies) {
        for (int n : sizes) {
            const BenchRow *z = best(rows, n, f.method);
            if (z == nullptr)
                continue;
            const BenchRow *bmin = find(rows, n, -1, "brd_min");
            const BenchRow *bopt = find(rows, n, -1, "brd_opt");
            const BenchRow *floor = find(rows, n, z->p, f.floor);
            std::printf("%-19s %6d %4d %9.3f %s %s %s %s %s %s %s %s %s\n", f.method, n, z->p,
                        z->wall, cell(bmin ? bmin->wall : -1, "%*.3f", 9).c_str(),
                        cell(bopt ? bopt->wall : -1, "%*.3f", 9).c_str(),
                        cell(bmin ? z->wall / bmin->wall * 100.0 : -1, "%*.1f", 8).c_str(),
                        cell(bopt ? z->wall / bopt->wall * 100.0 : -1, "%*.1f", 8).c_str(),
                        cell(z->fracGemm * 100.0, "%*.1f", 7).c_str(),
                        cell(floor ? floor->wall / z->wall * 100.0 : -1, "%*.1f", 8).c_str(),
                        cell(lanczosShare(rows, *z, f.prefix), "%*.1f", 11).c_str(),
                        cell(z->orth, "%*.3g", 9).c_str(), cell(z->fact, "%*.3g", 9).c_str());
        }
    }
    std::printf("(%%A-floor: the nb products A conj(Q_j) alone, in its kernels' shape, as a share "
                "of the method's time; "
                "%%lan+reorth: its Lanczos stage plus its estimated block reorthogonalization.)\n");
}

/* Exponent k of time ~ n^k for each method's best p and for each p. */
void printExponents(const std::vector<BenchRow> &rows, const std::vector<int> &sizes)
{
    std::map<std::string, std::vector<std::pair<int, double>>> series;
    for (int n : sizes) {
        for (const Family &f : kFamilies)
            if (const BenchRow *z = best(rows, n, f.method))
                series[std::string(f.method) + " (best p)"].push_back({n, z->wall});
        for (const char *m : {"brd_min", "brd_opt", "zgemm"})
            if (const BenchRow *r = find(rows, n, -1, m))
                series[m].push_back({n, r->wall});
    }
    for (const BenchRow &r : rows)
        for (const Family &f : kFamilies)
            if (r.method == f.method && r.wall > 0)
                series[r.method + " p=" + std::to_string(r.p)].push_back({r.n, r.wall});
    std::printf("\nFitted exponent k of time ~ n^k (least squares on log-log)\n");
    for (const auto &s : series) {
        double k = 0;
        if (!fitExponent(s.second, &k))
            continue;
        std::printf("  %-28s k = %.2f over n = %d .. %d (%zu sizes)\n", s.first.c_str(), k,
                    s.second.front().first, s.second.back().first, s.second.size());
    }
}

void goal(const char *what, double value, bool met)
{
    if (value < 0)
        std::printf("  %-58s %10s\n", what, "not measured");
    else
        std::printf("  %-58s %10.3g  %s\n", what, value, met ? "met" : "missed");
}

/* The cost exponent's goal is for n from 512 on: below, the O(n^2) work
 * and the call overheads still weigh. */
const int kGrowthFrom = 512;

/* The goals of the blocked kernels and the full policy, each against what
 * this run measured. */
void printGoals(const std::vector<BenchRow> &rows, const std::vector<int> &sizes)
{
    std::printf("\nGoals (single run; best p)\n");
    std::vector<std::pair<int, double>> growth;
    for (int n : sizes) {
        const BenchRow *z = best(rows, n, "zcstrdx_blocked");
        const BenchRow *bmin = find(rows, n, -1, "brd_min");
        const BenchRow *bopt = find(rows, n, -1, "brd_opt");
        if (z != nullptr) {
            if (n >= kGrowthFrom)
                growth.push_back({n, z->wall});
            std::printf(" n = %d, zcstrdx_blocked p = %d:\n", n, z->p);
            const double pMin = bmin ? z->wall / bmin->wall * 100.0 : -1.0;
            const double pOpt = bopt ? z->wall / bopt->wall * 100.0 : -1.0;
            const double share = lanczosShare(rows, *z, "blocked_");
            goal("% of brd_min (LWORK = n) <= 8", pMin, pMin <= 8.0);
            goal("% of brd_opt (recommended LWORK) <= 25", pOpt, pOpt <= 25.0);
            goal("nominal rate 8n^3/t, % of square ZGEMM >= 60", z->fracGemm * 100.0,
                 z->fracGemm >= 0.6);
            goal("% Lanczos stage + block reorthogonalization <= 20", share, share <= 20.0);
        }
        const BenchRow *f = best(rows, n, "zcstrdx_full");
        if (f != nullptr) {
            std::printf(" n = %d, zcstrdx_full p = %d:\n", n, f->p);
            goal("orth = |U^H U - I|/(n eps) <= 30", f->orth, f->orth <= 30.0);
            goal("fact = |U^H A conj(U) - T|/(n |A| eps) <= 30", f->fact, f->fact <= 30.0);
            goal("% of brd_opt < 100", bopt ? f->wall / bopt->wall * 100.0 : -1.0,
                 bopt != nullptr && f->wall < bopt->wall);
        }
    }
    double k = 0;
    if (fitExponent(growth, &k)) {
        const std::string what =
            "exponent of zcstrdx_blocked (best p), n = " + std::to_string(growth.front().first) +
            " .. " + std::to_string(growth.back().first) + ", in 2.8 .. 3.2";
        goal(what.c_str(), k, k >= 2.8 && k <= 3.2);
    }
}

}  // namespace

void printSummary(const std::vector<BenchRow> &rows)
{
    const std::vector<int> sizes = sizesIn(rows);
    printBestTable(rows, sizes);
    printExponents(rows, sizes);
    printGoals(rows, sizes);
    std::fflush(stdout);
}

bool writeCsv(const std::vector<BenchRow> &rows, const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    std::fprintf(f, "n,p,method,threads,reps,wall_s,cpu_s,gflops,frac_zgemm,frac_zcstrd,"
                    "gbytes_s,lwork,blk_steps,blk_reorth_passes,blk_reorth_blocks,lan_steps,"
                    "lan_reorth_passes,lan_reorth_vectors,order,orth,orth2,fact,fresh\n");
    auto num = [f](double v) {
        if (v < 0)
            std::fprintf(f, ",");
        else
            std::fprintf(f, ",%.6g", v);
    };
    auto cnt = [f](long long v) {
        if (v < 0)
            std::fprintf(f, ",");
        else
            std::fprintf(f, ",%lld", v);
    };
    for (const BenchRow &r : rows) {
        std::fprintf(f, "%d,%d,%s,%d,%d", r.n, r.p, r.method.c_str(), r.threads, r.reps);
        num(r.wall);
        num(r.cpu);
        num(r.gflops);
        num(r.fracGemm);
        num(r.fracZcstrd);
        num(r.gbytes);
        cnt(r.lwork);
        cnt(r.blkSteps);
        cnt(r.blkReorthPasses);
        cnt(r.blkReorthBlocks);
        cnt(r.lanSteps);
        cnt(r.lanReorthPasses);
        cnt(r.lanReorthVectors);
        cnt(r.order);
        num(r.orth);
        num(r.orth2);
        num(r.fact);
        cnt(r.fresh);
        std::fprintf(f, "\n");
    }
    return std::fclose(f) == 0;
}

void drawPlots(const BenchOptions &opt, const std::string &csv)
{
    if (!opt.plot)
        return;
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "zentrova_bench: gnuplot not found, no plots drawn "
                             "(Debian package gnuplot-nox)\n");
        return;
    }
    const std::string cmd = "gnuplot -e " +
                            quoteShell("csv='" + csv + "'; out='" + opt.outDir + "'") + " " +
                            quoteShell(opt.plotScript);
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "zentrova_bench: gnuplot failed: %s\n", cmd.c_str());
        return;
    }
    std::printf("\nPlots in %s: time_vs_n.png, zgemm_fraction_vs_p.png, stages_vs_p.png, "
                "variant_stages_vs_p.png\n",
                opt.outDir.c_str());
}
