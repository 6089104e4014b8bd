/* zentrova_bench: the benchmark suite (bench/README.md).
 *
 *   zentrova_bench [-n LIST] [-p LIST] [-P n:LIST]... [-m LIST] [-r REPS]
 *                  [-l SECONDS] [-s A,B,C,D] [-c NMAX] [-t THREADS] [-o DIR]
 *                  [--plot-script FILE] [--no-plot] [--quick]
 *
 * Tables go to standard output, progress to standard error, the CSV and the
 * plots into the output directory. */
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include <zentrova/zcstrd.h>

#include "bench.h"

#ifndef ZENTROVA_BENCH_PLOT
// Used only when the build does not define the path; being relative, it is then resolved from the
// working directory.
#define ZENTROVA_BENCH_PLOT "bench/plot.gp"
#endif

namespace {

// The names -m accepts; parseArgs refuses the whole command line on any other.
const char *const kMethods[] = {"zcstrd", "stages",  "a_products", "brd_min",    "brd_opt", "zgemm",
                                "triad",  "blocked", "full",       "full_unblk", "xstages"};

// Origin of the elapsed times that progress prints, set by main before the first measurement.
double benchStart = 0.0;

void usage(std::FILE *f)
{
    std::fprintf(f,
                 "usage: zentrova_bench [options]\n"
                 "  -n LIST        sizes n (default 512,1024,2048,4096)\n"
                 "  -p LIST        block sizes p (default 1,4,16,32,64); p must divide n\n"
                 "  -P n:LIST      block sizes for size n only (repeatable), e.g. -P 4096:16,32\n"
                 "  -m LIST        measurements, of: zcstrd stages a_products brd_min brd_opt\n"
                 "                 zgemm triad blocked full full_unblk xstages (default all)\n"
                 "  -r REPS        repetitions; the median is reported (default 3)\n"
                 "  -l SECONDS     a measurement whose first run takes longer is not repeated\n"
                 "                 (default 30)\n"
                 "  -s A,B,C,D     seed of the test problems: 0..4095 each, D odd\n"
                 "                 (default 1988,1989,1990,1991)\n"
                 "  -c NMAX        accuracy ratios only for n <= NMAX (default all)\n"
                 "  -t THREADS     zcstrdx's threads option (default 0: the BLAS's setting)\n"
                 "  -o DIR         output directory for bench.csv and the plots\n"
                 "                 (default: results/ next to the executable)\n"
                 "  --plot-script FILE   gnuplot script (default bench/plot.gp of the sources)\n"
                 "  --no-plot      write the CSV only\n"
                 "  --quick        short sweep: -n 256,512 -p 4,16 -r 1\n");
}

// Reads a comma-separated list of integers from 1 to 2^20 and replaces the contents of *out. On
// false *out may hold the items read so far.
bool parseList(const char *text, std::vector<int> *out)
{
    out->clear();
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        char *end = nullptr;
        const long v = std::strtol(item.c_str(), &end, 10);
        // A number followed by other text leaves *end nonzero, so "16x" is refused, and so is the
        // empty item in "16,,32". Values too large for long are clamped by strtol and fail the
        // upper bound.
        if (item.empty() || *end != '\0' || v <= 0 || v > (1 << 20))
            return false;
        out->push_back(static_cast<int>(v));
    }
    return !out->empty();
}

bool parseArgs(int argc, char **argv, BenchOptions *opt)
{
    // Options are applied from left to right, so a later one overrides an earlier one, while -P
    // and -m add to what is already there.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it. Without one it returns false, the option's
        // branch is not entered, and the chain ends in the final else, which reports a usage
        // error.
        auto value = [&](const char **v) {
            if (i + 1 >= argc)
                return false;
            *v = argv[++i];
            return true;
        };
        const char *v = nullptr;
        if (a == "-h" || a == "--help") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--no-plot") {
            opt->plot = false;
        } else if (a == "--quick") {
            // These are plain assignments, so position matters: "--quick -r 3" runs three
            // repetitions, "-r 3 --quick" only one.
            opt->sizes = {256, 512};
            opt->blocks = {4, 16};
            opt->reps = 1;
        } else if (a == "-n" && value(&v)) {
            if (!parseList(v, &opt->sizes))
                return false;
        } else if (a == "-p" && value(&v)) {
            if (!parseList(v, &opt->blocks))
                return false;
        } else if (a == "-P" && value(&v)) {
            // For "4096:16,32" the list is read after the colon, and atoi stops at the colon and
            // yields 4096.
            const char *colon = std::strchr(v, ':');
            std::vector<int> list;
            if (colon == nullptr || !parseList(colon + 1, &list))
                return false;
            opt->blocksAt.push_back({std::atoi(v), list});
        } else if (a == "-m" && value(&v)) {
            std::stringstream ss(v);
            std::string item;
            while (std::getline(ss, item, ',')) {
                if (std::find_if(std::begin(kMethods), std::end(kMethods),
                                 [&](const char *m) { return item == m; }) == std::end(kMethods))
                    return false;
                opt->methods.push_back(item);
            }
        } else if (a == "-r" && value(&v)) {
            // atoi gives 0 for text that is not a number, which the check below refuses. At least
            // one repetition is needed because medianOf cannot work on an empty sample.
            opt->reps = std::atoi(v);
            if (opt->reps < 1)
                return false;
        } else if (a == "-l" && value(&v)) {
            opt->longRun = std::atof(v);
        } else if (a == "-s" && value(&v)) {
            std::vector<int> s;
            if (std::sscanf(v, "%d,%d,%d,%d", &opt->seed[0], &opt->seed[1], &opt->seed[2],
                            &opt->seed[3]) != 4)
                return false;
            // The range 0 to 4095 and the odd last number are what LAPACK's random generators
            // require of their seed.
            for (int k = 0; k < 4; ++k)
                if (opt->seed[k] < 0 || opt->seed[k] > 4095)
                    return false;
            if (opt->seed[3] % 2 == 0)
                return false;
        } else if (a == "-c" && value(&v)) {
            opt->checkMax = std::atoi(v);
        } else if (a == "-t" && value(&v)) {
            opt->threads = std::atoi(v);
            if (opt->threads < 0)
                return false;
        } else if (a == "-o" && value(&v)) {
            opt->outDir = v;
        } else if (a == "--plot-script" && value(&v)) {
            opt->plotScript = v;
        } else {
            return false;
        }
    }
    return true;
}

// Creates the directory and its missing parents, from the outermost inwards.
bool makeDirs(const std::string &path)
{
    // Each prefix that ends before a slash or at the end of the path is created in turn:
    // "/tmp/out" gives "/tmp" and then "/tmp/out". Starting at 1 skips a leading slash, whose
    // prefix would be empty.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos < path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        // An existing entry is no error, so a second run can use the same directory.
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

}  // namespace

// The steady clock does not jump when the system time is adjusted. Its origin is arbitrary, so
// only differences between two calls have a meaning.
double wallNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the CPU time of the whole process, summed over its threads, so a call that keeps four
// cores busy shows about four times its wall time.
double cpuNow()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Wall and CPU medians are taken separately and may come from different runs. The samples must not
// be empty.
Timing medianOf(std::vector<Timing> &samples)
{
    // The vector is passed by value, so sorting leaves the caller's data alone. Runs of 1.0, 1.2
    // and 5.0 s give 1.2; 1.0 and 1.2 s give their mean, 1.1.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t m = v.size() / 2;
        return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
    };
    std::vector<double> w, c;
    for (const Timing &t : samples) {
        w.push_back(t.wall);
        c.push_back(t.cpu);
    }
    return Timing{median(w), median(c)};
}

void progress(const std::string &label, int rep, int reps, double seconds)
{
    const double elapsed = wallNow() - benchStart;
    // A negative time announces a start and is printed for the first repetition only. measure
    // makes both calls outside the timed interval, so the output does not enter the result.
    if (seconds < 0) {
        if (rep == 1)
            std::fprintf(stderr, "[%7.1f s] %s ...\n", elapsed, label.c_str());
    } else {
        std::fprintf(stderr, "[%7.1f s] %s  run %d/%d: %.3f s\n", elapsed, label.c_str(), rep, reps,
                     seconds);
    }
}

bool wanted(const BenchOptions &opt, const char *method)
{
    // An empty list stands for all methods.
    return opt.methods.empty() ||
           std::find(opt.methods.begin(), opt.methods.end(), method) != opt.methods.end();
}

const std::vector<int> &blocksFor(const BenchOptions &opt, int n)
{
    // The first entry for n wins, so a second -P for the same size has no effect. The returned
    // reference points into opt and is valid only as long as opt is.
    for (const auto &entry : opt.blocksAt)
        if (entry.first == n)
            return entry.second;
    return opt.blocks;
}

int threadCount()
{
    if (zcstrdBlasThreads() > 0)
        return zcstrdBlasThreads();
    // Reached only when the library reports no positive count. Variables that are unset or not
    // positive are passed over, and the OpenBLAS one goes first.
    for (const char *name : {"OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS"})
        if (const char *v = std::getenv(name))
            if (std::atoi(v) > 0)
                return std::atoi(v);
    return 1;
}

std::string blasDescription()
{
    using Config = const char *(*)();
    // The symbol is looked up at run time among the loaded libraries, so the program also links
    // and runs with a BLAS that does not have it.
    const auto config = reinterpret_cast<Config>(dlsym(RTLD_DEFAULT, "openblas_get_config"));
    return config != nullptr ? config() : "unknown";
}

int main(int argc, char **argv)
{
    BenchOptions opt;
    if (!parseArgs(argc, argv, &opt)) {
        usage(stderr);
        return 2;
    }
    if (opt.outDir.empty()) {
        // "build/zentrova_bench" gives "build/results"; a name without a slash, as when found
        // through PATH, gives "./results".
        std::string exe = argv[0];
        const size_t slash = exe.rfind('/');
        opt.outDir =
            (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/results";
    }
    if (opt.plotScript.empty())
        opt.plotScript = ZENTROVA_BENCH_PLOT;
    // Done before any measurement, so an unusable directory ends the run at once and not after a
    // long sweep.
    if (!makeDirs(opt.outDir)) {
        std::fprintf(stderr, "zentrova_bench: cannot create %s\n", opt.outDir.c_str());
        return 1;
    }
    const std::string csv = opt.outDir + "/bench.csv";

    // Must precede benchSize, whose progress lines count from here.
    benchStart = wallNow();
    printHeader(opt);
    // Rows of all sizes collect here; the table picks those of one n, while the CSV is rewritten
    // in full from the whole list.
    std::vector<BenchRow> rows;
    for (int n : opt.sizes) {
        benchSize(opt, n, rows);
        printSizeTable(rows, n);
        /* Written after every size, so a long sweep that is stopped keeps
         * what it has measured. */
        if (!writeCsv(rows, csv))
            std::fprintf(stderr, "zentrova_bench: cannot write %s\n", csv.c_str());
    }
    printSummary(rows);
    std::printf("\nCSV: %s\n", csv.c_str());
    // Comes last because it is given the path of the CSV, which is complete only after the final
    // size.
    drawPlots(opt, csv);
    return 0;
}
