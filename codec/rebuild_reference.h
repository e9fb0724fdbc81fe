// The straightforward line repair: every candidate built and checked whole.
#ifndef CODEC_REBUILD_REFERENCE_H_
#define CODEC_REBUILD_REFERENCE_H_

#include "codec/rebuild.h"

// The search of RebuildLine with the carried back CRC, kept as the
// reference the fast search is tested and measured against: the same
// arguments and the same answers.
int RebuildLineReference(char* line, int len, RebuildMode mode);

#endif  // CODEC_REBUILD_REFERENCE_H_
