/* The progress line of ZentrovaTakagi (progress.h). */
#include "takagi_tool/progress.h"

namespace zentrova {

namespace {

const char *const kProgram = "ZentrovaTakagi";
/* Below 0: a stage without a measure of its progress, shown by name. */
const double kNoShare = -1.0;

const char *stageName(ToolStage stage)
{
    switch (stage) {
    case kToolReduce: return "reduction";
    case kToolTridiagonal: return "tridiagonal factorization";
    case kToolVectors: return "forming W";
    }
    return "?";
}

}  // namespace

ProgressLine::ProgressLine(std::FILE *out, double (*clock)()) : out_(out), clock_(clock) {}

void ProgressLine::show(const char *what, double done)
{
    if (done < 0.0)
        std::fprintf(out_, "\r\033[K%s: %s", kProgram, what);
    else
        std::fprintf(out_, "\r\033[K%s: %s %d%%", kProgram, what, static_cast<int>(100.0 * done));
    std::fflush(out_);
    last_ = clock_();
    shown_ = true;
}

void ProgressLine::stage(ToolStage stage)
{
    part_ = stage == kToolReduce ? ZCSTRD_STAGE_BLOCK : -1;
    show(stageName(stage), stage == kToolReduce ? 0.0 : kNoShare);
}

void ProgressLine::reduction(int part, double done)
{
    if (part == part_ && clock_() - last_ < kMinInterval)
        return;
    part_ = part;
    const char *what = part == ZCSTRD_STAGE_LANCZOS       ? "reduction (Lanczos stage)"
                       : part == ZCSTRD_STAGE_HOUSEHOLDER ? "reduction (Householder)"
                                                          : "reduction (block stage)";
    show(what, done);
}

void ProgressLine::finish()
{
    if (!shown_)
        return;
    std::fprintf(out_, "\r\033[K");
    std::fflush(out_);
    shown_ = false;
}

int ProgressLine::onProgress(int stage, double done, void *line)
{
    auto *me = static_cast<ProgressLine *>(line);
    if (stage == ZCSTKF_STAGE_TRIDIAGONAL)
        me->stage(kToolTridiagonal);
    else if (stage == ZCSTKF_STAGE_VECTORS)
        me->stage(kToolVectors);
    else
        me->reduction(stage, done);
    return 0;
}

}  // namespace zentrova
