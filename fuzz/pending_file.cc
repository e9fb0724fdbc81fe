/*
 * Runs a full codec round trip: test data is encoded, chosen lines are dropped, the rest is
 * decoded for a metafile and an error report, and that report goes back to the encoder for
 * corrections. Paths are relative, so the caller must already be in the station. Mail is caught in
 * memory, and results are copied out before the directories are emptied.
 */
#include "fuzz/pending_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "codec/code_parts_for_test.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/memory_mail_sink_for_test.h"
#include "common/dos_file.h"

namespace {

constexpr uint32_t kStamp = 0x5A8C6E21;  // the stamp of EncodeForTest

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts a CR before each LF without looking for an existing one, so the input must have bare LF
// line ends.
std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void Empty(const char* dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
}

}  // namespace

CodecContext FuzzCodecContext(MemoryMailSink* mail, std::string* reportText) {
  CodecContext ctx;
  ctx.replyCall = "DL1ABC";
  ctx.bbsCall = "TEST1";
  ctx.workDir = "work/";
  ctx.convertedDir = "conv/";
  ctx.importFile = "mail/MAIL.IN";
  ctx.errorReportLimit = 2000;
  ctx.maxOriginalSize = 2000000;
  ctx.reportText = reportText;
  ctx.mail = mail;
  return ctx;
}

bool MakePendingFile(int size, const std::vector<int>& missing, PendingFile* out) {
  for (const char* dir : {"download", "work", "mail", "conv"}) Empty(dir);
  const std::string data = TestData(static_cast<size_t>(size), 3);
  Put("download/foo.zip", data);
  if (!DosSetTimeStamp("download/foo.zip", kStamp)) return false;
  std::vector<TestPart> parts = EncodeForTest(data, "foo", "zip", kStamp);
  // Lines are erased from the highest number down, so an erase never moves a line still to be
  // removed: with {3, 90}, 90 goes first. Numbers must be distinct, or a neighbouring line is lost
  // too.
  std::vector<int> sorted = missing;
  std::sort(sorted.rbegin(), sorted.rend());
  for (int g : sorted) {
    auto& lines = parts[static_cast<size_t>(g / kLinesPerPart)].lines;
    lines.erase(lines.begin() + static_cast<long>(TestPart::Code(g % kLinesPerPart)));
  }
  for (const TestPart& p : parts) Put("work/" + p.name, p.Text());
  MemoryMailSink mail;
  std::string reportText;
  CodecContext ctx = FuzzCodecContext(&mail, &reportText);
  ctx.errorReportLimit = -1;  // mailed, however long
  DecodeFile("work/" + parts[0].name, ctx);
  // Exactly one message is expected, the error report.
  if (mail.messages.size() != 1) return false;
  out->report = CrLf(mail.messages[0].text);
  out->metafile = Get("work/foo.7mf");
  if (out->metafile.empty()) return false;
  Put("KOVWORK.ERR", out->report);
  // Drops the report, so that only corrections are collected below.
  mail.messages.clear();
  if (EncodeFile("KOVWORK.ERR", kPartSize, "download/", 0, ctx) != 0) return false;
  out->corrections.clear();
  for (const auto& m : mail.messages) out->corrections.push_back(CrLf(m.text));
  std::filesystem::remove("KOVWORK.ERR");
  for (const char* dir : {"work", "mail", "conv"}) Empty(dir);
  return !out->corrections.empty();
}
