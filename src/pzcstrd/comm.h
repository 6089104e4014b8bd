/* The communicator of a distributed reduction: the processes of a BLACS
 * grid as one MPI communicator, ranked in the grid's row-major order, with
 * the collective operations the stages use.
 *
 * Every operation checks MPI's return code (the communicator returns errors
 * instead of aborting): the first failure is printed to standard error and
 * sets `failed`; later operations then do nothing, and the entry returns
 * INFO = 2 on that process. Every operation adds the bytes this process
 * contributes to `bytes`, the count the benchmark reports per step.
 *
 * The communicator is made inside that of the grid's BLACS system context
 * (MPI_COMM_WORLD for Cblacs_get(0, 0, ...), or one given through
 * Csys2blacs_handle), whose ranks are the grid's process numbers. */
#ifndef ZENTROVA_PZCSTRD_COMM_H
#define ZENTROVA_PZCSTRD_COMM_H

#include <mpi.h>

#include <cstddef>

#include <zentrova/complex.h>

namespace zentrova {

struct Comm {
    MPI_Comm comm = MPI_COMM_NULL;
    int rank = 0, size = 1;
    long long bytes = 0;
    bool failed = false;
};

/* The communicator of the grid ictxt (every process of the grid calls it).
 * Returns false after an MPI failure (printed). */
bool commOpen(Comm *c, int ictxt);
void commClose(Comm *c);

/* Sums over all processes, in place; every process gets the same bits. */
void commSum(Comm *c, Complex *x, int count);
void commSum(Comm *c, double *x, int count);
/* The largest of the processes' values of x. */
int commMax(Comm *c, int x);
double commMax(Comm *c, double x);
/* Root 0's bytes on every process. */
void commBroadcast(Comm *c, void *data, int bytes);
/* The contiguous pieces of the processes (counts[r] elements of rank r, in
 * rank order) gathered into all of x on every process. mine may be this
 * process's own place in all (all + displs[rank]), and is then sent in
 * place; it may not overlap all otherwise. */
void commGather(Comm *c, const Complex *mine, Complex *all, const int *counts, const int *displs);

/* Debug builds (or ZENTROVA_MPI_AGREE): aborts with a message when `bytes`
 * of data differ between processes (decisions taken redundantly must
 * agree). Otherwise a no-op. */
void commCheckAgree(Comm *c, const void *data, size_t bytes, const char *what);

}  // namespace zentrova

#endif
