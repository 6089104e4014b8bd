/* The progress line of ZentrovaTakagi, for standard error on a terminal:
 *
 *     ZentrovaTakagi: reduction (Lanczos stage) 42%
 *
 * rewritten in place (carriage return, erase to the end of the line). A new
 * stage is shown at once; progress inside the reduction at most once every
 * kMinInterval seconds, so that a terminal is not flooded by the hundreds
 * of reports of a large reduction. finish() clears the line, so that the
 * summary line that follows stands alone. The clock is a parameter so that
 * the rate limit can be tested without waiting. The reports come from
 * zcstkfx's progress function (ZcstrdOptions::progress); the start of the
 * reduction, which the library does not report, the tool shows itself. */
#ifndef ZENTROVA_TAKAGI_TOOL_PROGRESS_H
#define ZENTROVA_TAKAGI_TOOL_PROGRESS_H

#include <cstdio>

#include <zentrova/takagi.h>

namespace zentrova {

/* The stages of the factorization the line names. */
enum ToolStage { kToolReduce = 0, kToolTridiagonal = 1, kToolVectors = 2 };

class ProgressLine {
public:
    /* Seconds of the shortest interval between two updates inside a
     * stage: four a second reads as live without costing the terminal. */
    static constexpr double kMinInterval = 0.25;

    /* Writes to `out`; `clock` gives seconds from any fixed origin. */
    ProgressLine(std::FILE *out, double (*clock)());

    /* A stage starts: shown at once. */
    void stage(ToolStage stage);
    /* `done` of the reduction's part (ZCSTRD_STAGE_BLOCK, _LANCZOS or
     * _HOUSEHOLDER): shown when the part is new or kMinInterval has
     * passed. */
    void reduction(int part, double done);
    /* Clears the line when one was shown. */
    void finish();

    /* The progress function of zcstkfx's options, with the line as its
     * data: a stage of zcstkf's own (ZCSTKF_STAGE_*) goes to stage(), one
     * of the reduction to reduction(). Never asks the call to stop. */
    static int onProgress(int stage, double done, void *line);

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
