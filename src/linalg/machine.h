/* The machine constant of the library's working precision.
 *
 * kEps is the unit roundoff of IEEE double with rounding to nearest, 2^-53:
 * the bound on the relative error of one rounded operation, and what
 * LAPACK's DLAMCH("Epsilon") returns. The zcstrd stages take theirs from
 * machEps() (matrix.h), which asks DLAMCH; the two agree bit for bit
 * (tests/test_matrix.cpp). Everything else that needs eps takes it from
 * here rather than defining its own.
 *
 * Included by sources only: several files keep a kEps of their own in an
 * unnamed namespace, which a header's inclusion of this one would make
 * ambiguous. */
#ifndef ZENTROVA_LINALG_MACHINE_H
#define ZENTROVA_LINALG_MACHINE_H

#include <limits>

namespace zentrova {

constexpr double kEps = 0x1p-53;
static_assert(kEps == std::numeric_limits<double>::epsilon() / 2,
              "the working precision is IEEE double");

}  // namespace zentrova

#endif
