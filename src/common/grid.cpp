/* The distributed program's grid and ScaLAPACK calls (grid.h), over the
 * declarations of src/pzcstrd/scalapack.h. */
#include "common/grid.h"

#include "pzcstrd/scalapack.h"

namespace zentrova {
namespace grid {

static_assert(static_cast<int>(kDescLen) == static_cast<int>(zentrova::kDescLen) &&
                  static_cast<int>(kM) == static_cast<int>(zentrova::kM) &&
                  static_cast<int>(kN) == static_cast<int>(zentrova::kN),
              "the descriptor's fields as ScaLAPACK numbers them");

void blacsGet(int icontxt, int what, int *val) { Cblacs_get(icontxt, what, val); }

void blacsGridinit(int *icontxt, const char *order, int nprow, int npcol)
{
    Cblacs_gridinit(icontxt, order, nprow, npcol);
}

void blacsGridinfo(int icontxt, int *nprow, int *npcol, int *myrow, int *mycol)
{
    Cblacs_gridinfo(icontxt, nprow, npcol, myrow, mycol);
}

void blacsGridexit(int icontxt) { Cblacs_gridexit(icontxt); }

void blacsExit(int notDone) { Cblacs_exit(notDone); }

int numroc(const int *n, const int *nb, const int *iproc, const int *isrcproc, const int *nprocs)
{
    return numroc_(n, nb, iproc, isrcproc, nprocs);
}

void descinit(int *desc, const int *m, const int *n, const int *mb, const int *nb, const int *irsrc,
              const int *icsrc, const int *ictxt, const int *lld, int *info)
{
    descinit_(desc, m, n, mb, nb, irsrc, icsrc, ictxt, lld, info);
}

void pzgemm(const char *transa, const char *transb, const int *m, const int *n, const int *k,
            const Complex *alpha, const Complex *a, const int *ia, const int *ja, const int *desca,
            const Complex *b, const int *ib, const int *jb, const int *descb, const Complex *beta,
            Complex *c, const int *ic, const int *jc, const int *descc)
{
    pzgemm_(transa, transb, m, n, k, alpha, a, ia, ja, desca, b, ib, jb, descb, beta, c, ic, jc,
            descc, 1, 1);
}

double pzlange(const char *norm, const int *m, const int *n, const Complex *a, const int *ia,
               const int *ja, const int *desca, double *work)
{
    return pzlange_(norm, m, n, a, ia, ja, desca, work, 1);
}

void pzgeqrf(const int *m, const int *n, Complex *a, const int *ia, const int *ja, const int *desca,
             Complex *tau, Complex *work, const int *lwork, int *info)
{
    pzgeqrf_(m, n, a, ia, ja, desca, tau, work, lwork, info);
}

void pzungqr(const int *m, const int *n, const int *k, Complex *a, const int *ia, const int *ja,
             const int *desca, const Complex *tau, Complex *work, const int *lwork, int *info)
{
    pzungqr_(m, n, k, a, ia, ja, desca, tau, work, lwork, info);
}

void pzgebrd(const int *m, const int *n, Complex *a, const int *ia, const int *ja, const int *desca,
             double *d, double *e, Complex *tauq, Complex *taup, Complex *work, const int *lwork,
             int *info)
{
    pzgebrd_(m, n, a, ia, ja, desca, d, e, tauq, taup, work, lwork, info);
}

void pzunmbr(const char *vect, const char *side, const char *trans, const int *m, const int *n,
             const int *k, const Complex *a, const int *ia, const int *ja, const int *desca,
             const Complex *tau, Complex *c, const int *ic, const int *jc, const int *descc,
             Complex *work, const int *lwork, int *info)
{
    pzunmbr_(vect, side, trans, m, n, k, a, ia, ja, desca, tau, c, ic, jc, descc, work, lwork, info,
             1, 1, 1);
}

}  // namespace grid
}  // namespace zentrova
