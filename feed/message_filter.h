// M_FILTER.SYS, the host's optional list of addressees that limits which
// messages the scanner takes. Each line holds a keyword and a call
// (" %2s %6s"); lines without both are ignored. "P" and "B" lines list the
// only addressees taken for private mail and bulletins, "!P" and "!B" lines
// addressees never taken; the first line that names a message's addressee
// decides. Keywords and calls are compared without regard to case.
#ifndef FEED_MESSAGE_FILTER_H_
#define FEED_MESSAGE_FILTER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/dirmes_record.h"

struct FilterLine {
  std::string keyword;  // 1 or 2 characters
  std::string call;     // 1 to 6 characters
};

// The lines of a filter, in file order.
using MessageFilter = std::vector<FilterLine>;

// The filter at |path|; nullopt when the file does not exist or cannot be
// opened (then every message passes). A read error ends the list where it
// happened.
std::optional<MessageFilter> LoadMessageFilter(std::string_view path);

// The filter line a piece of the file gives, if any.
std::optional<FilterLine> ParseFilterLine(std::string_view piece);

// Whether a message of |type| can be taken at all: only "P" and "B" are.
inline bool FilterTakesType(char type) { return type == 'P' || type == 'B'; }

// Whether the scanner takes |record|: only "P" and "B" messages, and of those
// the ones |filter| lets through (all of them without a filter).
bool FilterAccepts(const MessageFilter* filter, const DirmesRecord& record);

#endif  // FEED_MESSAGE_FILTER_H_
