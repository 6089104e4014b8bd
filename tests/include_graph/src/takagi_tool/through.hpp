// Planted: an internal header through a src/app header.
#include "app/leaky.h"
