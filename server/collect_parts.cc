// Code parts: staged one per run, decoded once the file's last part arrives.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/decoder.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "server/dispatch.h"
#include "server/request.h"
#include "server/server_config.h"

ResultCode CollectParts(const std::string& path) {
  if (StageMessage(path, g_request.name, g_request.ext) != 0) std::exit(255);
  const std::string& work = g_config.workDir;
  if (DosNameEqual(g_request.ext, ".7PL"))
    return DecodeFile(work + g_request.name + g_request.ext, MakeCodecContext());

  // The file layer finds each part whatever the case its name was staged
  // in; asking in the case of the title, as staged, finds it at once.
  for (int part = 1; part <= g_request.partTotal; ++part) {
    char probe[16];
    std::snprintf(probe, sizeof probe, ".P%02X", part & 0xFF);
    if (!DosExists(work + g_request.name + probe)) return 0;
  }
  return DecodeFile(work + g_request.name + ".p01", MakeCodecContext());
}
