/*
 * Maps a signed result code to its text and prints it. Both signs of a code lead to the same entry
 * of one constant table, so the sign matters to the callers but not to the words shown.
 */
#include "common/result_code.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The position of an entry is its Result value, so a new text belongs at the end, together with a
// new enumerator and a higher kResultCount. Strings with no comma between them are one entry:
// entry 15 is written as two literals.
const char* const kResultTexts[kResultCount] = {
    "\nNo errors detected.\n",
    "\nWrite error.\n",
    "\nFile not found, or unable to open.\n",
    "\n7PLUS header not found.\nPlease resend.\n",
    "\nFile does not contain expected part.\nPlease resend.\n",
    "\n7PLUS header corrupted.\nPlease resend.\n",
    "\nNo filename for extracting defined.\n",
    "\nInvalid error report / correction file.\nPlease resend.\n",
    "\nMax number of parts exceeded.\n",
    "\nBit 8 was stripped in the transfer.\nPlease resend.\n",
    "\nInvalid or unknown command.\n",
    "\nError report generated.\n",
    "\nOnly one or no error report to join.\n",
    "\nError report/cor-file does not relate to the same original file.\nPlease resend.\n",
    "\nOnly sysop are enabled to use the redirection command.\n",
    "\nFilesize of original file and the size reported in err/cor-file not equal.\n"
    "Please resend.\n",
    "\nCorrection not successful.\n",
    "\nNo CRC found in err/cor-file.\n",
    "\nTimestamp in metafile differs from that in the correction file.\nPlease resend.\n",
    "\nMetafile already exists.\n",
    "\nNot enough memory.\n",
    "\nUnable to open file for write.\n",
    "\nWarning: Timestamp in error report differs from the original file!\n",
    "\nUnable to open metafile.\n",
    "\nInvalid index in metafile.\n",
    "\nUnable to open file MAIL.IN\n",
    "\nCorrection file and metafile do not relate to the same original file.\n"
    "Please resend.\n",
    "\nWrite error on MAIL.IN\n",
    "\nTitle of the message not relate to the name in the 7+ header.\nPlease resend.\n",
    "\nInvalid redirection type.\n",
    "\nYou are not enable to download files, write to sysop to register.\n",
    "\nInvalid command, invalid file, or invalid filename.\n",
    "\nFile size excedeed the allowed original size.\n",
};

}  // namespace

const char* ResultText(int code) {
  // -15 and 15 both select entry 15, while 33 or -40 fall back to entry 0.
  int n = std::abs(code);
  return n < kResultCount ? kResultTexts[n] : kResultTexts[0];
}

void PrintResult(int code) { std::fputs(ResultText(code), stdout); }
