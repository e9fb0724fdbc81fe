// Hands an accepted request to the codec by its kind.
#ifndef SERVER_DISPATCH_H_
#define SERVER_DISPATCH_H_

#include <string>
#include <string_view>

#include "codec/codec_context.h"
#include "common/result_code.h"

// Runs the codec operation for g_request on the message file at |path|.
ResultCode DispatchRequest(const std::string& path);

// Puts the message file into the working directory as workDir + name + ext.
// 0 or -1.
int StageMessage(const std::string& path, std::string_view name, std::string_view ext);

// Stages a code part and starts the decoder once every part is present.
ResultCode CollectParts(const std::string& path);

// The codec's view of the current request and configuration.
CodecContext MakeCodecContext();

#endif  // SERVER_DISPATCH_H_
