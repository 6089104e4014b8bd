/* The command line of ZentrovaTakagi:
 *
 *     ZentrovaTakagi [options] FILE
 *
 * FILE is a Matrix Market file of a complex symmetric matrix A; the tool
 * writes the singular values of its Takagi factorization A = W Sigma W^T,
 * one per line, and on request W and the tridiagonal form of the reduction.
 * With -k K only the K largest values (and their vectors) are computed,
 * from A kept sparse (zcstkkSparse), or with --hankel from a file of
 * samples of a Hankel matrix (zcstkkHankel). kUsage is the text of --help. */
#ifndef ZENTROVA_TAKAGI_TOOL_ARGS_H
#define ZENTROVA_TAKAGI_TOOL_ARGS_H

#include <string>

#include <zentrova/zcstrd.h>

namespace zentrova {

extern const char *const kUsage;

struct ToolArgs {
    std::string input;         /* the matrix file */
    std::string valuesOut;     /* -o: the singular values; empty: standard output */
    std::string vectorsOut;    /* --vectors: W; empty: not computed */
    std::string tridiagOut;    /* --tridiagonal: T; empty: not written */
    int p = 0;                 /* -p: block size; 0: the routine's default */
    ZcstrdOptions options{};   /* --method, --seed, --policy, --kernels, --threads */
    bool check = false;        /* --check: compute W and its accuracy figures */
    bool symmetrize = false;   /* --symmetrize: factor (A + A^T)/2 */
    bool help = false;         /* --help: print kUsage and stop */
    bool version = false;      /* --version: print the version and stop */
    int k = 0;                 /* -k: the largest k pairs only; 0: all */
    bool hankel = false;       /* --hankel: FILE holds samples (needs -k) */
    int order = 0;             /* --order: the Hankel matrix's order; 0: (samples + 1) / 2 */
    double tol = 0.0;          /* --tol: zcstkk's tolerance; 0: its default */
    long long seedInteger = 0; /* --seed N as the integer N, zcstkk's seed */
};

/* Whether W is computed: for --vectors or --check. */
bool wantsVectors(const ToolArgs &args);

/* Parses argv[1 ..]. Returns true, or false with a message in *error (a
 * usage error). Without --policy the policy is full when W is computed
 * (wantsVectors) and partial for the values alone, as zcstkf's default. */
bool parseToolArgs(int argc, char **argv, ToolArgs *args, std::string *error);

/* The seed of --seed N: LAPACK's four 12-bit numbers from the 47 bits of
 * 0 <= N < 2^47 (kSeedBits), high to low, the last made odd:
 *     A = bits 46..35, B = bits 34..23, C = bits 22..11,
 *     D = 2 * (bits 10..0) + 1,
 * the mapping of the Python module's integer seed, so that the same
 * integer gives the same results in both. */
const int kSeedBits = 47;
void seedFromInteger(long long n, int seed[4]);

}  // namespace zentrova

#endif
