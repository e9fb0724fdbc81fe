#include "codec/cpu_features.h"

// glibc's record of the processor; its header is C to clang 14 (_Bool), so
// a clang build takes the compiler's own look below.
#if defined(__x86_64__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)

#include <sys/platform/x86.h>

bool CpuHasAvx2() { return CPU_FEATURE_ACTIVE(AVX2); }
bool CpuHasClmul() { return CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSSE3); }

#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// A C library without that record: the compiler's own look at the processor.
bool CpuHasAvx2() {
  __builtin_cpu_init();  // may run before the library's own start-up code
  return __builtin_cpu_supports("avx2") != 0;
}
bool CpuHasClmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

#else

bool CpuHasAvx2() { return false; }
bool CpuHasClmul() { return false; }

#endif
