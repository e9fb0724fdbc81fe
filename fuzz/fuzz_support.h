// What every fuzz target shares: a station in a temporary directory that the
// target's files are written to and cleared from for each input, and a
// console that goes nowhere.
#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The station directory, with download/, mail/, work/ and conv/, ending in
// "/". Made at the first call, with standard output sent to /dev/null.
const std::string& FuzzStation();

// Empties work/, mail/ and conv/ of the station.
void ClearFuzzStation();

// Writes |bytes| as the file |name| of the station.
void PutFuzzFile(std::string_view name, std::string_view bytes);

#endif  // FUZZ_FUZZ_SUPPORT_H_
