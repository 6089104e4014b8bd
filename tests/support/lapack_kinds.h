/* The kinds of test matrix a LAPACK tester uses, made complex symmetric:
 * zero, identity, scaled identity, diagonal, graded, clustered, low rank,
 * and random scaled small or towards underflow and overflow. Shared by the
 * tests of both reductions (test_hard.cpp, test_zcshtrd.cpp). */
#ifndef ZENTROVA_TESTS_SUPPORT_LAPACK_KINDS_H
#define ZENTROVA_TESTS_SUPPORT_LAPACK_KINDS_H

#include "support/numeric.h"

namespace lapackkinds {

enum Kind {
    Zero,
    Identity,
    ScaledIdentity,
    Diagonal,
    Graded,
    Clustered,
    Rank1,
    RankHalf,
    Tiny,
    NearUnderflow,
    NearOverflow,
    kCount
};

/* X X^T for an n x r random complex X: complex symmetric of rank r. */
CVec lowRank(int n, int r, unsigned long long seed);

/* The kind's name as a test's name takes it (letters, digits, '_'). */
const char *name(Kind kind);

/* The n x n matrix of `kind` (both triangles); `seed` draws the diagonal
 * kind's entries. */
CVec make(Kind kind, int n, unsigned long long seed);

}  // namespace lapackkinds

#endif
