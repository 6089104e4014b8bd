/* The thin QR of a tall block held by rows (rows.h), R = Q B, as a
 * tall-and-skinny QR: each process factors its own rows, the p x p
 * triangles are gathered, and every process factors the stack of them
 * itself, so that B is the same on every process without a broadcast; each
 * process then forms its rows of Q from its local factor and its rows of
 * the stack's. One collective per factorization, against PZGEQRF's one per
 * column (bench/README.md has the comparison, bench/mpi_qr.cpp). */
#ifndef ZENTROVA_PZCSTRD_TSQR_H
#define ZENTROVA_PZCSTRD_TSQR_H

#include <zentrova/complex.h>

#include "pzcstrd/rows.h"

namespace zentrova {

/* The working storage of one factorization of an ld x p block on `size`
 * processes: W ld x p, triangles and stack size p x p each, tau and work p
 * each. */
struct TsqrWork {
    Complex *W;
    Complex *triangles;
    Complex *stack;
    Complex *tau;
    Complex *work;
};

/* Q (local rows, leading dimension L.ld) and B (p x p, upper triangular,
 * the same on every process) with R = Q B; R is not modified. */
void tallSkinnyQR(const Rows &L, int p, const Complex *R, const TsqrWork &w, Complex *Q,
                  Complex *B);

}  // namespace zentrova

#endif
