/*
 * Gives each test a throwaway directory, runs a program inside it as a child process and collects
 * what the run printed and left on disk. Building a station makes the directory, its configuration
 * and its four subdirectories. After that the file helpers resolve their names through the one
 * stored path, and the destructor removes the tree. Both public run calls end in one routine that
 * prepares environment and arguments, forks, reads the two output streams until they close or time
 * runs out, and then reaps the child. Mail files are read as raw bytes and split into messages,
 * with anything outside a complete message kept apart so that a test can notice it.
 */
#include "tests/station.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kRunTimeoutSeconds = 60;

// The flag is only ever cleared, so the caller must set it to true first. "a\r\nb\nc" gives a, b
// and c and clears it twice: b has no CR and c has no line end. Empty input gives no lines and
// leaves the flag as it was.
void SplitLines(std::string_view bytes, std::vector<std::string>& lines, bool& allCrLf) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(bytes.substr(start));
      allCrLf = false;
      return;
    }
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    } else {
      allCrLf = false;
    }
    lines.emplace_back(line);
    start = end + 1;
  }
}

}  // namespace

// Puts a CR before every line feed without looking at what precedes it, so the text must have bare
// "\n" line ends: "a\r\n" would become "a\r\r\n".
std::string CrLf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

MailFile SplitMail(std::string_view bytes) {
  MailFile mail;
  std::vector<std::string> lines;
  SplitLines(bytes, lines, mail.allCrLf);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "#") {
      mail.stray += lines[i] + "\n";
      continue;
    }
    size_t end = i + 1;
    while (end < lines.size() && lines[end] != "/EX") ++end;
    // An unfinished message goes to the stray text from its "#" to the end of the file, so a
    // half-written answer never counts as a message.
    if (end == lines.size()) {  // no end line: not a whole message
      for (size_t j = i; j < lines.size(); ++j) mail.stray += lines[j] + "\n";
      break;
    }
    MailMessage m;
    m.text = "#\n";
    for (size_t j = i + 1; j < end; ++j) {
      // The first two lines after "#" are the send line and the title, the rest is body. A message
      // of one line has an empty title, and a "#" before the "/EX" is ordinary text.
      if (j == i + 1) {
        m.sendLine = lines[j];
      } else if (j == i + 2) {
        m.title = lines[j];
      } else {
        m.body.push_back(lines[j]);
      }
      m.text += lines[j] + "\n";
    }
    m.text += "/EX\n";
    mail.messages.push_back(std::move(m));
    // The loop's own increment then steps past the "/EX", which would otherwise be taken for a
    // stray line.
    i = end;
  }
  return mail;
}

std::vector<std::string> Station::DefaultConfig() {
  return {"TEST1",  "download/", "mail/MAIL.IN", "work/",   "converted/", "SYSOP",
          "0 -1 0", "1",         "SYSOP 2",      "USER1 1", "NODL 0"};
}

Station::Station() : Station(DefaultConfig()) {}

Station::Station(const std::vector<std::string>& configLines) {
  // mkdtemp overwrites the six X in place, so the string must be writable and holds the real path
  // afterwards.
  std::string tmpl = (fs::temp_directory_path() / "kovstation-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a station directory: " << std::strerror(errno);
    return;
  }
  dir_ = tmpl;
  WriteConfig(configLines);
  for (const char* d : {"download", "mail", "work", "converted"}) MakeDir(d);
}

Station::~Station() {
  // The path stays empty when the constructor could not make a directory, and then there is
  // nothing to remove.
  if (dir_.empty()) return;
  const char* keep = std::getenv("KOV_KEEP_STATION");
  // The failure state belongs to the whole running test: a station destroyed after an earlier
  // failure is kept even if its own checks passed.
  if (keep != nullptr && std::string_view(keep) == "1" && ::testing::Test::HasFailure()) {
    std::fprintf(stderr, "station kept: %s\n", dir_.c_str());
    return;
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string Station::Path(std::string_view name) const {
  return dir_ + "/" + std::string(name);
}

void Station::WriteConfig(const std::vector<std::string>& lines) const {
  WriteMessage("KOVRAN.CFG", lines);
}

std::string Station::WriteMessage(std::string_view name,
                                  const std::vector<std::string>& lines) const {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  WriteFile(name, bytes);
  return std::string(name);
}

void Station::WriteFile(std::string_view name, std::string_view bytes) const {
  fs::path p = Path(name);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << p;
}

// No value means the file could not be opened; an empty file gives an empty string, so tests can
// tell the two apart.
std::optional<std::string> Station::ReadFile(std::string_view name) const {
  std::ifstream in(Path(name), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Station::Exists(std::string_view name) const {
  std::error_code ec;
  // Looks at the name itself without following a link, so a dangling symbolic link counts as
  // existing.
  return fs::exists(fs::symlink_status(Path(name), ec));
}

void Station::Remove(std::string_view name) const {
  std::error_code ec;
  fs::remove_all(Path(name), ec);
}

void Station::MakeDir(std::string_view name) const {
  std::error_code ec;
  fs::create_directories(Path(name), ec);
  if (ec) ADD_FAILURE() << "cannot create " << Path(name) << ": " << ec.message();
}

std::vector<std::string> Station::List(std::string_view name) const {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that cannot be opened gives an empty list, because the error code is set instead
  // of an exception thrown.
  for (const auto& e : fs::directory_iterator(Path(name), ec)) {
    names.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
  }
  // Directory order is unspecified; sorting makes lists comparable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

void Station::SetAge(std::string_view name, long secondsAgo) const {
  SetTime(name, time(nullptr) - secondsAgo);
}

void Station::SetTime(std::string_view name, time_t when) const {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = when;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, Path(name).c_str(), times, 0) != 0) {
    ADD_FAILURE() << "cannot set the time of " << Path(name);
  }
}

MailFile Station::Mail(std::string_view name) const {
  std::optional<std::string> bytes = ReadFile(name);
  return bytes ? SplitMail(*bytes) : MailFile();
}

RunResult Station::Run(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env,
                       std::string_view program) const {
  return RunWith(args, env, program, false);
}

RunResult Station::RunOnTerminal(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env) const {
  return RunWith(args, env, {}, true);
}

RunResult Station::RunWith(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env,
                           std::string_view program, bool terminal) const {
  RunResult result;
  std::string bin = program.empty() ? std::string(KOVRAN_BIN) : std::string(program);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry = *e;
    std::string_view key = entry.substr(0, entry.find('='));
    // Inherited entries that |env| sets again are dropped too, so the child never gets the same
    // name twice with different values.
    if (key == "KOVRAN_FAULTS" || key == "KOVRAN_EOL" || key == "KOVFEED_RECORD" ||
        key == "KOVFEED_HOSTCONF" || key == "KOVRAN_LOG" || key == "KOVRAN_LOG_SOCKET" ||
        env.count(std::string(key))) {
      continue;
    }
    envStrings.emplace_back(entry);
  }
  // Tests never write to the machine's system log.
  if (!env.count("KOVRAN_LOG")) envStrings.emplace_back("KOVRAN_LOG=off");
  for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
  // These pointers lead into the strings' own storage, so envStrings must not grow or change from
  // here until execve. The same holds for argStrings and argv below.
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // A program built for another machine starts under the emulator.
  std::vector<std::string> argStrings = CommandFor(bin);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Standard output is a pipe, or the screen side of a pseudo-terminal
  // whose other side is read here.
  int out[2], err[2];
  if (terminal) {
    if (openpty(&out[0], &out[1], nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return result;
    }
    // openpty takes no close-on-exec flag, so it is set afterwards. The copies dup2 makes as
    // descriptors 1 and 2 do not inherit it and survive execve.
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    fcntl(out[1], F_SETFD, FD_CLOEXEC);
  } else if (pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The directory changes before execve, so a relative program path would be looked up inside
    // the station. A test sees 126 when this step fails and 127 when the program cannot be
    // started.
    if (chdir(dir_.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent must give up its write ends, or the reads below would never see the end of the
  // output.
  close(out[1]);
  close(err[1]);

  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kRunTimeoutSeconds);
  // Both streams are polled together: reading one to its end first could leave the child blocked
  // on the other's full pipe.
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.console, &result.errors};
  int openPipes = 2;
  bool killed = false;
  while (openPipes > 0) {
    // The time left is worked out anew each round, so output or an interrupted poll does not
    // extend the limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(fds, 2, int(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        // A pseudo-terminal whose screen side is closed reads as EIO.
        close(fds[i].fd);
        // poll skips negative descriptors and clears their revents, so the closed stream is passed
        // over while the other is still read.
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signaled = true;
    // Follows the shell's convention: a child ended by SIGKILL, signal 9, reports 137.
    result.status = 128 + WTERMSIG(wstatus);
  }
  if (killed)
    ADD_FAILURE() << bin << " did not end within " << kRunTimeoutSeconds << " s";
  // A sanitizer report fails the test whatever exit status it expects; other text on standard
  // error is left for the test to judge.
  if (!result.errors.empty() && result.errors.find("Sanitizer") != std::string::npos) {
    ADD_FAILURE() << "sanitizer report:\n" << result.errors;
  }
  return result;
}

// |dir| must be empty or end in "/", since names are appended directly: "work/" and "old.p01" give
// the key "work/old.p01". The recursion keeps to this because List ends directory names in "/".
std::map<std::string, std::string> SnapshotOf(const Station& st, const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : st.List(dir.empty() ? "." : dir)) {
    std::string path = dir + name;
    if (path.back() == '/') {
      files[path] = "<dir>";
      auto inner = SnapshotOf(st, path);
      files.insert(inner.begin(), inner.end());
    } else {
      files[path] = st.ReadFile(path).value_or("<unreadable>");
    }
  }
  return files;
}

std::string MakeDirOnOtherFileSystem(const std::string& near) {
  struct stat here, shm;
  // Differing device numbers mean two file systems, between which a rename fails with EXDEV.
  if (stat(near.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev)
    return {};
  char tmpl[] = "/dev/shm/kovconv-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return {};
  return tmpl;
}
