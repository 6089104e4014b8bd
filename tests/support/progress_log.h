// A progress function for the tests: it logs every report of a call, in
// order, and can ask the call to stop at a chosen report.
#ifndef ZENTROVA_TEST_PROGRESS_LOG_H
#define ZENTROVA_TEST_PROGRESS_LOG_H

#include <utility>
#include <vector>

struct ProgressLog {
    std::vector<std::pair<int, double>> reports;
    // Where the function asks the call to stop: at the `stopAt`-th report of
    // `stopStage` (stopAt 0: never).
    int stopStage = -1;
    int stopAt = 0;
    int seenOfStage = 0;
};

// The function, with a ProgressLog as its data (ZcstrdOptions::progress).
inline int logReport(int stage, double done, void *data)
{
    auto *log = static_cast<ProgressLog *>(data);
    log->reports.emplace_back(stage, done);
    return stage == log->stopStage && ++log->seenOfStage == log->stopAt ? 1 : 0;
}

#endif
