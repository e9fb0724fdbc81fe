/*
 * Builds a host's message base on disk for the tests: an index of fixed-size records, the message
 * files and the host's settings. Add only collects in memory; Write puts everything into the
 * station, so it must follow the last Add. The record size given to the constructor decides the
 * field layout, the file names and the kind of settings file, and Env supplies what a run needs to
 * find the latter.
 */
#include "tests/message_base.h"

#include <algorithm>
#include <cstdio>

namespace {

// Offset and room of a field in each layout.
struct Place {
  size_t offset;
  size_t width;
};
struct Places {
  Place number, via, from, to, title;
};
// Bytes between and after the fields belong to none of them and keep the filler of
// EncodeHostRecord.
constexpr Places k194Places = {{2, 4}, {21, 41}, {62, 7}, {69, 20}, {89, 105}};
constexpr Places k222Places = {{2, 8}, {33, 41}, {74, 7}, {81, 7}, {101, 61}};

void PutText(std::string& record, Place p, const std::string& text) {
  size_t n = std::min(text.size(), p.width);
  record.replace(p.offset, n, text.substr(0, n));
  // A text that fills its field has no final zero, and a longer one is cut. In a width of 7,
  // "TEST1" takes five bytes and a zero, and the last byte stays filler.
  if (n < p.width) record[p.offset + n] = '\0';
}

void PutNumber(std::string& record, Place p, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value);
  // Lowest byte first: 234567 in four bytes is 47 94 03 00 in hex. Higher bytes that do not fit
  // the width are dropped.
  for (size_t i = 0; i < p.width; ++i)
    record[p.offset + i] = static_cast<char>(v >> (8 * i));
}

// The message file name of |number|, in upper case: MAIL7/M_234567.MES.
std::string UpperFileName(int64_t number) {
  char name[40];
  // Only the last six digits enter the name, so 1234567 and 234567 share one file.
  long reduced = static_cast<long>(number % 1000000);
  std::snprintf(name, sizeof name, "M_%06ld.MES", reduced);
  std::string file = name;
  // The fifth character from the end is the last digit before ".MES"; it selects the directory.
  char digit = file[file.size() - 5];
  return std::string("MAIL") + digit + "/" + file;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string EncodeHostRecord(const HostMessage& m, int recordSize, char filler) {
  const Places& p = recordSize == kRecord222 ? k222Places : k194Places;
  std::string record(static_cast<size_t>(recordSize), filler);
  record[0] = m.type;
  record[1] = m.status;
  PutNumber(record, p.number, m.number);
  PutText(record, p.via, m.via);
  PutText(record, p.from, m.from);
  PutText(record, p.to, m.to);
  PutText(record, p.title, m.title);
  return record;
}

std::string MessageText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

MessageBase::MessageBase(const Station& st, int recordSize)
    : st_(st), recordSize_(recordSize) {}

void MessageBase::Add(const HostMessage& m) { messages_.push_back(m); }

void MessageBase::Add(const HostMessage& m, std::string_view fileBytes) {
  messages_.push_back(m);
  // Keyed by file name: a later message with the same last six digits replaces the bytes, while
  // both records stay in the index.
  files_[MessageFileName(m.number)] = std::string(fileBytes);
}

std::string MessageBase::DirmesBytes() const {
  std::string bytes;
  // This layout starts with a head record, all zero but for the number of the message added last,
  // or 0 when there is none.
  if (recordSize_ == kRecord222) {
    HostMessage head;
    head.type = '\0';
    head.status = '\0';
    head.number = messages_.empty() ? 0 : messages_.back().number;
    head.to = head.from = head.via = head.title = "";
    bytes += EncodeHostRecord(head, recordSize_, '\0');
  }
  for (const HostMessage& m : messages_) bytes += EncodeHostRecord(m, recordSize_);
  return bytes + trailing_;
}

// The directories named in the settings must match those in DirmesName and MessageFileName, or a
// reader would look elsewhere.
void MessageBase::Write() const {
  if (recordSize_ == kRecord222) {
    st_.WriteFile("host.conf",
                  "# the host's settings\ncallsign = TEST1\ndata = host/data\n"
                  "messages=host/mail   # message files\n");
  } else {
    st_.WriteMessage("INIT.SRV", {"TEST1 the BBS call", "# host settings", "line 2",
                                  "line 3", "line 4", "host/", "host/mail/"});
  }
  st_.WriteFile(DirmesName(), DirmesBytes());
  for (const auto& [name, bytes] : files_) st_.WriteFile(name, bytes);
}

std::string MessageBase::DirmesName() const {
  return recordSize_ == kRecord222 ? "host/data/dirmes.sys" : "host/DIRMES.SYS";
}

std::string MessageBase::MessageFileName(int64_t number) const {
  std::string name = UpperFileName(number);
  return "host/mail/" + (recordSize_ == kRecord222 ? Lower(name) : name);
}

std::map<std::string, std::string> MessageBase::Env() const {
  if (recordSize_ == kRecord222) return {{"KOVFEED_HOSTCONF", "host.conf"}};
  return {};
}
