// Code parts: staged one per run, decoded once the file's last part arrives.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/decoder.h"
#include "codec/name_listing.h"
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

  // Each part is found whatever the case its name was staged in, all from
  // one listing of the directory.
  const NameListing staged(work, g_request.name + ".*");
  for (int part = 1; part <= g_request.partTotal; ++part) {
    char probe[16];
    std::snprintf(probe, sizeof probe, ".p%02X", part & 0xFF);
    if (!staged.Has(g_request.name + probe)) return 0;
  }
  return DecodeFile(work + g_request.name + ".p01", MakeCodecContext());
}
