// The inside of the fault seam of the DOS file layer (InjectFault in
// common/dos_file.h). Only the layer itself calls this.
//
// The seam and the layer need each other, a circle of files kept on
// purpose: each call of the layer asks the seam here, and the seam's face
// (InjectFault, ClearFaults, FileLayerCalls, defined in fault_seam.cc) is
// declared with the layer in dos_file.h, so that a test needs one header
// for the calls and for the faults it sets on them.
#ifndef COMMON_FAULT_SEAM_H_
#define COMMON_FAULT_SEAM_H_

#include <cstdint>
#include <string_view>

#include "common/dos_file.h"

// A write that gets kFaultKill from TakeFault must put the first
// FaultKillAfter() bytes on disk and then end the process.
int64_t FaultKillAfter();

// Counts one call of |op| on |path| and returns the errno value it must fail
// with, or 0 when it goes ahead.
// |otherPath| is the second name of a rename; a name filter matches either.
int TakeFault(FileOp op, std::string_view path, std::string_view otherPath = {});

#endif  // COMMON_FAULT_SEAM_H_
