/* Lanczos stage of the distributed reduction (pzcstrd): the recurrence of
 * the single-process Lanczos stage (src/zcstrd/lantri.h) on T_b, which
 * every process holds whole (the hand-over tables of `tri`, n (2p + 1)
 * numbers), with the Lanczos vectors P in the row layout (rows.h):
 *
 *  - the band product T_b conj(p_k) on each process's rows, from p_k
 *    gathered whole (n numbers a step);
 *  - a_k, b_k, the probe, and every reorthogonalization pass one reduction
 *    (a pass over all selected intervals at once, not one per vector);
 *  - the estimates, intervals, breakdown bounds and fresh directions
 *    redundantly on every process (lanTri* of lantri.h), from the one seed.
 *
 * Sequence: pLanczosInit (0, or 1 when this process could not obtain its
 * storage), pLanczosRun, pLanczosFree. a and b are the caller's, whole on
 * every process. */
#ifndef ZENTROVA_PZCSTRD_PLANCZOS_H
#define ZENTROVA_PZCSTRD_PLANCZOS_H

#include <zentrova/complex.h>

#include "pzcstrd/rows.h"

namespace zentrova {

int pLanczosInit(const Rows &L, Complex *a, double *b, bool full);
void pLanczosRun();
/* The local rows of P (ld = L.ld, n columns) and their descriptor in the
 * grid ctxt1 of the row layout. */
Complex *pLanczosBasis();
void pLanczosFree();

}  // namespace zentrova

#endif
