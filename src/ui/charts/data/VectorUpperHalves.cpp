/*
 * Runs the clearing instruction through one function compiled for AVX, entered only after a
 * processor check made once per process.
 */
#include "ui/charts/data/VectorUpperHalves.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

__attribute__((target("avx"))) void zeroUpperHalves()
{
    _mm256_zeroupper();
}

} // namespace

void clearVectorUpperHalves()
{
    static const bool hasAvx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    if (hasAvx)
        zeroUpperHalves();
}
#else
void clearVectorUpperHalves()
{
}
#endif
