// The names of a transfer's files, built and recognised in one place: part
// files (.7pl, .p01 ... .pff), the metafile (.7mf), error reports and
// correction files with their numbered series; the numbered mail files and
// the lock files; and the rule of the names a decoded file may not take.
// The fixed names of the station and the host are in station_names.h.
#ifndef COMMON_FILE_NAMES_H_
#define COMMON_FILE_NAMES_H_

#include <string>
#include <string_view>

#include "common/station_names.h"

// The extension of the file in which a lock is written before it is linked
// to the lock's name.
inline constexpr std::string_view kLockTempExt = ".LTM";

// The extensions of a transfer's files without their dot, as the lists of
// DeletePartFiles name them: three letters name the one file
// "<stem>.<ext>", one letter the numbered series "<stem>.<x>01" ... ".<x>ff".
inline constexpr std::string_view kOnePartExt = "7pl";
inline constexpr std::string_view kPartsExt = "p";
inline constexpr std::string_view kCorrectionExt = "cor";
inline constexpr std::string_view kContinuationsExt = "c";
inline constexpr std::string_view kReportExt = "err";
inline constexpr std::string_view kReportsExt = "e";
inline constexpr std::string_view kMetafileExt = "7mf";
// The finished metafile: a complete file on its way from its metafile to its
// place (FinishedPath).
inline constexpr std::string_view kFinishedExt = "7mc";

// The extension of a file sent in one part.
inline constexpr std::string_view kSinglePartExt = ".7pl";

// ".pNN": the extension of part |part| of a file of several parts, two
// lower-case hexadecimal digits.
std::string PartExtension(int part);

// The extension that the title of a code part gives it: ".7PL" when the file
// has one part, else ".P" and the part number in upper-case hexadecimal, at
// least two digits (".P02", ".PFF").
std::string TitlePartExtension(int part, int partCount);

// "stem.7pl" for a one-part file, else "stem.pNN".
std::string PartName(std::string_view stem, int part, int partCount);

// What a file is by its extension (with its dot, any case): ".7PL" and
// ".Pxx" (two hexadecimal digits) code parts, ".ERR" an error report,
// ".COR" and ".Cxx" correction files.
enum class NameKind { kCodePart, kErrorReport, kCorrection, kOther };
NameKind KindOfExtension(std::string_view ext);

// "K<process id in hex>.LTM" beside |lockPath|: where process |pid| writes
// a lock before it gives it the lock's name.
std::string LockTempPathFor(std::string_view lockPath, long pid);

// True when a decoded file may not be named |name| (letters in any case).
// The file is always put into the working directory first, where it
// replaces a file of its name, and it stays there when the working
// directory is also the converted one or the move fails; from there it goes
// into the converted directory. So a name is refused when the station
// creates, reads or deletes a file of that name in either directory, in
// this run or in a later one:
//  - the fixed names of station_names.h, the mail file |importName| (a name
//    without directory), MAIL.000 to MAIL.200 and lock files (.LCK, .LTM),
//    whatever the layout: the working or converted directory may be the
//    current directory, the mail directory or the host's;
//  - for any stem S (a name of up to 8 characters without a dot, as every
//    staged name is): S.7pl and S.p01 ... S.pff, staged for a code part of
//    any number and read and deleted with the parts; S.7mf, the metafile,
//    and S.7mc, the finished metafile;
//    S.cor and S.c00 ... S.cff, staged for a correction file; S.err and
//    S.e01, deleted when a file of the stem is finished. A stem's own part
//    names are refused too: a later transfer of the stem stages and deletes
//    them, and completing the file by a correction deletes them in the same
//    run.
// Nothing reaches S.p00 (parts are numbered from 1), S.e00, or S.e02 ...
// S.eff (the deletion of that series goes past S.e01 only when S.e01 was
// there, and the station never makes it), nor a name of two dots such as
// a.b.p01: these are accepted.
bool IsReservedFileName(std::string_view name, std::string_view importName);

// Whether |name| is a metafile's name (extension .7mf, any case).
bool IsMetafileName(std::string_view name);

// The listing patterns "<stem>.*" (every file of a stem) and "<stem>.c*" (its
// correction files).
std::string StemFilesPattern(std::string_view stem);
std::string CorrectionFilesPattern(std::string_view stem);

// "<workDir><base>.7mf": the metafile of a file whose base name is |base|.
std::string MetafilePath(std::string_view workDir, std::string_view base);

// "<workDir><base>.7mc": the complete file of a metafile on its way to its
// place, with its index (none missing) or already cut to its length.
std::string FinishedPath(std::string_view workDir, std::string_view base);

// The part of a file name before its extension, that is before its first dot
// (the whole name without one), as the title of a part names the file.
std::string_view NameStem(std::string_view name);

// Name of the error report for |name|: its stem and ".ERR", upper case
// ("FILE.ERR" for "file.zip").
std::string ReportFileName(std::string_view name);

// The first correction message for the file of stem |stem|: "STEM.COR".
std::string CorrectionFileName(std::string_view stem);

// Continuation |n| (1 ... kMaxContinuations) of a correction file:
// "stem.cNN", lower case, NN two hexadecimal digits.
std::string ContinuationFileName(std::string_view stem, int n);
inline constexpr int kMaxContinuations = 255;

// "<dir><base>.<ext>" for a three-letter extension.
std::string SingleFilePath(std::string_view dir, std::string_view base,
                           std::string_view ext);

// "<dir><base>.<prefix>NN" with |n| as two lower-case hexadecimal digits:
// the numbered series (.p01 ... .pff, .c01, .e01).
std::string NumberedFilePath(std::string_view dir, std::string_view base,
                             std::string_view prefix, int n);

// The numbered mail files MAIL.000 ... MAIL.200 beside the import file, and
// the listing pattern that finds them.
inline constexpr int kHighestMailNumber = 200;
inline constexpr std::string_view kMailFilesPattern = "MAIL.*";

// "MAIL.nnn" (three decimal digits).
std::string NumberedMailName(int number);

// The number of a numbered mail file name ("MAIL." and decimal digits, the
// letters in any case), or -1 when |name| is none.
int MailNumberOf(std::string_view name);

// The lock file of |path|: its extension replaced by ".LCK" when the
// extension's letters are all upper case, else by ".lck"; ".LCK" appended
// when it has none (MAIL.IN -> MAIL.LCK, mail.in -> mail.lck).
std::string LockPathFor(std::string_view path);

// The record file that kovfeed keeps beside its output file |outputPath|
// (common/feed_records.h), and the name it is rewritten under before it is
// renamed into place: the extension replaced as by LockPathFor, by ".FLK"
// and ".FTM" (feed.out -> feed.flk, feed.ftm); appended when the output
// file has that extension itself.
std::string FeedRecordPathFor(std::string_view outputPath);
std::string FeedRecordTempPathFor(std::string_view outputPath);

// Whether the last component of |path| names a lock file (extension ".LCK"
// in any case).
bool IsLockName(std::string_view path);

#endif  // COMMON_FILE_NAMES_H_
