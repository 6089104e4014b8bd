#include "pzcstrd/comm.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pzcstrd/scalapack.h"

namespace zentrova {

namespace {

/* Records the first failure; true when rc is a success. */
bool ok(Comm *c, int rc, const char *what)
{
    if (rc == MPI_SUCCESS)
        return true;
    if (!c->failed) {
        char text[MPI_MAX_ERROR_STRING];
        int len = 0;
        MPI_Error_string(rc, text, &len);
        std::fprintf(stderr, "pzcstrd: MPI error in %s: %.*s\n", what, len, text);
    }
    c->failed = true;
    return false;
}

}  // namespace

bool commOpen(Comm *c, int ictxt)
{
    int nprow = 0, npcol = 0, myrow = 0, mycol = 0;
    Cblacs_gridinfo(ictxt, &nprow, &npcol, &myrow, &mycol);
    std::vector<int> ranks(static_cast<size_t>(nprow) * npcol);
    for (int r = 0; r < nprow; ++r)
        for (int q = 0; q < npcol; ++q)
            ranks[static_cast<size_t>(r) * npcol + q] = Cblacs_pnum(ictxt, r, q);
    /* The grid's processes are numbered by their ranks in the communicator
     * of its BLACS system context; the new communicator is made inside that
     * one, so that calls on grids of different communicators (of different
     * threads) cannot meet. */
    int system = 0;
    Cblacs_get(ictxt, 10, &system);
    MPI_Comm parent = Cblacs2sys_handle(system);
    MPI_Group world = MPI_GROUP_NULL, grid = MPI_GROUP_NULL;
    bool good = ok(c, MPI_Comm_group(parent, &world), "MPI_Comm_group") &&
                ok(c, MPI_Group_incl(world, static_cast<int>(ranks.size()), ranks.data(), &grid),
                   "MPI_Group_incl") &&
                ok(c, MPI_Comm_create_group(parent, grid, 0, &c->comm), "MPI_Comm_create_group");
    if (world != MPI_GROUP_NULL)
        MPI_Group_free(&world);
    if (grid != MPI_GROUP_NULL)
        MPI_Group_free(&grid);
    good = good && ok(c, MPI_Comm_set_errhandler(c->comm, MPI_ERRORS_RETURN), "errhandler") &&
           ok(c, MPI_Comm_rank(c->comm, &c->rank), "MPI_Comm_rank") &&
           ok(c, MPI_Comm_size(c->comm, &c->size), "MPI_Comm_size");
    return good;
}

void commClose(Comm *c)
{
    if (c->comm != MPI_COMM_NULL)
        MPI_Comm_free(&c->comm);
    c->comm = MPI_COMM_NULL;
}

void commSum(Comm *c, double *x, int count)
{
    if (c->failed || count == 0)
        return;
    c->bytes += static_cast<long long>(count) * 8;
    ok(c, MPI_Allreduce(MPI_IN_PLACE, x, count, MPI_DOUBLE, MPI_SUM, c->comm), "MPI_Allreduce");
}

void commSum(Comm *c, Complex *x, int count) { commSum(c, &x->re, 2 * count); }

int commMax(Comm *c, int x)
{
    if (c->failed)
        return x;
    c->bytes += 4;
    ok(c, MPI_Allreduce(MPI_IN_PLACE, &x, 1, MPI_INT, MPI_MAX, c->comm), "MPI_Allreduce");
    return x;
}

double commMax(Comm *c, double x)
{
    if (c->failed)
        return x;
    c->bytes += 8;
    ok(c, MPI_Allreduce(MPI_IN_PLACE, &x, 1, MPI_DOUBLE, MPI_MAX, c->comm), "MPI_Allreduce");
    return x;
}

void commBroadcast(Comm *c, void *data, int bytes)
{
    if (c->failed)
        return;
    c->bytes += bytes;
    ok(c, MPI_Bcast(data, bytes, MPI_BYTE, 0, c->comm), "MPI_Bcast");
}

static_assert(sizeof(Complex) == 2 * sizeof(double), "Complex is two doubles, unpadded");

void commGather(Comm *c, const Complex *mine, Complex *all, const int *counts, const int *displs)
{
    if (c->failed)
        return;
    c->bytes += static_cast<long long>(counts[c->rank]) * 16;
    /* Counted in MPI's double complex, which has Complex's layout (two
     * doubles), so that counts and displacements pass as they are. A piece
     * that already sits at its place in all goes in place: MPI does not
     * allow the send buffer to overlap the receive buffer. */
    const bool inPlace = mine == all + displs[c->rank];
    const void *send = inPlace ? MPI_IN_PLACE : static_cast<const void *>(mine);
    ok(c,
       MPI_Allgatherv(send, counts[c->rank], MPI_C_DOUBLE_COMPLEX, all, counts, displs,
                      MPI_C_DOUBLE_COMPLEX, c->comm),
       "MPI_Allgatherv");
}

void commCheckAgree(Comm *c, const void *data, size_t bytes, const char *what)
{
#if !defined(NDEBUG) || defined(ZENTROVA_MPI_AGREE)
    if (c->failed)
        return;
    /* FNV-1a of the bytes; equal data give equal hashes everywhere. */
    unsigned long long h = 1469598103934665603ULL;
    const unsigned char *d = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < bytes; ++i)
        h = (h ^ d[i]) * 1099511628211ULL;
    unsigned long long lo = h, hi = h;
    MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_UNSIGNED_LONG_LONG, MPI_MIN, c->comm);
    MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_UNSIGNED_LONG_LONG, MPI_MAX, c->comm);
    if (lo != hi) {
        std::fprintf(stderr, "pzcstrd: processes disagree on %s\n", what);
        std::abort();
    }
#else
    (void)c;
    (void)data;
    (void)bytes;
    (void)what;
#endif
}

}  // namespace zentrova
