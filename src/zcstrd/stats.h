/* The counters of the last run of the two stages, gathered as
 * zcstrdLastStats reports them; for callers that run the stages themselves
 * (the benchmark times them one by one). */
#ifndef ZENTROVA_STATS_H
#define ZENTROVA_STATS_H

#include "zcstrd.h"

ZcstrdStats stageStats();

#endif
