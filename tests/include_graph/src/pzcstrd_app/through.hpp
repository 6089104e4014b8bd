// Planted: an internal header through a src/common header.
#include "common/leaky.h"
