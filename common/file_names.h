// The names of every file the programs keep on disk, built and recognised in
// one place: part files (.7pl, .p01 ... .pff), the metafile (.7mf), error
// reports and correction files with their numbered series, ERRORS.BIG, the
// fixed names of the current directory, the numbered mail files and the
// lock files.
#ifndef COMMON_FILE_NAMES_H_
#define COMMON_FILE_NAMES_H_

#include <string>
#include <string_view>

// Fixed names of the current directory and of the working directory.
inline constexpr std::string_view kConfigFileName = "KOVRAN.CFG";
inline constexpr std::string_view kWorkReportName = "KOVWORK.ERR";
inline constexpr std::string_view kExtractTempName = "KOVEXT.TMP";
// A file being copied into the converted directory, renamed into place
// when it is complete.
inline constexpr std::string_view kCopyTempName = "KOVCOPY.TMP";
inline constexpr std::string_view kErrorsBigName = "ERRORS.BIG";
// The extension of the file in which a lock is written before it is linked
// to the lock's name.
inline constexpr std::string_view kLockTempExt = ".LTM";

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

// True when a decoded file may not take the name |name| in the working
// directory, because a file of that name belongs to the station: the
// configuration, the mail file |importName| (a name without directory),
// MAIL.000 to MAIL.200, lock files, ERRORS.BIG, KOVWORK.ERR and the
// temporary files, or a part, report, correction file, metafile or finished
// metafile (.7mc) of another transfer. The file's own metafile and parts (base name |ownBase|,
// |ownPartCount| parts) are its own. Letters in any case.
bool IsReservedFileName(std::string_view name, std::string_view importName,
                        std::string_view ownBase, int ownPartCount);

// "<workDir><base>.7mf": the metafile of a file whose base name is |base|.
std::string MetafilePath(std::string_view workDir, std::string_view base);

// "<workDir><base>.7mc": the complete file of a metafile on its way to its
// own name, with its index (none missing) or already cut to its length.
std::string FinishedPath(std::string_view workDir, std::string_view base);

// "<workDir>ERRORS.BIG": withheld error reports.
std::string ErrorsBigPath(std::string_view workDir);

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

// The numbered mail files MAIL.000 ... MAIL.200 beside the import file.
inline constexpr int kHighestMailNumber = 200;

// "MAIL.nnn" (three decimal digits).
std::string NumberedMailName(int number);

// The number of a numbered mail file name ("MAIL." and decimal digits, the
// letters in any case), or -1 when |name| is none.
int MailNumberOf(std::string_view name);

// The lock file of |path|: its extension replaced by ".LCK" when the
// extension's letters are all upper case, else by ".lck"; ".LCK" appended
// when it has none (MAIL.IN -> MAIL.LCK, mail.in -> mail.lck).
std::string LockPathFor(std::string_view path);

// Whether the last component of |path| names a lock file (extension ".LCK"
// in any case).
bool IsLockName(std::string_view path);

#endif  // COMMON_FILE_NAMES_H_
