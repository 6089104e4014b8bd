// _zentrova: the extension behind the Python package zentrova
// (python/zentrova/). It takes arrays the package has already converted
// (complex128, 2-D, square) and checks again what memory safety needs: the
// type, the shape and a layout the routines can read in place. The
// arguments a user gets wrong are reported by the package with its own
// messages; what reaches the routines and is still refused comes back as
// ValueError with the routine's INFO, a failed allocation as MemoryError.
//
// Every computation runs with the GIL released: zcstrdx, zcstkf and zcstkk keep the
// state of a call in its thread, so several Python threads can factor at
// once (with a BLAS that cannot be entered twice, the library itself runs
// them one after another).
//
// Stopping a call. A CallControl passed with a call holds a flag that any
// thread may set, with or without the GIL. The call reads it through the
// progress function of its options (ZcstrdOptions::progress), which the
// library calls in the worker at every progress report: once it is set,
// the answer asks the call to stop, which then ends early, having released
// all it obtained, and raises CallStopped. The package sets the flag when a
// signal handler raises in the main thread (zentrova/_functions.py): the
// worker never touches the interpreter to look for signals itself. The
// calls of zcstkk and its ready-made entries read the flag before each
// product, through ZcstkkOptions::progress (kkStop).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include <zentrova/takagi.h>
#include <zentrova/version.h>
#include <zentrova/zcstkk.h>
#include <zentrova/zcstrd.h>

namespace py = pybind11;

namespace {

using Scalar = std::complex<double>;
using OutMatrix = py::array_t<Scalar, py::array::f_style>;

static_assert(sizeof(Scalar) == sizeof(Complex), "complex128 must match Complex");

// A square complex128 array as the routines read it: column-major with
// leading dimension lda. A row-major array is read as its transpose, which
// is the matrix itself when it is symmetric: neither order is copied.
struct ColumnMajor {
    const Complex *data = nullptr;
    int n = 0;
    int lda = 0;
};

// The leading dimension under which `A` can be read in place, or 0 when it
// cannot (another type, not 2-D and square, misaligned, no unit stride, a
// leading dimension below n or not a whole number of elements, or sizes
// beyond an int).
int leadingDimension(const py::array &A)
{
    const auto elem = static_cast<py::ssize_t>(sizeof(Scalar));
    if (!A.dtype().is(py::dtype::of<Scalar>()) || A.ndim() != 2 || A.shape(0) != A.shape(1) ||
        reinterpret_cast<std::uintptr_t>(A.data()) % alignof(double) != 0 || A.shape(0) > INT_MAX)
        return 0;
    const py::ssize_t n = A.shape(0);
    if (n <= 1)
        return 1;
    py::ssize_t ld = 0;
    if (A.strides(0) == elem)
        ld = A.strides(1);
    else if (A.strides(1) == elem)
        ld = A.strides(0);
    if (ld % elem != 0 || ld / elem < n || ld / elem > INT_MAX)
        return 0;
    return static_cast<int>(ld / elem);
}

ColumnMajor columnMajor(const py::array &A, const char *name)
{
    const int lda = leadingDimension(A);
    if (lda == 0)
        throw py::value_error(std::string(name) +
                              ": needs a square complex128 array with unit stride in one "
                              "dimension (the package converts other input)");
    return ColumnMajor{static_cast<const Complex *>(A.data()), static_cast<int>(A.shape(0)), lda};
}

// The flag of one call and what the call has done, shared by the thread
// that runs it and the one that may stop it; every field atomic.
struct CallControl {
    std::atomic<bool> stop{false};
    std::atomic<long> reports{0};          // progress reports of the reduction
    std::atomic<int> stages{0};            // stages of the factorization entered
    std::atomic<bool> stopped{false};      // the call ended early on the flag
    std::atomic<bool> inReduction{false};  // the reduction has reported
    std::atomic<long> products{0};         // zcstkk: the operator's products begun
};

// Raised by a call that its CallControl stopped.
struct CallStopped : std::exception {
    const char *what() const noexcept override { return "the call was stopped by its control"; }
};

// The progress function of a call with a control: counts the reports and
// the stages of the factorization entered (the reduction, whichever of its
// stages reports first; the factorization of T; the forming of W), and asks
// the call to stop once the flag is set.
int report(int stage, double, void *data)
{
    auto *control = static_cast<CallControl *>(data);
    const bool factorStage = stage == ZCSTKF_STAGE_TRIDIAGONAL || stage == ZCSTKF_STAGE_VECTORS;
    if (factorStage)
        ++control->stages;
    else
        ++control->reports;
    if (!factorStage && !control->inReduction.exchange(true))
        ++control->stages;
    return control->stop.load() ? 1 : 0;
}

void raiseStopped(CallControl *control)
{
    control->stopped = true;
    throw CallStopped();
}

void raiseMemory(const char *routine)
{
    PyErr_SetString(PyExc_MemoryError,
                    (std::string(routine) + ": could not obtain its working storage").c_str());
    throw py::error_already_set();
}

ZcstrdOptions makeOptions(bool useSeed, const std::array<int, 4> &seed, int policy, int kernels,
                          int threads, CallControl *control)
{
    ZcstrdOptions o{};
    if (control != nullptr) {
        o.progress = report;
        o.progressData = control;
    }
    o.useSeed = useSeed ? 1 : 0;
    for (size_t k = 0; k < seed.size(); ++k)
        o.seed[k] = seed[k];
    o.policy = policy;
    o.kernels = kernels;
    o.threads = threads;
    return o;
}

py::dict statsDict(const ZcstrdStats &s)
{
    py::dict d;
    d["order"] = s.order;
    d["block_steps"] = s.blkSteps;
    d["block_reorth_passes"] = s.blkReorthPasses;
    d["block_reorth_blocks"] = s.blkReorthBlocks;
    d["lanczos_steps"] = s.lanSteps;
    d["lanczos_reorth_passes"] = s.lanReorthPasses;
    d["lanczos_reorth_vectors"] = s.lanReorthVectors;
    d["fresh_directions"] = s.freshDirections;
    return d;
}

// 0, -3 (an entry not finite) or 3 (not symmetric), as zcstkf checks A.
int checkMatrix(const py::array &A)
{
    const ColumnMajor a = columnMajor(A, "check_matrix");
    if (a.n == 0)
        return 0;
    const py::gil_scoped_release release;
    return zcstkfCheckMatrix(a.n, a.data, a.lda);
}

py::tuple reduce(const py::array &A, int p, const py::array &S, bool useSeed,
                 const std::array<int, 4> &seed, int policy, int kernels, int threads,
                 CallControl *control)
{
    const ColumnMajor a = columnMajor(A, "zcstrdx");
    // zcstrdx takes N >= 1; the reduction of order 0 is empty, as zcstkf's
    // factorization of order 0 is, whatever p and S.
    if (a.n == 0) {
        const std::vector<py::ssize_t> empty{0, 0};
        return py::make_tuple(py::array_t<Scalar>(py::ssize_t{0}),
                              py::array_t<double>(py::ssize_t{0}), OutMatrix(empty),
                              OutMatrix(empty), statsDict(ZcstrdStats{}));
    }
    if (!S.dtype().is(py::dtype::of<Scalar>()) || S.ndim() != 2 || S.shape(0) != a.n ||
        S.shape(1) != p || (S.flags() & py::array::f_style) == 0)
        throw py::value_error("zcstrdx: S must be an n x p complex128 array in Fortran order");
    const int n = a.n;
    py::array_t<Scalar> diag(n);
    py::array_t<double> off(n > 1 ? n - 1 : 0);
    OutMatrix Q({n, n}), P({n, n});
    const ZcstrdOptions o = makeOptions(useSeed, seed, policy, kernels, threads, control);
    ZcstrdStats stats{};
    int info = 0;
    {
        const py::gil_scoped_release release;
        zcstrdx(&n, a.data, &a.lda, &p, static_cast<const Complex *>(S.data()), &n,
                reinterpret_cast<Complex *>(diag.mutable_data()), off.mutable_data(),
                reinterpret_cast<Complex *>(Q.mutable_data()), &n,
                reinterpret_cast<Complex *>(P.mutable_data()), &n, &o, &stats, &info);
    }
    if (info == ZCSTRD_STOPPED && control != nullptr)
        raiseStopped(control);
    if (info == 1)
        raiseMemory("zcstrdx");
    if (info != 0)
        throw py::value_error("zcstrdx: argument " + std::to_string(-info) +
                              " is illegal (INFO = " + std::to_string(info) + ")");
    return py::make_tuple(diag, off, Q, P, statsDict(stats));
}

py::tuple takagi(const py::array &A, bool vectors, int p, bool useSeed,
                 const std::array<int, 4> &seed, int policy, int kernels, int threads, int method,
                 CallControl *control)
{
    const ColumnMajor a = columnMajor(A, "zcstkf");
    const int n = a.n;
    py::array_t<double> sigma(n);
    OutMatrix W(vectors ? std::vector<py::ssize_t>{n, n} : std::vector<py::ssize_t>{0, 0});
    const int ldw = n > 1 ? n : 1;
    ZcstrdOptions o = makeOptions(useSeed, seed, policy, kernels, threads, control);
    o.method = method;
    int info = 0;
    {
        const py::gil_scoped_release release;
        zcstkf(vectors ? "V" : "N", &n, a.data, &a.lda, &p, sigma.mutable_data(),
               vectors ? reinterpret_cast<Complex *>(W.mutable_data()) : nullptr, &ldw, &o, &info);
    }
    switch (info) {
    case 0: break;
    case ZCSTKF_STOPPED: raiseStopped(control); break;
    case 1: raiseMemory("zcstkf"); break;
    case 2: throw std::runtime_error("zcstkf: a stage did not converge (INFO = 2)");
    case 3: throw py::value_error("zcstkf: A is not symmetric within its tolerance (INFO = 3)");
    case -3: throw py::value_error("zcstkf: A has an entry that is not finite (INFO = -3)");
    default:
        throw py::value_error("zcstkf: argument " + std::to_string(-info) +
                              " is illegal (INFO = " + std::to_string(info) + ")");
    }
    if (!vectors)
        return py::make_tuple(sigma, py::none());
    return py::make_tuple(sigma, W);
}

// takagi_k with an operator: zcstkk calls kkApply, which reads the call's
// stop flag before each product, so that the call can be stopped between
// any two of them, and hands the block to the Python product.
struct KkProduct {
    CallControl *control = nullptr;
    PyObject *python = nullptr;  // product(X) -> Y, n x p complex128 Fortran order
    bool raised = false;         // the Python error indicator holds the failure
};

// Y = A X through the Python product: X is copied into a fresh array (the
// library's block is not handed out), the result is checked and copied
// into Y. A Python exception stays set in the thread for the caller to
// raise once zcstkk has returned; the nonzero return stops the call.
int pythonApply(KkProduct *k, int n, int p, const Complex *X, int ldx, Complex *Y, int ldy)
{
    const py::gil_scoped_acquire gil;
    try {
        OutMatrix block({n, p});
        auto *x = reinterpret_cast<Complex *>(block.mutable_data());
        for (int j = 0; j < p; ++j)
            std::copy_n(X + static_cast<size_t>(ldx) * j, n, x + static_cast<size_t>(n) * j);
        const py::object result = py::reinterpret_borrow<py::object>(k->python)(block);
        const auto y = py::array::ensure(result);
        if (!y || !y.dtype().is(py::dtype::of<Scalar>()) || y.ndim() != 2 || y.shape(0) != n ||
            y.shape(1) != p || (y.flags() & py::array::f_style) == 0)
            throw py::value_error("zcstkk: the product must return an n x p complex128 array in "
                                  "Fortran order (the package converts the operator's result)");
        const auto *from = static_cast<const Complex *>(y.data());
        for (int j = 0; j < p; ++j)
            std::copy_n(from + static_cast<size_t>(n) * j, n, Y + static_cast<size_t>(ldy) * j);
        return 0;
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (const py::builtin_exception &e) {
        e.set_error();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    k->raised = true;
    return 1;
}

int kkApply(void *user, int n, int p, const Complex *X, int ldx, Complex *Y, int ldy)
{
    auto *k = static_cast<KkProduct *>(user);
    if (k->control != nullptr) {
        if (k->control->stop.load()) {
            k->control->stopped = true;
            return 1;
        }
        ++k->control->products;
    }
    return pythonApply(k, n, p, X, ldx, Y, ldy);
}

// The progress function of a zcstkk call with a control: asks the call to
// stop before its next product once the flag is set.
int kkStop(long long, void *data)
{
    auto *control = static_cast<CallControl *>(data);
    if (!control->stop.load())
        return 0;
    control->stopped = true;
    return 1;
}

ZcstkkOptions kkOptions(int p, int m, double tol, long long maxProducts, unsigned long long seed,
                        CallControl *control)
{
    ZcstkkOptions o;
    zcstkkDefaults(&o);
    o.p = p;
    o.m = m;
    o.tol = tol;
    o.maxProducts = maxProducts;
    o.seed = seed;
    if (control != nullptr) {
        o.progress = kkStop;
        o.progressData = control;
    }
    return o;
}

py::dict kkStatsDict(const ZcstkkStats &s)
{
    py::dict d;
    d["products"] = s.products;
    d["calls"] = s.calls;
    d["restarts"] = s.restarts;
    d["converged"] = s.converged;
    d["max_residual"] = s.maxResidual;
    return d;
}

// One call of the library for order n and k pairs, `call(sigma, W,
// residual, stats, info)` run with the GIL released: (sigma, W, residual,
// stats, info) with info 0 or 2 (not every pair converged), and with
// `argumentsBack` (None, None, None, None, info) for an INFO < 0; every
// other INFO raises. `routine` names the call in the messages; `product`
// is the call's KkProduct, or null for an entry that multiplies on its own;
// `control`, or null, the call's control.
template <class Call>
py::tuple runKk(const char *routine, int n, int k, const KkProduct *product, CallControl *control,
                bool argumentsBack, Call call)
{
    py::array_t<double> sigma(k), residual(k);
    OutMatrix W({n, k});
    ZcstkkStats stats{};
    int info = 0;
    {
        const py::gil_scoped_release release;
        call(sigma.mutable_data(), reinterpret_cast<Complex *>(W.mutable_data()),
             residual.mutable_data(), &stats, &info);
    }
    if (product != nullptr && product->raised)
        throw py::error_already_set();
    if ((info == 3 || info == ZCSTKK_STOPPED) && control != nullptr && control->stopped)
        raiseStopped(control);
    if (info < 0 && argumentsBack)
        return py::make_tuple(py::none(), py::none(), py::none(), py::none(), info);
    switch (info) {
    case 0:
    case 2:
    case ZCSTKK_STAGNATED: break;
    case 1: raiseMemory(routine); break;
    case 3:
        throw py::value_error(std::string(routine) +
                              ": the product returned a value that is not finite (INFO = 3)");
    default:
        throw py::value_error(std::string(routine) + ": argument " + std::to_string(-info) +
                              " is illegal (INFO = " + std::to_string(info) + ")");
    }
    return py::make_tuple(sigma, W, residual, kkStatsDict(stats), info);
}

// zcstkk through kkApply.
py::tuple runThrough(const char *routine, int n, int k, KkProduct &product, const ZcstkkOptions &o)
{
    return runKk(routine, n, k, &product, product.control, false,
                 [&](double *sigma, Complex *W, double *residual, ZcstkkStats *stats, int *info) {
                     zcstkk(&n, &k, kkApply, &product, &o, sigma, W, &n, residual, stats, info);
                 });
}

py::tuple kkOperator(const py::object &product, int n, int k, int p, int m, double tol,
                     long long maxProducts, unsigned long long seed, CallControl *control)
{
    KkProduct kk;
    kk.control = control;
    kk.python = product.ptr();
    return runThrough("zcstkk", n, k, kk, kkOptions(p, m, tol, maxProducts, seed, nullptr));
}

// The samples c (at least 2n - 1, finite: the package checks) through
// zcstkkHankel, which multiplies on its own (FFT).
py::tuple kkHankel(const py::array_t<Scalar, py::array::c_style> &c, int n, int k, int p, int m,
                   double tol, long long maxProducts, unsigned long long seed, CallControl *control)
{
    if (c.ndim() != 1)
        throw py::value_error("zcstkkHankel: c must be 1-D");
    const ZcstkkOptions o = kkOptions(p, m, tol, maxProducts, seed, control);
    const long long nc = c.shape(0);
    const auto *samples = reinterpret_cast<const Complex *>(c.data());
    return runKk("zcstkkHankel", n, k, nullptr, control, false,
                 [&](double *sigma, Complex *W, double *residual, ZcstkkStats *stats, int *info) {
                     zcstkkHankel(&n, &k, samples, &nc, &o, sigma, W, &n, residual, stats, info);
                 });
}

// A sparse matrix in compressed columns (colptr int64 of n + 1, rowind
// int32 and values complex128 of colptr[n] at least) through zcstkkSparse.
// Its INFO
// -3 .. -6 (the arrays refused) comes back for the package's message.
py::tuple kkSparse(int n, int k, const std::string &uplo,
                   const py::array_t<long long, py::array::c_style> &colptr,
                   const py::array_t<int, py::array::c_style> &rowind,
                   const py::array_t<Scalar, py::array::c_style> &values, int p, int m, double tol,
                   long long maxProducts, unsigned long long seed, CallControl *control)
{
    if (n < 1 || colptr.ndim() != 1 || colptr.shape(0) != static_cast<py::ssize_t>(n) + 1 ||
        rowind.ndim() != 1 || values.ndim() != 1 || uplo.size() != 1)
        throw py::value_error("zcstkkSparse: colptr must hold n + 1 entries, uplo one letter");
    const long long *ptr = colptr.data();
    for (int j = 0; j <= n; ++j)
        if (ptr[j] < 0 || ptr[j] > rowind.shape(0) || ptr[j] > values.shape(0))
            throw py::value_error("zcstkkSparse: colptr points outside rowind or values");
    const ZcstkkOptions o = kkOptions(p, m, tol, maxProducts, seed, control);
    const auto *v = reinterpret_cast<const Complex *>(values.data());
    const int *rows = rowind.data();
    return runKk("zcstkkSparse", n, k, nullptr, control, true,
                 [&](double *sigma, Complex *W, double *residual, ZcstkkStats *stats, int *info) {
                     zcstkkSparse(&n, &k, uplo.c_str(), ptr, rows, v, &o, sigma, W, &n, residual,
                                  stats, info);
                 });
}

// A dense A through zcstkkDense.
py::tuple kkDense(const py::array &A, int k, int p, int m, double tol, long long maxProducts,
                  unsigned long long seed, CallControl *control)
{
    const ColumnMajor a = columnMajor(A, "zcstkkDense");
    const ZcstkkOptions o = kkOptions(p, m, tol, maxProducts, seed, control);
    const int n = a.n;
    return runKk("zcstkkDense", n, k, nullptr, control, false,
                 [&](double *sigma, Complex *W, double *residual, ZcstkkStats *stats, int *info) {
                     zcstkkDense(&n, &k, a.data, &a.lda, &o, sigma, W, &n, residual, stats, info);
                 });
}

}  // namespace

PYBIND11_MODULE(_zentrova, m)
{
    m.doc() = "The compiled part of zentrova; use the functions of the package.";
    m.attr("PARTIAL") = ZCSTRD_PARTIAL;
    m.attr("FULL") = ZCSTRD_FULL;
    m.attr("BLOCKED") = ZCSTRD_BLOCKED;
    m.attr("UNBLOCKED") = ZCSTRD_UNBLOCKED;
    m.attr("HOUSEHOLDER") = ZCSTKF_HOUSEHOLDER;
    m.attr("LANCZOS") = ZCSTKF_LANCZOS;
    m.def(
        "version", [] { return std::string(zentrovaVersion()); },
        "The version of the library linked into the extension.");
    m.def("block_size", &zcstkfBlockSize, py::arg("n"),
          "zcstkfBlockSize: the default block size for order n.");
    m.def(
        "blas_serialized", [] { return zcstrdBlasSerial() != 0; },
        "Whether the library runs its calls one at a time (a BLAS that cannot be entered "
        "twice).");
    m.def(
        "work_bytes", [](int n, int p) { return zcstrdxWorkBytes(n, n, p, n, n, n); }, py::arg("n"),
        py::arg("p"),
        "zcstrdxWorkBytes: the most bytes zcstrdx holds at once for order n, block size p.");
    m.def("leading_dimension", &leadingDimension, py::arg("A"),
          "The leading dimension under which A is read in place, 0 when it must be copied.");
    m.def("symmetry_tolerance", &zcstkfSymmetryTolerance, py::arg("n"), py::arg("largest"),
          "zcstkf's symmetry tolerance for order n and largest part max |A[i,j]|, "
          "|z| = max(|Re z|, |Im z|).");
    m.def("check_matrix", &checkMatrix, py::arg("A"),
          "zcstkf's check of A: 0, -3 (an entry not finite) or 3 (not symmetric).");
    py::register_exception<CallStopped>(m, "CallStopped");
    py::class_<CallControl>(m, "CallControl",
                            "The stop flag of one call and counters of what it has done.")
        .def(py::init<>())
        .def(
            "stop", [](CallControl &c) { c.stop = true; },
            "Asks the call to end at its next check; safe from any thread.")
        .def_property_readonly(
            "reports", [](const CallControl &c) { return c.reports.load(); },
            "Progress reports of the reduction so far.")
        .def_property_readonly(
            "stages", [](const CallControl &c) { return c.stages.load(); },
            "Stages of the factorization entered so far (zcstkf: at most 3; the reduction "
            "counts from its first progress report).")
        .def_property_readonly(
            "products", [](const CallControl &c) { return c.products.load(); },
            "Product calls of zcstkk begun so far.")
        .def_property_readonly(
            "stopped", [](const CallControl &c) { return c.stopped.load(); },
            "Whether the call ended early on the flag.");
    m.def("zcstrdx", &reduce, py::arg("A"), py::arg("p"), py::arg("S"), py::arg("use_seed"),
          py::arg("seed"), py::arg("policy"), py::arg("kernels"), py::arg("threads"),
          py::arg("control") = nullptr,
          "zcstrdx: (a, b, Q, P, stats), empty for order 0; the GIL is released during the "
          "reduction. With a control, CallStopped when it was stopped.");
    m.def("zcstkf", &takagi, py::arg("A"), py::arg("vectors"), py::arg("p"), py::arg("use_seed"),
          py::arg("seed"), py::arg("policy"), py::arg("kernels"), py::arg("threads"),
          py::arg("method") = ZCSTKF_HOUSEHOLDER, py::arg("control") = nullptr,
          "zcstkf: (sigma, W or None); the GIL is released during the factorization. With a "
          "control, CallStopped when it was stopped.");
    m.def("zcstkk", &kkOperator, py::arg("product"), py::arg("n"), py::arg("k"), py::arg("p"),
          py::arg("m"), py::arg("tol"), py::arg("max_products"), py::arg("seed"),
          py::arg("control") = nullptr,
          "zcstkk with product(X) -> Y = A X (X n x p; Y n x p complex128, Fortran order): "
          "(sigma, W, residual, stats, info), info 0 or 2; the GIL is released but in the "
          "product. A Python exception of the product is raised after the call; with a "
          "control, CallStopped when it was stopped (checked before each product).");
    m.def("zcstkk_hankel", &kkHankel, py::arg("c"), py::arg("n"), py::arg("k"), py::arg("p"),
          py::arg("m"), py::arg("tol"), py::arg("max_products"), py::arg("seed"),
          py::arg("control") = nullptr,
          "zcstkkHankel on the samples c: as zcstkk; with a control, CallStopped when it was "
          "stopped (checked before each product).");
    m.def("zcstkk_sparse", &kkSparse, py::arg("n"), py::arg("k"), py::arg("uplo"),
          py::arg("colptr"), py::arg("rowind"), py::arg("values"), py::arg("p"), py::arg("m"),
          py::arg("tol"), py::arg("max_products"), py::arg("seed"), py::arg("control") = nullptr,
          "zcstkkSparse on compressed columns (uplo 'L', 'U' or 'A'): as zcstkk, or (None, "
          "None, None, None, info) with its INFO < 0 when it refuses its arguments.");
    m.def("zcstkk_dense", &kkDense, py::arg("A"), py::arg("k"), py::arg("p"), py::arg("m"),
          py::arg("tol"), py::arg("max_products"), py::arg("seed"), py::arg("control") = nullptr,
          "zcstkkDense on a finite, symmetric A (the package checks): as zcstkk; with a "
          "control, CallStopped when it was stopped.");
}
