#include "tests/desk_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

// Every wait here ends as soon as what it waits for is there; this bounds
// only a wait for something that never comes, so that a test that fails
// ends, also on a machine under full load.
constexpr auto kWait = std::chrono::seconds(60);
constexpr auto kPoll = std::chrono::milliseconds(20);
// kovdesk's Escape delay (set_escdelay): a key that comes sooner after an
// Escape may be taken as part of it. The next key is held back longer.
constexpr auto kEscapeDelay = std::chrono::milliseconds(25);
constexpr auto kAfterEscape = 2 * kEscapeDelay;

std::string Quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // A quote cannot be escaped inside single quotes, so the string is closed, \' added and a new
    // one opened: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string RunOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The number of characters (not bytes) of a UTF-8 text.
size_t Width(std::string_view text) {
  size_t n = 0;
  // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so the three bytes of "│" count
  // as one.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

int g_sessions = 0;

}  // namespace

DeskTerminal::DeskTerminal(const Station& st, int columns, int rows,
                           const std::map<std::string, std::string>& env)
    : st_(st), columns_(columns), rows_(rows) {
  socket_ =
      "kovdesk-test-" + std::to_string(getpid()) + "-" + std::to_string(++g_sessions);
  // The wrapper outlives a Ctrl-C that ends kovdesk, to write its status.
  std::string script = "trap : INT\ncd " + Quote(st.dir()) + " || exit 1\n";
  script += "unset KOVRAN_FAULTS KOVRAN_EOL KOVRAN_LOG_SOCKET\n";
  script += "export LANG=C.UTF-8 KOVRAN_LOCK_WAIT=2 KOVRAN_LOG=off\n";
  for (const auto& [name, value] : env)
    script += "export " + name + "=" + Quote(value) + "\n";
  script += "sh -c 'echo $$ > .desk-pid; exec \"$@\"' sh " + ShellCommandFor(KOVDESK_BIN) + "\n";
  script += "echo $? > .desk-status.tmp\nstty -a > .desk-stty 2>&1\n";
  script += "mv .desk-status.tmp .desk-status\nexec sleep 600\n";
  st.WriteFile(".desk-run.sh", script);
  Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
       std::to_string(rows) + " " + Quote("sh " + st.Path(".desk-run.sh")));
}

DeskTerminal::~DeskTerminal() { Tmux("kill-server"); }

std::string DeskTerminal::Tmux(const std::string& args) {
  return RunOutput("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void DeskTerminal::Keys(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) SendKey(key);
}

void DeskTerminal::SendKey(const std::string& key) {
  if (key.rfind("C-", 0) == 0) {
    Tmux("send-keys -t 0 " + Quote(key));
    return;
  }
  // The desk waits for this key: it sleeps with the terminal out of
  // canonical mode. Between two reads of a plain question the terminal is
  // in canonical mode for a moment, and a key that came then would be
  // echoed.
  WaitUntil([&] { return Ended() || (Sleeps() && ReadsKeys()); },
            "the desk waiting for " + key);
  const long long before = BytesRead();
  Tmux("send-keys -t 0 " + Quote(key));
  WaitUntil([&] { return Ended() || BytesRead() > before; }, "the desk reading " + key);
  if (key == "Escape") std::this_thread::sleep_for(kAfterEscape);
}

long long DeskTerminal::BytesRead() {
  std::ifstream io("/proc/" + std::to_string(Pid()) + "/io");
  std::string field;
  long long value;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  return -1;
}

bool DeskTerminal::Sleeps() {
  std::ifstream stat("/proc/" + std::to_string(Pid()) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t name = text.rfind(')');
  return name != std::string::npos && text.compare(name, 3, ") S") == 0;
}

bool DeskTerminal::Ended() { return st_.Exists(".desk-status") || BytesRead() < 0; }

bool DeskTerminal::ReadsKeys() {
  if (paneTty_.empty()) {
    paneTty_ = Tmux("display-message -p -t 0 '#{pane_tty}'");
    while (!paneTty_.empty() && paneTty_.back() == '\n') paneTty_.pop_back();
  }
  const int fd = open(paneTty_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios t {};
  const bool raw = tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) == 0;
  close(fd);
  return raw;
}

bool DeskTerminal::WaitUntil(const std::function<bool()>& done, std::string_view what) {
  auto deadline = std::chrono::steady_clock::now() + kWait;
  // A key is read at once mostly: the first looks come soon.
  auto pause = std::chrono::milliseconds(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no " << what << ":" << Show(Screen());
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::milliseconds>(2 * pause, kPoll);
  }
  return true;
}

std::vector<std::string> DeskTerminal::Screen(bool escapes) {
  std::string text =
      Tmux(std::string("capture-pane -p -N -t 0") + (escapes ? " -e" : ""));
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Rows with escapes stay unpadded, since Width would count the escape bytes as characters.
    if (!escapes && Width(line) < size_t(columns_))
      line += std::string(columns_ - Width(line), ' ');
    rows.push_back(line);
  }
  // Even a failed capture gives rows_ rows, so WaitForRow can index any row from 1 to rows_.
  while (rows.size() < size_t(rows_))
    rows.push_back(escapes ? "" : std::string(columns_, ' '));
  return rows;
}

std::string DeskTerminal::Show(const std::vector<std::string>& screen) {
  std::string out = "\n";
  for (const auto& row : screen) out += "|" + row + "|\n";
  return out;
}

std::vector<std::string> DeskTerminal::WaitFor(std::string_view text, bool escapes) {
  auto deadline = std::chrono::steady_clock::now() + kWait;
  std::vector<std::string> screen, previous;
  for (;;) {
    screen = Screen(escapes);
    // The text alone may show while the rest of the screen is still being
    // drawn: the screen counts once two captures in a row agree.
    bool found = false;
    for (const auto& row : screen) found = found || row.find(text) != std::string::npos;
    if (found && screen == previous) return screen;
    previous = screen;
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(kPoll);
  }
  ADD_FAILURE() << "no \"" << text << "\" on the screen:" << Show(screen);
  return screen;
}

void DeskTerminal::WaitForRow(int row, std::string_view text) {
  std::string want(text);
  if (Width(want) < size_t(columns_)) want += std::string(columns_ - Width(want), ' ');
  auto deadline = std::chrono::steady_clock::now() + kWait;
  std::vector<std::string> screen;
  for (;;) {
    screen = Screen();
    // The whole row must match, but one capture is enough: other rows may still be changing.
    if (screen[row - 1] == want) return;
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(kPoll);
  }
  ADD_FAILURE() << "row " << row << " is not \"" << text << "\":" << Show(screen);
}

int DeskTerminal::WaitExit() {
  if (!WaitUntil([&] { return st_.Exists(".desk-status"); }, "end of kovdesk")) return -1;
  std::optional<std::string> status = st_.ReadFile(".desk-status");
  return status ? std::stoi(*status) : -1;
}

std::string DeskTerminal::TerminalSettings() {
  // The settings are complete only once the status file has appeared.
  WaitExit();
  return st_.ReadFile(".desk-stty").value_or("");
}

int DeskTerminal::Pid() {
  if (pid_ > 0) return pid_;
  // The file is written whole only once its line end is there.
  std::optional<std::string> pid;
  WaitUntil(
      [&] {
        pid = st_.ReadFile(".desk-pid");
        return pid && !pid->empty() && pid->back() == '\n';
      },
      "process id of kovdesk");
  if (pid && !pid->empty() && pid->back() == '\n') pid_ = std::stoi(*pid);
  return pid_;
}
