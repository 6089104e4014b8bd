/* The BLACS grid, the array descriptors and the PBLAS and ScaLAPACK
 * routines that the distributed program (src/pzcstrd_app) calls around
 * pzcstrd, as C++ functions with the routines' own arguments (scalars by
 * address, a descriptor an int[9]) and no hidden character lengths. Only
 * grid.cpp declares or calls the routines themselves. */
#ifndef ZENTROVA_COMMON_GRID_H
#define ZENTROVA_COMMON_GRID_H

#include <zentrova/complex.h>

namespace zentrova {
namespace grid {

/* Descriptor fields, 0-based positions in the int[9]. */
enum DescField { kDtype = 0, kCtxt, kM, kN, kMb, kNb, kRsrc, kCsrc, kLld, kDescLen };

/* The BLACS's C interface. */
void blacsGet(int icontxt, int what, int *val);
void blacsGridinit(int *icontxt, const char *order, int nprow, int npcol);
void blacsGridinfo(int icontxt, int *nprow, int *npcol, int *myrow, int *mycol);
void blacsGridexit(int icontxt);
void blacsExit(int notDone);

/* ScaLAPACK's tools. */
int numroc(const int *n, const int *nb, const int *iproc, const int *isrcproc, const int *nprocs);
void descinit(int *desc, const int *m, const int *n, const int *mb, const int *nb, const int *irsrc,
              const int *icsrc, const int *ictxt, const int *lld, int *info);

/* PZGEMM, PZLANGE, PZGEQRF, PZUNGQR, PZGEBRD, PZUNMBR. */
void pzgemm(const char *transa, const char *transb, const int *m, const int *n, const int *k,
            const Complex *alpha, const Complex *a, const int *ia, const int *ja, const int *desca,
            const Complex *b, const int *ib, const int *jb, const int *descb, const Complex *beta,
            Complex *c, const int *ic, const int *jc, const int *descc);
double pzlange(const char *norm, const int *m, const int *n, const Complex *a, const int *ia,
               const int *ja, const int *desca, double *work);
void pzgeqrf(const int *m, const int *n, Complex *a, const int *ia, const int *ja, const int *desca,
             Complex *tau, Complex *work, const int *lwork, int *info);
void pzungqr(const int *m, const int *n, const int *k, Complex *a, const int *ia, const int *ja,
             const int *desca, const Complex *tau, Complex *work, const int *lwork, int *info);
void pzgebrd(const int *m, const int *n, Complex *a, const int *ia, const int *ja, const int *desca,
             double *d, double *e, Complex *tauq, Complex *taup, Complex *work, const int *lwork,
             int *info);
void pzunmbr(const char *vect, const char *side, const char *trans, const int *m, const int *n,
             const int *k, const Complex *a, const int *ia, const int *ja, const int *desca,
             const Complex *tau, Complex *c, const int *ic, const int *jc, const int *descc,
             Complex *work, const int *lwork, int *info);

}  // namespace grid
}  // namespace zentrova

#endif
