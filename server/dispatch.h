// Hands an accepted request to the codec by its kind.
#ifndef SERVER_DISPATCH_H_
#define SERVER_DISPATCH_H_

#include <string>
#include <string_view>

#include "codec/codec_context.h"
#include "common/mail_sink.h"
#include "server/exit_status.h"
#include "server/request.h"
#include "server/server_config.h"

// Runs the codec operation for |request| on the message file at |path|;
// the codec appends its answers through |mail| and leaves what the sysop
// should know in |reportText|, and what it did in |done| when one is given.
// Ends the run with status 255 when a message cannot be staged into the
// working directory.
Outcome DispatchRequest(const std::string& path, const Request& request,
                        const ServerConfig& config, MailSink& mail,
                        std::string& reportText, CodecDone* done = nullptr);

// Puts the message file into the working directory |workDir| as name + ext.
// 0 or -1.
int StageMessage(const std::string& path, const std::string& workDir,
                 std::string_view name, std::string_view ext);

// Stages a code part and starts the decoder once every part is present;
// notes in ctx.done, when there is one, the part staged and the parts
// still awaited.
Outcome CollectParts(const std::string& path, const Request& request,
                     const ServerConfig& config, const CodecContext& ctx);

// The codec's view of the request and the configuration.
CodecContext MakeCodecContext(const Request& request, const ServerConfig& config,
                              MailSink& mail, std::string& reportText,
                              CodecDone* done = nullptr);

#endif  // SERVER_DISPATCH_H_
