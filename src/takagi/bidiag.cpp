/* The band bidiagonalization of bidiag.h.
 *
 * The working matrix is held by rows over the five diagonals it can reach,
 * offsets -1 (the bulge) to 3 (the fill of the chase): element (i, k) at
 * band[(k - i + 1) + 5 i].
 *
 * A rotation G = [c s; -conj(s) c] (c real) with G [x; y] = [r; 0]:
 * c = |x| / h, s = (x / |x|) conj(y) / h, r = (x / |x|) h, h = ||(x, y)||;
 * from the left it acts on two rows, from the right, as G^T, on two columns
 * ([x y] G^T = [r 0]).
 *
 * A rotation is kept and applied as c - 1 = -|y|^2 / (h (|x| + h)), u <- u +
 * ((c - 1) u + s v), not as c, and normalized after it is formed
 * (normalized): the columns of X = Q U_b take some n^2 / 4 rotations, and a
 * rotation with c^2 + |s|^2 off from 1 in the same direction each time
 * makes them grow together. Where |y| < sqrt(eps) |x| the cosine rounds to
 * 1 and c^2 + |s|^2 = 1 + |s|^2; and as formed from rounded moduli and
 * quotients, c^2 + |s|^2 - 1 was a few eps either way, 0.47 eps on average
 * over the reduction of the T of A = U U^T (all values equal), n = 400. The
 * columns of X then grew by 170 eps on average and ||X^H X - I||_F / (n eps)
 * grew like sqrt(n): 9.5 at n = 400, 15 at 1000 (zcstkf's W 29.8 at 4096).
 * With c - 1 it was 5.4 at 400, normalized as well 0.9 (zcstkf's W 1.3 to
 * 1.5 from n = 400 to 2000). */
#include "takagi/bidiag.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <immintrin.h>

#include "linalg/cpu.h"
#include "linalg/parallel.h"

namespace zentrova {

namespace {

struct Rotation {
    double cm1; /* c - 1 */
    Complex s;
};

inline double absOf(Complex z) { return std::hypot(z.re, z.im); }

inline Complex mul(Complex x, Complex y)
{
    return Complex{x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}

inline Complex conjOf(Complex x) { return Complex{x.re, -x.im}; }

inline Complex scaled(double c, Complex x) { return Complex{c * x.re, c * x.im}; }

inline Complex sum(Complex x, Complex y) { return Complex{x.re + y.re, x.im + y.im}; }

/* Inside this range of the largest part of x and y the moduli come from
 * sums of squares: the largest square is a normal number and none
 * overflows; a smaller part's square may underflow, which changes the
 * rotation by less than its rounding. Outside it, hypot. */
const double kSquaresMin = 0x1p-480, kSquaresMax = 0x1p480;

/* a + b = s + e exactly. */
inline double twoSum(double a, double b, double &e)
{
    const double s = a + b, bb = s - a;
    e = (a - (s - bb)) + (b - bb);
    return s;
}

/* g scaled by 1 / sqrt(c^2 + |s|^2), to first order, with that norm less 1
 * from error-free sums and products (exact to about eps^2): rounded as it
 * is formed, c^2 + |s|^2 of a computed rotation was off by a few eps, 0.5
 * eps on average over a whole reduction. Afterwards only the rounding of
 * the scaled c - 1 and s is left, which averages out. */
Rotation normalized(Rotation g)
{
    const double p1 = g.cm1 * g.cm1, p2 = g.s.re * g.s.re, p3 = g.s.im * g.s.im;
    const double e1 = std::fma(g.cm1, g.cm1, -p1), e2 = std::fma(g.s.re, g.s.re, -p2),
                 e3 = std::fma(g.s.im, g.s.im, -p3);
    double ea = 0.0, eb = 0.0, ec = 0.0;
    const double a = twoSum(2.0 * g.cm1, p2, ea), b = twoSum(a, p3, eb), c = twoSum(b, p1, ec);
    const double f = -0.5 * (c + (((ea + eb) + ec) + ((e1 + e2) + e3)));
    return Rotation{g.cm1 + (f + f * g.cm1), Complex{g.s.re + f * g.s.re, g.s.im + f * g.s.im}};
}

/* The rotation that zeros y under x; x becomes r. */
Rotation rotationFor(Complex &x, Complex y)
{
    if (y.re == 0.0 && y.im == 0.0)
        return Rotation{0.0, Complex{0.0, 0.0}};
    const double big = std::fmax(std::fmax(std::fabs(x.re), std::fabs(x.im)),
                                 std::fmax(std::fabs(y.re), std::fabs(y.im)));
    double ax, ay, h;
    if (big > kSquaresMin && big < kSquaresMax) {
        const double x2 = x.re * x.re + x.im * x.im, y2 = y.re * y.re + y.im * y.im;
        ax = std::sqrt(x2);
        ay = std::sqrt(y2);
        h = std::sqrt(x2 + y2);
    } else {
        ax = absOf(x);
        ay = absOf(y);
        h = std::hypot(ax, ay);
    }
    if (ax == 0.0) {
        x = Complex{ay, 0.0};
        return Rotation{-1.0, scaled(1.0 / ay, conjOf(y))};
    }
    const Complex u = scaled(1.0 / ax, x); /* x / |x| */
    x = scaled(h, u);
    return normalized(Rotation{-(ay / h) * (ay / (ax + h)), scaled(1.0 / h, mul(u, conjOf(y)))});
}

/* (u, v) <- (c u + s v, -conj(s) u + c v), c u as u + (c - 1) u. */
inline void rotatePair(const Rotation &g, Complex &u, Complex &v)
{
    const Complex nu = sum(u, sum(scaled(g.cm1, u), mul(g.s, v)));
    const Complex nv = sum(v, sum(scaled(g.cm1, v), scaled(-1.0, mul(conjOf(g.s), u))));
    u = nu;
    v = nv;
}

struct Band {
    int n;
    Complex *band;
    Complex &at(int i, int k) { return band[(k - i + 1) + 5 * static_cast<size_t>(i)]; }
};

/* Rows (p, p+1) over columns k0 .. k1 (inside the matrix); the entry
 * (p+1, k0) is zeroed, (p, k0) becomes r. */
void leftRotation(Band &m, int p, int k0, int k1, LeftRotations &q)
{
    Complex &x = m.at(p, k0);
    const Rotation g = rotationFor(x, m.at(p + 1, k0));
    m.at(p + 1, k0) = Complex{0.0, 0.0};
    /* The identity is kept too (applied it leaves Z's bits as they are):
     * the order of bidiagApplyLeft finds rotation (j, p) by its place. */
    if (g.cm1 != 0.0 || g.s.re != 0.0 || g.s.im != 0.0)
        for (int k = k0 + 1; k <= std::min(k1, m.n - 1); ++k)
            rotatePair(g, m.at(p, k), m.at(p + 1, k));
    q.row[q.count] = p;
    q.cm1[q.count] = g.cm1;
    q.s[q.count] = g.s;
    ++q.count;
}

/* Columns (k, k+1) over rows i0 .. i1 by G^T, zeroing (i0, k+1). */
void rightRotation(Band &m, int k, int i0, int i1)
{
    Complex &x = m.at(i0, k);
    const Rotation g = rotationFor(x, m.at(i0, k + 1));
    m.at(i0, k + 1) = Complex{0.0, 0.0};
    for (int i = i0 + 1; i <= std::min(i1, m.n - 1); ++i)
        rotatePair(g, m.at(i, k), m.at(i, k + 1));
}

}  // namespace

long long bidiagRotations(int n)
{
    long long count = std::max(n - 1, 0);
    for (int j = 0; j + 2 < n; ++j)
        for (int p = j + 1; p + 1 < n; p += 2)
            ++count;
    return count;
}

void bidiagReduce(int n, const Complex *a, const double *b, double *d, double *e, Complex *band,
                  LeftRotations &q)
{
    Band m{n, band};
    std::fill(band, band + 5 * static_cast<size_t>(n), Complex{0.0, 0.0});
    for (int i = 0; i < n; ++i) {
        m.at(i, i) = a[i];
        if (i + 1 < n)
            m.at(i, i + 1) = m.at(i + 1, i) = Complex{b[i], 0.0};
    }
    q.count = 0;
    /* Upper triangular with two superdiagonals. */
    for (int i = 0; i + 1 < n; ++i)
        leftRotation(m, i, i, i + 2, q);
    /* The second superdiagonal, row by row, each bulge chased down. */
    for (int j = 0; j + 2 < n; ++j) {
        rightRotation(m, j + 1, j, j + 2); /* bulge at (j+2, j+1) */
        for (int p = j + 1; p + 1 < n; p += 2) {
            leftRotation(m, p, p, p + 3, q); /* fill at (p, p+3) */
            if (p + 3 >= n)
                break;
            rightRotation(m, p + 2, p, p + 3); /* bulge at (p+3, p+2) */
        }
    }
    /* Phases: row i by conj(phi_i) makes d_i >= 0, column i+1 by
     * conj(psi_i) makes e_i >= 0 (and turns d_{i+1}). */
    for (int i = 0; i < n; ++i) {
        Complex &di = m.at(i, i);
        const double r = absOf(di);
        const Complex phi = r > 0.0 ? scaled(1.0 / r, di) : Complex{1.0, 0.0};
        q.phase[i] = phi;
        d[i] = r;
        if (i + 1 == n)
            break;
        const Complex ei = mul(conjOf(phi), m.at(i, i + 1));
        const double t = absOf(ei);
        const Complex psi = t > 0.0 ? scaled(1.0 / t, ei) : Complex{1.0, 0.0};
        e[i] = t;
        m.at(i + 1, i + 1) = mul(m.at(i + 1, i + 1), conjOf(psi));
    }
}

namespace {

/* Z <- G^H Z on rows z0, z1 of w entries: G^H = [c -s; conj(s) c], with
 * cm1 = c - 1. */
void rotateRows(int w, double cm1, Complex s, Complex *z0, Complex *z1)
{
    for (int j = 0; j < w; ++j) {
        const Complex u = z0[j], v = z1[j];
        z0[j] = Complex{u.re + (cm1 * u.re - (s.re * v.re - s.im * v.im)),
                        u.im + (cm1 * u.im - (s.re * v.im + s.im * v.re))};
        z1[j] = Complex{v.re + (cm1 * v.re + (s.re * u.re + s.im * u.im)),
                        v.im + (cm1 * v.im + (s.re * u.im - s.im * u.re))};
    }
}

/* G_k^H on the w-wide rows q.row[k], q.row[k] + 1 of Z, in AVX2 with FMA:
 * two complex numbers a register; s v = s.re v + (-s.im, s.im) o swap(v)
 * and conj(s) u = s.re u - (-s.im, s.im) o swap(u). */
__attribute__((target("avx2,fma"))) inline void rotateOneAvx2(const LeftRotations &q, long long k,
                                                              int w, Complex *buffer)
{
    const int pairs = w / 2;
    const Complex s = q.s[k];
    double *z0 = reinterpret_cast<double *>(buffer + static_cast<size_t>(w) * q.row[k]);
    double *z1 = z0 + 2 * static_cast<size_t>(w);
    const __m256d CM1 = _mm256_set1_pd(q.cm1[k]), SR = _mm256_set1_pd(s.re);
    const __m256d SI = _mm256_set_pd(s.im, -s.im, s.im, -s.im);
    for (std::ptrdiff_t j = 0; j < pairs; ++j) {
        const __m256d U = _mm256_loadu_pd(z0 + 4 * j), V = _mm256_loadu_pd(z1 + 4 * j);
        const __m256d Us = _mm256_permute_pd(U, 5), Vs = _mm256_permute_pd(V, 5);
        __m256d a = _mm256_mul_pd(CM1, U);
        a = _mm256_fnmadd_pd(SR, V, a);
        a = _mm256_fnmadd_pd(SI, Vs, a);
        __m256d b = _mm256_mul_pd(CM1, V);
        b = _mm256_fmadd_pd(SR, U, b);
        b = _mm256_fnmadd_pd(SI, Us, b);
        _mm256_storeu_pd(z0 + 4 * j, _mm256_add_pd(U, a));
        _mm256_storeu_pd(z1 + 4 * j, _mm256_add_pd(V, b));
    }
    if (2 * pairs < w)
        rotateRows(1, q.cm1[k], s, reinterpret_cast<Complex *>(z0) + (w - 1),
                   reinterpret_cast<Complex *>(z1) + (w - 1));
}

inline void rotateOne(const LeftRotations &q, long long k, int w, Complex *buffer)
{
    Complex *z0 = buffer + static_cast<size_t>(w) * q.row[k];
    rotateRows(w, q.cm1[k], q.s[k], z0, z0 + w);
}

/* The chases bidiagApplyLeft takes in one sweep down the rows. */
const int kChaseGroup = 32;

/* Z <- G_1^H ... G_K^H Z on the w-wide rows of Z, the same as k = K .. 1
 * one after the other, bit for bit. The list is bidiagReduce's, complete:
 * the n - 1 rotations of rows (i, i+1) that make T triangular, then for
 * each chase j = 0 .. n-3 those of rows (t, t+1), t = j+1, j+3, ... <= n-2.
 * Taken in that order each rotation passes over two rows of Z, and the
 * whole of Z streams through the cache once per chase. The chases are
 * taken kChaseGroup at a time instead, from the last: chase c's rotation
 * at t needs those of the later chases at t - 1 and t + 1 before it, and
 * no other order, so a front f going down the rows in steps of 2 applies
 * chase c at t = f - (top - c), the later chases first, over a window of
 * kChaseGroup + 1 rows that stays in cache; and Z can be wider (more
 * columns for each rotation's coefficients) without leaving it. Rotations
 * of disjoint rows commute exactly, so the bits are those of the plain
 * order. Measured at n = 2000 (four exact clusters, one core): all
 * rotations on a real 2000 x 2000 U_b in 1.62 s with 16 columns in the
 * plain order, 1.5 s with 64 columns and groups of 16, 1.0 to 1.1 s with
 * 128 columns and groups of 32 (256 columns: no faster). */
template <bool kAvx2>
void rotateAllInOrder(const LeftRotations &q, int n, int w, Complex *buffer)
{
    auto apply = [&](long long k) {
        if (kAvx2)
            rotateOneAvx2(q, k, w, buffer);
        else
            rotateOne(q, k, w, buffer);
    };
    /* first[c]: the place of chase c's first rotation. */
    const int chases = std::max(n - 2, 0);
    auto length = [n](int c) { return (n - 3 - c) / 2 + 1; };
    long long start = std::max(n - 1, 0);
    for (int c = 0; c < chases; ++c)
        start += length(c);
    /* start: one past the last chase; groups of chases from the last. */
    for (int top = chases - 1; top >= 0; top -= kChaseGroup) {
        const int low = std::max(0, top - kChaseGroup + 1);
        long long firstLow = start;
        for (int c = low; c <= top; ++c)
            firstLow -= length(c);
        /* first[c - low] for the group's chases. */
        long long first[kChaseGroup];
        long long at = firstLow;
        for (int c = low; c <= top; ++c) {
            first[c - low] = at;
            at += length(c);
        }
        for (int f = top + 1; f - (top - low) <= n - 2; f += 2)
            for (int c = top; c >= low; --c) {
                const int t = f - (top - c);
                if (t <= n - 2 && t >= c + 1)
                    apply(first[c - low] + (t - c - 1) / 2);
            }
        start = firstLow;
    }
    for (long long k = start - 1; k >= 0; --k)
        apply(k);
}

void rotateAll(const LeftRotations &q, int n, int w, Complex *buffer)
{
    if (hasAvx2Fma())
        rotateAllInOrder<true>(q, n, w, buffer);
    else
        rotateAllInOrder<false>(q, n, w, buffer);
}

/* One thread's share of bidiagApplyLeft: every parts-th block of columns
 * from block t on, with buffer t. */
struct ApplyRun {
    int n, m, parts;
    const LeftRotations *q;
    const double *Y;
    int ldy;
    Complex *X;
    int ldx;
    Complex *buffers;
};

void applyBlocks(int t, void *context)
{
    const ApplyRun &r = *static_cast<const ApplyRun *>(context);
    const int n = r.n, m = r.m, ldy = r.ldy, ldx = r.ldx;
    const LeftRotations &q = *r.q;
    const double *Y = r.Y;
    Complex *X = r.X;
    Complex *buffer = r.buffers + static_cast<size_t>(kBidiagBlock) * n * t;
    for (int c0 = kBidiagBlock * t; c0 < m; c0 += kBidiagBlock * r.parts) {
        const int w = std::min(kBidiagBlock, m - c0);
        /* Z = D Y(:, c0 .. c0+w-1), by rows: Z(i, j) at buffer[j + w i]. */
        for (int i = 0; i < n; ++i) {
            Complex *z = buffer + static_cast<size_t>(w) * i;
            for (int j = 0; j < w; ++j)
                z[j] = scaled(Y[i + static_cast<size_t>(ldy) * (c0 + j)], q.phase[i]);
        }
        /* Z <- G_k^H Z, k = K .. 1. */
        rotateAll(q, n, w, buffer);
        for (int i = 0; i < n; ++i) {
            const Complex *z = buffer + static_cast<size_t>(w) * i;
            for (int j = 0; j < w; ++j)
                X[i + static_cast<size_t>(ldx) * (c0 + j)] = z[j];
        }
    }
}

}  // namespace

void bidiagApplyLeft(int n, int m, const LeftRotations &q, const double *Y, int ldy, Complex *X,
                     int ldx, Complex *buffers, int parts)
{
    parts = std::max(1, std::min(parts, (m + kBidiagBlock - 1) / kBidiagBlock));
    ApplyRun run{n, m, parts, &q, Y, ldy, X, ldx, buffers};
    parallelRun(parts, applyBlocks, &run);
}

}  // namespace zentrova
