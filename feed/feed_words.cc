/*
 * Supplies the usage text and the version string for the help words and passes both, with the
 * untouched command line, to AnswerHelpWord. The result goes straight back to main, which exits
 * with the status if there is one and otherwise starts the scan. A command line that is not a help
 * word must therefore come back as nullopt.
 */
#include "feed/feed_words.h"

#include "common/help_words.h"

namespace {

constexpr const char* kHelp =
    "Usage: kovfeed OUTFILE [/k]      append the host's messages stored since the\n"
    "                                 previous run that hold a 7PLUS part to\n"
    "                                 OUTFILE, for kovran INQUIRYFILE OUTFILE\n"
    "       kovfeed --help | --version\n"
    "\n"
    "kovfeed runs in the host's directory and takes INIT.SRV, M_FILTER.SYS and\n"
    "KOVFEED.NBR from there. It copies every P or B message whose file holds a\n"
    "line beginning with \" go_7+.\". /k (in any case) also marks as killed (\"K\")\n"
    "the 7PLUS messages whose status is \"F\". --help and --version only as\n"
    "shown, as the only argument: beside another argument they name OUTFILE.\n"
    "\n"
    "Environment:\n"
    "  KOVFEED_HOSTCONF=FILE  the key = value settings of a 64-bit Linux host\n"
    "                         (callsign, data, messages), read when there is no\n"
    "                         INIT.SRV\n"
    "  KOVFEED_RECORD=N       194 or 222: the record size of DIRMES.SYS (default\n"
    "                         194 with INIT.SRV, 222 with KOVFEED_HOSTCONF)\n"
    "  KOVRAN_EOL=LF          Linux line ends in OUTFILE (default CR LF)\n"
    "  KOVRAN_LOG=WHERE       one line per run: syslog (the default: the\n"
    "                         system log), off, or a file to append it to\n"
    "  KOVRAN_LOG_SOCKET=P    the socket of the system log (default /dev/log)\n"
    "  KOVRAN_FAULTS=LIST     make file operations fail, for tests\n"
    "\n"
    "Files:\n"
    "  INIT.SRV               the host's settings: the BBS call (1st line), the\n"
    "                         directory of DIRMES.SYS (5th), the message\n"
    "                         directory (6th)\n"
    "  DIRMES.SYS             the host's message directory; /k rewrites status\n"
    "                         bytes, nothing else\n"
    "  M_FILTER.SYS           optional: \"P call\" and \"B call\" lines name the only\n"
    "                         addressees taken, \"!P call\" and \"!B call\" lines\n"
    "                         addressees never taken\n"
    "  KOVFEED.NBR            the number of the last message scanned, written\n"
    "                         as KOVFEED.TMP and renamed into place\n"
    "  OUTFILE                created when missing; locked (flock) for the whole\n"
    "                         run, each message appended whole\n"
    "  OUTFILE as .FLK        beside it: where each message goes, while kovfeed\n"
    "                         runs; left by a run that ended early, for the\n"
    "                         next run (or the extractor) to cut a half message\n"
    "                         away and start after the last whole one\n"
    "\n"
    "Exit statuses:\n"
    "  0    a clean scan\n"
    "  1    the usage text; INIT.SRV (or FILE), DIRMES.SYS or OUTFILE could not\n"
    "       be opened or INIT.SRV (or FILE) is incomplete: nothing scanned\n"
    "  otherwise the sum of\n"
    "  1    a message file could not be opened or read (the scan goes on)\n"
    "  2    DIRMES.SYS could not be read or written, or OUTFILE not written\n"
    "       (the scan stopped)\n"
    "  4    KOVFEED.NBR could not be written\n";

}  // namespace

// Has to run before the arguments are taken as those of a scan. For "kovfeed --help /k" the result
// is nullopt, and the scan then takes --help as OUTFILE.
std::optional<int> RunFeedWord(int argc, char** argv) {
  return AnswerHelpWord(argc, argv, kHelp, "kovfeed 1.30");
}
