/*
 * Holds the help text and version of the desk and hands them, with the command line, to the shared
 * AnswerHelpWord, whose result goes back to the caller unchanged.
 */
#include "desk/desk_words.h"

#include "common/help_words.h"

namespace {

// The literals join into one string, so each line carries its own line end. The text repeats facts
// that live elsewhere and has to change with them: options 3 and 4 are the ones ReadDeskConfig
// keeps, and Enter, F10, Escape and F1 are keys of the key loop.
constexpr const char* kHelp =
    "Usage: kovdesk                   review the error reports that kovran\n"
    "                                 withheld in ERRORS.BIG, on a full screen\n"
    "       kovdesk --help | --version\n"
    "\n"
    "kovdesk runs in the directory that holds KOVRAN.CFG, on a terminal of at\n"
    "least 80 columns and 20 rows, and takes the mail import file (option 3) and\n"
    "the working directory (option 4) from KOVRAN.CFG. It lists the reports of\n"
    "ERRORS.BIG, one row each. Enter switches the current report between Yes\n"
    "(mail it) and No (drop it); F10 appends every Yes report to the mail import\n"
    "file and deletes ERRORS.BIG; Escape ends without a change; F1 shows the\n"
    "keys. --help and --version only as shown, as the only argument.\n"
    "\n"
    "Environment:\n"
    "  KOVRAN_EOL=LF         Linux line ends in the mail import file (default CR LF)\n"
    "  KOVRAN_LOCK_WAIT=N    seconds to wait for the import lock (default 120)\n"
    "  KOVRAN_LOG=WHERE      one line per run: syslog (the default: the\n"
    "                        system log), off, or a file to append it to\n"
    "  KOVRAN_LOG_SOCKET=P   the socket of the system log (default /dev/log)\n"
    "  TMPDIR=DIR            where the report index lies, unnamed (default /tmp)\n"
    "  KOVRAN_FAULTS=LIST    make file operations fail, for tests\n"
    "\n"
    "Files:\n"
    "  KOVRAN.CFG            options 3 and 4; its lock, the run lock of kovran, is\n"
    "                        held while ERRORS.BIG is read and while it is processed\n"
    "  WORK/ERRORS.BIG       the withheld reports\n"
    "  WORK/ERRORS.NEW       the reports that came in while the desk ran, on their\n"
    "                        way back into ERRORS.BIG after processing\n"
    "  MAIL.IN, MAIL.LCK     the mail import file and its import lock\n"
    "\n"
    "Exit statuses:\n"
    "  0    ERRORS.BIG held no whole report (after the question to delete it)\n"
    "  1    every other end: processed (\"Done\"), aborted, or an error\n";

}  // namespace

std::optional<int> RunDeskWord(int argc, char** argv) {
  // The version is written out here and again in kDeskBanner, in capitals; nothing ties the two
  // together, so a new version number has to go into both.
  return AnswerHelpWord(argc, argv, kHelp, "kovdesk 1.00");
}
