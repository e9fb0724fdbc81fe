/*
 * Reads one text line through a TextReader constructed afresh per call.
 */
#include "codec/line_io.h"

#include "codec/code_format.h"
#include "common/dos_file.h"
#include "common/result_code.h"
#include "common/text_reader.h"

int ReadTextLine(char* buf, int max, DosFile& in) { return TextReader(in).Read(buf, max); }

