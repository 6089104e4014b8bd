/* The BLACS, PBLAS and ScaLAPACK routines the distributed reduction and its
 * program call, declared in this one place.
 *
 * Fortran conventions: every argument by address; a descriptor is int[9]
 * (DTYPE, CTXT, M, N, MB, NB, RSRC, CSRC, LLD); a routine with character
 * arguments takes their hidden lengths (size_t, one per character argument,
 * after all others). The BLACS grid routines are the library's C interface
 * (Cblacs_*), which takes its arguments by value. */
#ifndef ZENTROVA_PZCSTRD_SCALAPACK_H
#define ZENTROVA_PZCSTRD_SCALAPACK_H

#include <mpi.h>
#include <stddef.h>

#include <zentrova/complex.h>

namespace zentrova {

/* Descriptor fields, 0-based positions in the int[9]. */
enum DescField { kDtype = 0, kCtxt, kM, kN, kMb, kNb, kRsrc, kCsrc, kLld, kDescLen };

}  // namespace zentrova

extern "C" {

void Cblacs_pinfo(int *mypnum, int *nprocs);
void Cblacs_get(int icontxt, int what, int *val);
void Cblacs_gridinit(int *icontxt, const char *order, int nprow, int npcol);
void Cblacs_gridmap(int *icontxt, int *usermap, int ldumap, int nprow, int npcol);
void Cblacs_gridinfo(int icontxt, int *nprow, int *npcol, int *myrow, int *mycol);
void Cblacs_gridexit(int icontxt);
int Cblacs_pnum(int icontxt, int prow, int pcol);
void Cblacs_exit(int notDone);
/* BLACS system handles: of an MPI communicator (a grid made from it with
 * Cblacs_gridinit numbers its processes by their ranks there), and back;
 * Cblacs_get(ctxt, 10, &handle) gives a grid's. */
int Csys2blacs_handle(MPI_Comm comm);
MPI_Comm Cblacs2sys_handle(int handle);
void Cfree_blacs_system_handle(int handle);

int numroc_(const int *n, const int *nb, const int *iproc, const int *isrcproc, const int *nprocs);
void descinit_(int *desc, const int *m, const int *n, const int *mb, const int *nb,
               const int *irsrc, const int *icsrc, const int *ictxt, const int *lld, int *info);

void pzgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
             const Complex *alpha, const Complex *a, const int *ia, const int *ja, const int *desca,
             const Complex *b, const int *ib, const int *jb, const int *descb, const Complex *beta,
             Complex *c, const int *ic, const int *jc, const int *descc, size_t, size_t);
void pzgemr2d_(const int *m, const int *n, const Complex *a, const int *ia, const int *ja,
               const int *desca, Complex *b, const int *ib, const int *jb, const int *descb,
               const int *ictxt);
void pzlaset_(const char *uplo, const int *m, const int *n, const Complex *alpha,
              const Complex *beta, Complex *a, const int *ia, const int *ja, const int *desca,
              size_t);
double pzlange_(const char *norm, const int *m, const int *n, const Complex *a, const int *ia,
                const int *ja, const int *desca, double *work, size_t);
void pzgeqrf_(const int *m, const int *n, Complex *a, const int *ia, const int *ja,
              const int *desca, Complex *tau, Complex *work, const int *lwork, int *info);
void pzungqr_(const int *m, const int *n, const int *k, Complex *a, const int *ia, const int *ja,
              const int *desca, const Complex *tau, Complex *work, const int *lwork, int *info);
void pzgebrd_(const int *m, const int *n, Complex *a, const int *ia, const int *ja,
              const int *desca, double *d, double *e, Complex *tauq, Complex *taup, Complex *work,
              const int *lwork, int *info);
void pzunmbr_(const char *vect, const char *side, const char *trans, const int *m, const int *n,
              const int *k, const Complex *a, const int *ia, const int *ja, const int *desca,
              const Complex *tau, Complex *c, const int *ic, const int *jc, const int *descc,
              Complex *work, const int *lwork, int *info, size_t, size_t, size_t);
}

#endif
