/* The progress line of ZentrovaTakagi, for standard error on a terminal:
 *
 *     ZentrovaTakagi: reduction (Lanczos stage) 42%
 *
 * rewritten in place (carriage return, erase to the end of the line). A new
 * stage is shown at once; progress inside the reduction at most once every
 * kMinInterval seconds, so that a terminal is not flooded by the hundreds
 * of reports of a large reduction. finish() clears the line, so that the
 * summary line that follows stands alone. The clock is a parameter so that
 * the rate limit can be tested without waiting. */
#ifndef ZENTROVA_TAKAGI_TOOL_PROGRESS_H
#define ZENTROVA_TAKAGI_TOOL_PROGRESS_H

#include <cstdio>

#include "takagi/dense.h"

namespace zentrova {

class ProgressLine {
public:
    /* Seconds of the shortest interval between two updates inside a
     * stage: four a second reads as live without costing the terminal. */
    static constexpr double kMinInterval = 0.25;

    /* Writes to `out`; `clock` gives seconds from any fixed origin. */
    ProgressLine(std::FILE *out, double (*clock)());

    /* A stage starts: shown at once. */
    void stage(TakagiStage stage);
    /* `done` of the reduction's part (kTriBlockStage or kTriLanczosStage):
     * shown when the part is new or kMinInterval has passed. */
    void reduction(int part, double done);
    /* Clears the line when one was shown. */
    void finish();

    /* The hooks of TakagiExtras, with the line as their context. */
    static void onStage(TakagiStage stage, void *line);
    static void onReduction(int part, double done, void *line);

private:
    void show(const char *what, double done);

    std::FILE *out_;
    double (*clock_)();
    double last_ = 0.0;
    int part_ = -1;
    bool shown_ = false;
};

}  // namespace zentrova

#endif
