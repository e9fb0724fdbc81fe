// The fixed names of the station's files and of the host's files that the
// programs read, each with the directory it lies in. A transfer's own files
// (parts, metafile, reports, correction files), the numbered mail files and
// the lock files are named in file_names.h.
#ifndef COMMON_STATION_NAMES_H_
#define COMMON_STATION_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>

// kovran and kovdesk, in the current directory: the configuration, whose
// lock is also the run lock.
inline constexpr std::string_view kConfigFileName = "KOVRAN.CFG";

// kovran, in the current directory: an error report while it is answered,
// and a message of the extractor's input while a run handles it.
inline constexpr std::string_view kWorkReportName = "KOVWORK.ERR";
inline constexpr std::string_view kExtractTempName = "KOVEXT.TMP";

// kovran, in the converted directory: a file being copied there, renamed
// into place when it is complete.
inline constexpr std::string_view kCopyTempName = "KOVCOPY.TMP";

// kovran and kovdesk, in the working directory: the withheld error reports,
// and the reports that came in while the desk ran, gathered there before
// they replace ERRORS.BIG.
inline constexpr std::string_view kErrorsBigName = "ERRORS.BIG";
inline constexpr std::string_view kErrorsNewName = "ERRORS.NEW";

// kovfeed, in its current directory (the host's): its state file, opened
// for reading by the lower-case name, and the name it is written under
// before it is renamed into place.
inline constexpr std::string_view kFeedStateName = "KOVFEED.NBR";
inline constexpr std::string_view kFeedStateReadName = "kovfeed.nbr";
inline constexpr std::string_view kFeedStateTempName = "KOVFEED.TMP";

// The host's files that kovfeed reads: its settings and its list of
// addressees in the current directory, its message directory in the
// directory that the settings name.
inline constexpr std::string_view kInitSrvName = "INIT.SRV";
inline constexpr std::string_view kMessageFilterName = "M_FILTER.SYS";
inline constexpr std::string_view kDirmesName = "DIRMES.SYS";

// "<workDir>ERRORS.BIG" and "<workDir>ERRORS.NEW"; |workDir| ends in a
// separator.
std::string ErrorsBigPath(std::string_view workDir);
std::string ErrorsNewPath(std::string_view workDir);

// "<convertedDir>KOVCOPY.TMP"; |convertedDir| ends in a separator.
std::string CopyTempPath(std::string_view convertedDir);

// "<dir>DIRMES.SYS", or "<dir>dirmes.sys" for a host that names its files in
// lower case; |dir| as the host wrote it.
std::string DirmesPath(std::string_view dir, bool lowerCase);

// The message file of message |number| in the host's message directory
// |messageDir|: "MAIL" and the last of the six digits of the number modulo
// 1,000,000, a separator (the one the directory uses), and "M_%06ld.MES"
// with that number; both names in lower case with |lowerCase|. Message
// 1234567 is MAIL7\M_234567.MES.
std::string MessageFilePath(std::string_view messageDir, int32_t number, bool lowerCase);

// Whether |name| (a name without directory, letters in any case) is one of
// the fixed names above or the name of a message file ("M_", six digits,
// ".MES").
bool IsFixedStationName(std::string_view name);

#endif  // COMMON_STATION_NAMES_H_
