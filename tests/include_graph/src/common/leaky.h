/* A support module header that includes the internals. */
#include "linalg/records.h"
