// Planted: an internal header straight from a benchmark.
#include "linalg/lapack.h"
