/* zentrova_mpi_qr: the thin QR of the distributed block stage's new block,
 * R = Q B (n x p, held by rows: ceil(n / P) rows a process, as the stage
 * holds it), two ways in one run, alternating:
 *
 *   tsqr      tallSkinnyQR (src/pzcstrd/tsqr.h): each process factors its
 *             rows, one gather of the p x p triangles, the stack factored
 *             on every process, the local rows of Q formed;
 *   pzgeqrf   PZGEQRF and PZUNGQR on the same descriptor, then B broadcast
 *             from process 0, which holds it, since the stage needs B on
 *             every process.
 *
 *     mpiexec -n P zentrova_mpi_qr N "p1,p2,..." REPS
 *
 * Process 0 prints, per p, the medians of the wall time over REPS
 * factorizations of each and max |Q^H Q - I| / eps of each, and the ratio
 * pzgeqrf / tsqr. */
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "linalg/lapack.h"
#include "pzcstrd/comm.h"
#include "pzcstrd/rows.h"
#include "pzcstrd/scalapack.h"
#include "pzcstrd/tsqr.h"

using namespace zentrova;

namespace {

using CVec = std::vector<Complex>;
const double kEps = 0x1p-53;
const Complex kZeroC{0.0, 0.0};

/* The block: real and imaginary parts uniform on (-1, 1), from LAPACK's
 * generator with a seed of this process's own. */
CVec randomBlock(const Rows &L, int p)
{
    CVec R(static_cast<size_t>(L.ld) * p, Complex{0.0, 0.0});
    lapack_int seed[4] = {17, 29, 41, 2 * (L.comm->rank % 2048) + 1};
    const lapack_int uniform = 2;
    for (int c = 0; c < p && L.m > 0; ++c)
        zlarnv_(&uniform, seed, &L.m, R.data() + static_cast<size_t>(c) * L.ld);
    return R;
}

/* max |Q^H Q - I| over the processes' rows, summed. */
double orthogonality(const Rows &L, const Complex *Q, int p)
{
    CVec G(static_cast<size_t>(p) * p);
    rowsGram(L, Q, p, Q, p, G.data());
    double worst = 0.0;
    for (int c = 0; c < p; ++c)
        for (int r = 0; r < p; ++r) {
            const Complex g = G[r + static_cast<size_t>(c) * p];
            worst = std::max(worst, std::hypot(g.re - (r == c ? 1.0 : 0.0), g.im));
        }
    return worst;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Timing {
    double seconds, orth;
};

/* One factorization by PZGEQRF / PZUNGQR and the broadcast of B. */
void byScalapack(Comm *comm, const Rows &L, int p, const int *desc, const CVec &R, CVec &Q, CVec &B,
                 CVec &tau, CVec &work, int lwork)
{
    const int one = 1;
    int info = 0;
    std::copy(R.begin(), R.end(), Q.begin());
    pzgeqrf_(&L.n, &p, Q.data(), &one, &one, desc, tau.data(), work.data(), &lwork, &info);
    if (comm->rank == 0)
        for (int c = 0; c < p; ++c)
            for (int r = 0; r < p; ++r)
                B[r + static_cast<size_t>(c) * p] =
                    r <= c ? Q[r + static_cast<size_t>(c) * L.ld] : kZeroC;
    commBroadcast(comm, B.data(), static_cast<int>(B.size() * sizeof(Complex)));
    pzungqr_(&L.n, &p, &p, Q.data(), &one, &one, desc, tau.data(), work.data(), &lwork, &info);
}

void compare(Comm *comm, int ctxt, int n, int p, int reps)
{
    const Rows L = rowsOf(comm, n);
    int desc[kDescLen], info = 0, zero = 0, one = 1, query = -1;
    descinit_(desc, &n, &p, &L.rb, &p, &zero, &zero, &ctxt, &L.ld, &info);
    const CVec R = randomBlock(L, p);
    CVec Q(R.size()), B(static_cast<size_t>(p) * p), tau(static_cast<size_t>(p));
    const size_t stackSize = static_cast<size_t>(comm->size) * p * p;
    CVec W(R.size()), triangles(stackSize), stack(stackSize), tsqrTau(p), tsqrWork(p);
    const TsqrWork tw{W.data(), triangles.data(), stack.data(), tsqrTau.data(), tsqrWork.data()};

    Complex size1{0.0, 0.0}, size2{0.0, 0.0};
    pzgeqrf_(&n, &p, Q.data(), &one, &one, desc, tau.data(), &size1, &query, &info);
    pzungqr_(&n, &p, &p, Q.data(), &one, &one, desc, tau.data(), &size2, &query, &info);
    const int lwork = static_cast<int>(std::max(size1.re, size2.re)) + 1;
    CVec work(static_cast<size_t>(lwork));

    std::vector<double> tT, tS;
    Timing tsqr{}, scal{};
    for (int r = 0; r < reps; ++r) {
        MPI_Barrier(MPI_COMM_WORLD);
        double t0 = MPI_Wtime();
        tallSkinnyQR(L, p, R.data(), tw, Q.data(), B.data());
        MPI_Barrier(MPI_COMM_WORLD);
        tT.push_back(MPI_Wtime() - t0);
        if (r == 0)
            tsqr.orth = orthogonality(L, Q.data(), p);
        MPI_Barrier(MPI_COMM_WORLD);
        t0 = MPI_Wtime();
        byScalapack(comm, L, p, desc, R, Q, B, tau, work, lwork);
        MPI_Barrier(MPI_COMM_WORLD);
        tS.push_back(MPI_Wtime() - t0);
        if (r == 0)
            scal.orth = orthogonality(L, Q.data(), p);
    }
    tsqr.seconds = median(tT);
    scal.seconds = median(tS);
    if (comm->rank == 0)
        std::printf("np=%d n=%d p=%d tsqr=%.3e s (orth %.1f eps) pzgeqrf=%.3e s (orth %.1f eps) "
                    "pzgeqrf/tsqr=%.2f\n",
                    comm->size, n, p, tsqr.seconds, tsqr.orth / kEps, scal.seconds,
                    scal.orth / kEps, scal.seconds / tsqr.seconds);
}

std::vector<int> parseList(const char *text)
{
    std::vector<int> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::atoi(item.c_str()));
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    const int n = argc > 1 ? std::atoi(argv[1]) : 0;
    const std::vector<int> ps = argc > 2 ? parseList(argv[2]) : std::vector<int>{};
    const int reps = argc > 3 ? std::atoi(argv[3]) : 0;
    bool good = n > 0 && reps > 0 && !ps.empty();
    for (int p : ps)
        good = good && p > 0 && p <= (n + size - 1) / size;
    if (!good) {
        if (rank == 0)
            std::fprintf(stderr,
                         "usage: mpiexec -n P %s N p1,p2,... REPS "
                         "(each p at most ceil(N / P))\n",
                         argv[0]);
        MPI_Finalize();
        return 2;
    }
    int ctxt = 0;
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "C", size, 1);
    Comm comm;
    if (!commOpen(&comm, ctxt)) {
        MPI_Finalize();
        return 1;
    }
    for (int p : ps)
        compare(&comm, ctxt, n, p, reps);
    commClose(&comm);
    Cblacs_gridexit(ctxt);
    MPI_Finalize();
    return 0;
}
