// KOVFEED.NBR, the scanner's state file in the current directory: one text
// line "KOVFEED Last scan: %08ld" with the number of the last message
// scanned, so that the next run starts after it.
#ifndef FEED_SCAN_STATE_H_
#define FEED_SCAN_STATE_H_

#include <cstdint>
#include <optional>
#include <string_view>

// The stored number; nullopt when the file is missing, cannot be read, does
// not match "KOVFEED Last scan: %ld" or holds a number beyond 32 bits.
std::optional<int32_t> ReadLastScan();

// The number in |text| as the scan format reads it (a blank of the format
// matches any run of white space, also none; the number may have a sign).
std::optional<int32_t> ParseLastScan(std::string_view text);

// Writes the state file anew with |number|: under a temporary name, renamed
// into place, so that a failed write leaves the old state. False on failure.
bool WriteLastScan(int32_t number);

#endif  // FEED_SCAN_STATE_H_
