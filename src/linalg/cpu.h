/* The processor's features, for the kernels that carry an AVX2 and FMA
 * form beside a generic one (src/zcshtrd/symv.cpp, two_stage.cpp,
 * reduce.cpp).
 *
 * The choice is made at the first call and kept (one object for the whole
 * program: an inline function's static is shared by every translation
 * unit), not by the loader: a resolver run at load time, which
 * target_clones makes, crashed the ThreadSanitizer builds. The first call is a thread-safe static initialization;
 * every later one is a load and a branch, cheap enough for the kernels to
 * ask on every call. */
#ifndef ZENTROVA_LINALG_CPU_H
#define ZENTROVA_LINALG_CPU_H

namespace zentrova {

/* Whether the processor runs AVX2 and FMA instructions. */
inline bool hasAvx2Fma()
{
    static const bool has = [] {
        __builtin_cpu_init(); /* in case of a call before the runtime's own */
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
}

}  // namespace zentrova

#endif
