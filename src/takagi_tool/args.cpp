/* The command line of ZentrovaTakagi (args.h). */
#include "takagi_tool/args.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace zentrova {

const char *const kUsage =
    "usage: ZentrovaTakagi [options] FILE\n"
    "\n"
    "Takagi factorization A = W diag(sigma) W^T of the complex symmetric matrix\n"
    "in the Matrix Market file FILE (array or coordinate; real or complex;\n"
    "symmetric, or general when the matrix is symmetric). Writes the singular\n"
    "values sigma, descending, one per line.\n"
    "\n"
    "options:\n"
    "  -o FILE              the singular values to FILE instead of standard output\n"
    "  --vectors FILE       also W, as a Matrix Market array complex general file\n"
    "  --tridiagonal FILE   also the tridiagonal T of A = U T U^T, as a Matrix\n"
    "                       Market coordinate complex symmetric file\n"
    "  -p P                 block size of the reduction: P > 0 dividing the order,\n"
    "                       or 0 (default) for the library's choice\n"
    "  --seed A,B,C,D       seed of the reduction's random terms (each 0..4095,\n"
    "                       D odd); default: from the clock\n"
    "  --policy POLICY      partial (default): W semi-orthogonal, faster;\n"
    "                       full: W unitary to working precision\n"
    "  --check              also compute W and report on the summary line\n"
    "                       max|W^H W - I|/(n eps) and |A - W S W^T|_F/(n |A|_F eps)\n"
    "  -h, --help           this text\n"
    "\n"
    "Output files are written whole or not at all. Exit status: 0 success,\n"
    "1 a fault in the file or the computation, 2 a usage error.\n";

namespace {

bool toInt(const std::string &s, int *x)
{
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX)
        return false;
    *x = static_cast<int>(v);
    return true;
}

bool parseSeed(const std::string &s, ZcstrdOptions *o)
{
    std::istringstream in(s);
    std::string part;
    int k = 0;
    while (std::getline(in, part, ',')) {
        if (k == 4 || !toInt(part, &o->seed[k]) || o->seed[k] < 0 || o->seed[k] > 4095)
            return false;
        ++k;
    }
    o->useSeed = 1;
    return k == 4 && o->seed[3] % 2 == 1;
}

}  // namespace

bool parseToolArgs(int argc, char **argv, ToolArgs *args, std::string *error)
{
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "-h" || a == "--help") {
            args->help = true;
            return true;
        }
        if (a == "--check") {
            args->check = true;
            continue;
        }
        const bool takesValue = a == "-o" || a == "--vectors" || a == "--tridiagonal" ||
                                a == "-p" || a == "--seed" || a == "--policy";
        if (takesValue && k + 1 >= argc) {
            *error = "option " + a + " needs a value";
            return false;
        }
        const std::string v = takesValue ? argv[++k] : "";
        if (a == "-o")
            args->valuesOut = v;
        else if (a == "--vectors")
            args->vectorsOut = v;
        else if (a == "--tridiagonal")
            args->tridiagOut = v;
        else if (a == "-p") {
            if (!toInt(v, &args->p) || args->p < 0) {
                *error = "-p needs a nonnegative integer, not '" + v + "'";
                return false;
            }
        } else if (a == "--seed") {
            if (!parseSeed(v, &args->options)) {
                *error = "--seed needs four integers 0..4095, the last odd, as A,B,C,D";
                return false;
            }
        } else if (a == "--policy") {
            if (v != "partial" && v != "full") {
                *error = "--policy is partial or full, not '" + v + "'";
                return false;
            }
            args->options.policy = v == "full" ? ZCSTRD_FULL : ZCSTRD_PARTIAL;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            *error = "unknown option " + a;
            return false;
        } else if (!args->input.empty()) {
            *error = "one matrix file only (" + args->input + " and " + a + ")";
            return false;
        } else {
            args->input = a;
        }
    }
    if (args->input.empty()) {
        *error = "no matrix file given";
        return false;
    }
    return true;
}

}  // namespace zentrova
