/*
 * Carries mail between two test stations and loses or garbles code lines on the way. Deliver
 * empties one station's mail file, lets Channel::Pass alter each body, wraps the result with
 * Delivered and runs the receiving station. SendWithLinesLost instead picks the lost lines exactly
 * and stops once the correction is written but not yet received. ReceiveCorrection rebuilds that
 * moment from the returned PendingFile and leaves the run to the caller, so one exchange can serve
 * several trials.
 */
#include "tests/two_stations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::vector<std::string> ConfigFor(const std::string& call) {
  std::vector<std::string> lines = Station::DefaultConfig();
  lines[0] = call;
  lines[6] = "0 -1 0";  // no roll-over, no limit for error reports, any size
  return lines;
}

// Looks only at the first dot and needs three characters after it: "DATA.P01" passes through the
// 'P', while ".7PL" must match in upper case.
bool TitleIsCodePart(const std::string& title) {
  size_t dot = title.find('.');
  if (dot == std::string::npos || dot + 4 > title.size()) return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(title[dot + 1])));
  return c == 'P' || title.compare(dot, 4, ".7PL") == 0;
}

}  // namespace

// The size test comes first, so line[0] is never read from an empty line. A code line with a byte
// inserted (70) or deleted (68) no longer counts as one.
bool IsCodeLine(const std::string& line) { return line.size() == 69 && line[0] != ' '; }

std::vector<std::string> Channel::Pass(const std::string& title,
                                       const std::vector<std::string>& body) {
  // Counted before the early return, so Damage::message is also the index of the message in
  // |passed|.
  const int message = messages++;
  if (!correctionsToo_ && !TitleIsCodePart(title)) {
    passed.emplace_back(title, body);
    return body;
  }
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::vector<std::string> out;
  int code = 0;
  for (const std::string& line : body) {
    if (!IsCodeLine(line)) {
      out.push_back(line);
      continue;
    }
    Damage d;
    d.message = message;
    // Dropped lines use up a number too, so the index refers to the body as sent, not as it
    // arrived.
    d.line = code++;
    double roll = chance(rng_);
    if (roll < drop_) {
      d.kind = Damage::kDrop;
      record.push_back(d);
      continue;
    }
    std::string damaged = line;
    // A second draw, made only for lines that were kept: with 0.05 and 0.05, about 0.95 * 0.05 =
    // 4.75% of the code lines are damaged.
    if (chance(rng_) < damage_) {
      // 1 to 3 selects kReplace, kInsert or kDelete; kDrop is 0 and was decided above.
      d.kind = static_cast<Damage::Kind>(1 + rng_() % 3);
      d.pos = static_cast<int>(rng_() % 69);
      // Redraws until the byte cannot end a line or string and, for kReplace, differs from the old
      // one, so a recorded replacement is a real change.
      do {
        d.byte = static_cast<unsigned char>(rng_() % 256);
      } while (d.byte == 0 || d.byte == '\r' || d.byte == '\n' ||
               (d.kind == Damage::kReplace &&
                d.byte == static_cast<unsigned char>(line[d.pos])));
      if (d.kind == Damage::kReplace) damaged[d.pos] = static_cast<char>(d.byte);
      if (d.kind == Damage::kInsert)
        damaged.insert(damaged.begin() + d.pos, static_cast<char>(d.byte));
      if (d.kind == Damage::kDelete) damaged.erase(d.pos, 1);
      record.push_back(d);
    }
    out.push_back(damaged);
  }
  passed.emplace_back(title, out);
  return out;
}

std::vector<std::string> Delivered(const MailMessage& m, const std::string& sender) {
  const std::string source = m.sendLine.substr(m.sendLine.rfind("< ") + 2);
  std::vector<std::string> lines = {"SP KOVRAN < " + source, m.title,
                                    "R:261222/0412Z @:" + sender};
  lines.insert(lines.end(), m.body.begin(), m.body.end());
  return lines;
}

MailMessage WithoutCodeLines(MailMessage m, const std::set<int>& drop) {
  std::vector<std::string> body;
  int code = 0;
  for (const std::string& line : m.body) {
    // The short circuit advances |code| on code lines only: drop {1} removes the second code line,
    // whatever other lines precede it.
    if (IsCodeLine(line) && drop.count(code++)) continue;
    body.push_back(line);
  }
  m.body = body;
  return m;
}

// The calls are declared before the stations in the class and so are initialized first; ConfigFor
// reads them here.
TwoStations::TwoStations() : a(ConfigFor(callA)), b(ConfigFor(callB)) {}

std::vector<MailMessage> TwoStations::Deliver(const Station& from, const Station& to,
                                              Channel* channel) {
  MailFile mail = from.Mail();
  from.Remove("mail/MAIL.IN");
  EXPECT_TRUE(mail.stray.empty()) << mail.stray;
  const std::string sender = CallOf(from);
  std::vector<MailMessage> stayed;
  int n = 0;
  for (const MailMessage& m : mail.messages) {
    char type[8], call[8], bbs[8], source[8];
    // A line without "@" fills only two fields and stays. The widths leave room for the terminator
    // in each 8-byte buffer.
    bool forUs = std::sscanf(m.sendLine.c_str(), "%7s %7s @ %7s < %7s", type, call, bbs,
                             source) == 4 &&
                 std::string(call) == "KOVRAN" && std::string(bbs) == CallOf(to);
    if (!forUs) {
      stayed.push_back(m);
      continue;
    }
    MailMessage passed = m;
    if (channel) passed.body = channel->Pass(m.title, m.body);
    std::string name = "in" + std::to_string(n++) + ".txt";
    to.WriteMessage(name, Delivered(passed, sender));
    RunResult r = to.Run({name});
    EXPECT_EQ(r.status, 0) << m.title << r.console;
    runs.push_back(r);
  }
  return stayed;
}

std::string ConvertedOnOtherFileSystem(TwoStations& road) {
  const std::string dir = MakeDirOnOtherFileSystem(road.b.dir());
  if (dir.empty()) return dir;
  std::vector<std::string> config = ConfigFor(road.callB);
  config[4] = dir + "/";
  road.b.WriteConfig(config);
  return dir;
}

std::optional<std::string> ReadPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

PendingFile SendWithLinesLost(TwoStations& road, const std::string& data,
                              const std::vector<std::set<int>>& lost) {
  PendingFile pending;
  road.a.WriteFile("download/data.bin", data);
  road.a.WriteMessage("req.txt",
                      {"SP KOVRAN < SYSOP", "DATA.BIN", "KOVRAN TO SP KOVRAN @ STNB"});
  EXPECT_EQ(road.a.Run({"req.txt"}).status, 0);
  const std::vector<MailMessage> parts = road.a.Mail().messages;
  // Cleared so that the mail read after the report holds only the answer.
  road.a.Remove("mail/MAIL.IN");
  for (size_t i = 0; i < parts.size(); ++i) {
    const MailMessage part = i < lost.size() ? WithoutCodeLines(parts[i], lost[i]) : parts[i];
    road.b.WriteMessage("msg.txt", Delivered(part, road.callA));
    EXPECT_EQ(road.b.Run({"msg.txt"}).status, 0);
  }
  const std::vector<MailMessage> report = road.b.Mail().messages;
  road.b.Remove("mail/MAIL.IN");
  EXPECT_EQ(report.size(), 1u);
  // EXPECT_EQ does not end the function, so report[0] needs this guard; the caller then gets an
  // empty PendingFile.
  if (report.empty()) return pending;
  road.a.WriteMessage("msg.txt", Delivered(report[0], road.callB));
  EXPECT_EQ(road.a.Run({"msg.txt"}).status, 0);
  pending.answer = road.a.Mail().messages;
  road.a.Remove("mail/MAIL.IN");
  for (const std::string& name : road.b.List("work"))
    pending.work[name] = road.b.ReadFile("work/" + name).value_or("");
  return pending;
}

void ReceiveCorrection(TwoStations& road, const PendingFile& pending,
                       const std::string& converted) {
  Station& b = road.b;
  for (const char* dir : {"work", "mail"}) {
    b.Remove(dir);
    b.MakeDir(dir);
  }
  std::filesystem::remove_all(converted);
  std::filesystem::create_directory(converted);
  for (const auto& [name, bytes] : pending.work) b.WriteFile("work/" + name, bytes);
  if (!pending.answer.empty())
    b.WriteMessage("msg.txt", Delivered(pending.answer[0], road.callA));
}
