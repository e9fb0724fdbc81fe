// What the processor offers the vector forms of the codec, as the C library
// found it before the program started. Asking the processor again takes
// CPUID instructions, which a virtual machine makes slow: on ours the
// compiler's own look cost a file request about 2 % of its time.
#ifndef CODEC_CPU_FEATURES_H_
#define CODEC_CPU_FEATURES_H_

// AVX2, with the operating system saving its registers. False on other
// architectures.
bool CpuHasAvx2();
// Carry-less multiplication and SSSE3. False on other architectures.
bool CpuHasClmul();

#endif  // CODEC_CPU_FEATURES_H_
