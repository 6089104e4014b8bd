/* A program module header that includes the internals. */
#include "zcstrd/tridiag.h"
