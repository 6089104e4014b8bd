/* zentrova_mpi_kernels: two kernels of the distributed block stage, each
 * against the way it could otherwise be written, alternating in one run.
 *
 *   zentrova_mpi_kernels qr N "p1,p2,..." REPS
 *     The thin QR of the new block, R = Q B (n x p, held by rows: ceil(n / P)
 *     rows a process, as the stage holds it):
 *       tsqr      tallSkinnyQR (src/pzcstrd/tsqr.h): each process factors
 *                 its rows, one gather of the p x p triangles, the stack
 *                 factored on every process, the local rows of Q formed;
 *       pzgeqrf   PZGEQRF and PZUNGQR on the same descriptor, then B
 *                 broadcast from process 0, which holds it, since the stage
 *                 needs B on every process.
 *     Per p: the medians of the wall time over REPS factorizations and
 *     max |Q^H Q - I| / eps of each, and the ratio pzgeqrf / tsqr.
 *
 *   zentrova_mpi_kernels product N "p1,p2,..." REPS [NPROW NPCOL]
 *     The product of the n x n A (64 x 64 blocks on an NPROW x NPCOL grid,
 *     default P x 1) with an n x p block of the same distribution by PZGEMM
 *     as A X ("N", "N") and as A^T X ("T", "N"), which is the same product
 *     for the symmetric A of the stage. Per p: the medians and the ratio
 *     plain / transposed.
 *
 * Run under mpiexec -n P; process 0 prints. */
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

/* Local entries uniform on (-1, 1) from LAPACK's generator, a seed of this
 * process's own: the values do not matter to the speed. */
void fillLocal(CVec &x, int rank)
{
    lapack_int seed[4] = {7, 11, 13, 2 * (rank % 2048) + 1};
    const lapack_int uniform = 2;
    const auto count = static_cast<lapack_int>(x.size());
    zlarnv_(&uniform, seed, &count, x.data());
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
    CVec R(static_cast<size_t>(L.ld) * p);
    fillLocal(R, comm->rank);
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

struct Dist {
    int desc[kDescLen] = {};
    CVec x;
};

Dist distributed(int ctxt, int m, int n, int nb)
{
    int nprow = 0, npcol = 0, myrow = 0, mycol = 0, zero = 0, info = 0;
    Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
    const int rows = numroc_(&m, &nb, &myrow, &zero, &nprow);
    const int cols = numroc_(&n, &nb, &mycol, &zero, &npcol);
    const int ld = rows > 1 ? rows : 1;
    Dist d;
    descinit_(d.desc, &m, &n, &nb, &nb, &zero, &zero, &ctxt, &ld, &info);
    d.x.assign(static_cast<size_t>(ld) * (cols > 0 ? cols : 1), kZeroC);
    return d;
}

void compareProducts(int rank, int ctxt, int n, int p, int reps)
{
    const int nb = 64, one = 1;
    const Complex oneC{1.0, 0.0};
    Dist A = distributed(ctxt, n, n, nb), X = distributed(ctxt, n, p, nb),
         Y = distributed(ctxt, n, p, nb);
    fillLocal(A.x, rank);
    fillLocal(X.x, rank + 4096);
    std::vector<double> plain, transposed;
    for (int r = 0; r < reps; ++r) {
        for (const char *op : {"N", "T"}) {
            MPI_Barrier(MPI_COMM_WORLD);
            const double t0 = MPI_Wtime();
            pzgemm_(op, "N", &n, &p, &n, &oneC, A.x.data(), &one, &one, A.desc, X.x.data(), &one,
                    &one, X.desc, &kZeroC, Y.x.data(), &one, &one, Y.desc, 1, 1);
            MPI_Barrier(MPI_COMM_WORLD);
            (*op == 'N' ? plain : transposed).push_back(MPI_Wtime() - t0);
        }
    }
    int nprow = 0, npcol = 0, myrow = 0, mycol = 0;
    Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
    if (rank == 0)
        std::printf("grid %dx%d n=%d p=%d A_X=%.3e s AT_X=%.3e s plain/transposed=%.2f\n", nprow,
                    npcol, n, p, median(plain), median(transposed),
                    median(plain) / median(transposed));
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

int usage(int rank, const char *program)
{
    if (rank == 0)
        std::fprintf(stderr,
                     "usage: mpiexec -n P %s qr N p1,p2,... REPS   (each p at most ceil(N / P))\n"
                     "       mpiexec -n P %s product N p1,p2,... REPS [NPROW NPCOL]\n",
                     program, program);
    return 2;
}

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    const std::string mode = argc > 1 ? argv[1] : "";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    const std::vector<int> ps = argc > 3 ? parseList(argv[3]) : std::vector<int>{};
    const int reps = argc > 4 ? std::atoi(argv[4]) : 0;
    const int nprow = argc > 6 ? std::atoi(argv[5]) : size;
    const int npcol = argc > 6 ? std::atoi(argv[6]) : 1;
    bool good = (mode == "qr" || mode == "product") && n > 0 && reps > 0 && !ps.empty() &&
                nprow > 0 && npcol > 0 && nprow * npcol == size;
    for (int p : ps)
        good = good && p > 0 && (mode == "product" || p <= (n + size - 1) / size);
    if (!good) {
        const int status = usage(rank, argv[0]);
        MPI_Finalize();
        return status;
    }
    int ctxt = 0;
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, mode == "qr" ? "C" : "R", mode == "qr" ? size : nprow,
                    mode == "qr" ? 1 : npcol);
    Comm comm;
    if (mode == "qr" && !commOpen(&comm, ctxt)) {
        MPI_Finalize();
        return 1;
    }
    for (int p : ps) {
        if (mode == "qr")
            compare(&comm, ctxt, n, p, reps);
        else
            compareProducts(rank, ctxt, n, p, reps);
    }
    if (mode == "qr")
        commClose(&comm);
    Cblacs_gridexit(ctxt);
    MPI_Finalize();
    return 0;
}
