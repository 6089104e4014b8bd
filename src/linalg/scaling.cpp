/* Scaling by powers of two (scaling.h). */
#include "linalg/scaling.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "linalg/matrix.h"

namespace zentrova {
namespace scaling {

/* eps from machEps(), as zcstrd's stages have always taken it: the bounds,
 * and so the bits of every scaled result, stay what they were. */
double scaleMin() { return std::sqrt(std::numeric_limits<double>::min() / machEps()); }

double scaleFor(double norm)
{
    if (norm > 1.0 / scaleMin() || (norm > 0.0 && norm < scaleMin()))
        return std::ldexp(1.0, -std::ilogb(norm));
    return 1.0;
}

double entryScaleMin() { return std::numeric_limits<double>::min() / machEps(); }

double largestPart(const Complex *X, int rows, int cols, int ld)
{
    double largest = 0.0;
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            const Complex z = X[i + static_cast<size_t>(j) * ld];
            largest = std::fmax(largest, std::fmax(std::fabs(z.re), std::fabs(z.im)));
        }
    return largest;
}

int scaleExponent(double largest, double low, double high)
{
    if (!(largest > 0.0) || !std::isfinite(largest) || (largest >= low && largest <= high))
        return 0;
    return -std::ilogb(largest);
}

void scaleEntries(const Complex *X, int rows, int cols, int ld, int e, Complex *Y, int ldy)
{
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            const Complex z = X[i + static_cast<size_t>(j) * ld];
            Y[i + static_cast<size_t>(j) * ldy] = Complex{std::ldexp(z.re, e), std::ldexp(z.im, e)};
        }
}

}  // namespace scaling
}  // namespace zentrova
