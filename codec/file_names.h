// Names of the files the codec keeps on disk: part files, the metafile, the
// error report name, ERRORS.BIG and the numbered series of parts, correction
// files and error reports.
#ifndef CODEC_FILE_NAMES_H_
#define CODEC_FILE_NAMES_H_

#include <string>
#include <string_view>

// "<workDir><base>.7mf": the metafile of a file whose base name is |base|.
std::string MetafilePath(std::string_view workDir, std::string_view base);

// "<workDir>ERRORS.BIG": withheld error reports.
std::string ErrorsBigPath(std::string_view workDir);

// The part of a file name before its extension, that is before its first dot
// (the whole name without one), as the title of a part names the file.
std::string_view NameStem(std::string_view name);

// Name of the error report for |name|: its stem and ".ERR", upper case
// ("FILE.ERR" for "file.zip").
std::string ReportFileName(std::string_view name);

// "<dir><base>.<ext>" for a three-letter extension.
std::string SingleFilePath(std::string_view dir, std::string_view base, std::string_view ext);

// "<dir><base>.<prefix>NN" with |n| as two lower-case hexadecimal digits:
// the numbered series (.p01 ... .pff, .c01, .e01).
std::string NumberedFilePath(std::string_view dir, std::string_view base,
                             std::string_view prefix, int n);

// The name of the withheld error reports in the working directory.
inline constexpr std::string_view kErrorsBigName = "ERRORS.BIG";

#endif  // CODEC_FILE_NAMES_H_
