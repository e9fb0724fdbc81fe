#include "common/dir_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/ascii_case.h"
#include "common/dos_path.h"
#include "common/file_names.h"

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// One directory. The names lie in one block of text, and the same names
// with their letters in lower case in another at the same offsets, so that
// a directory of many thousand files costs a few bytes per file and names
// are ordered and found by plain byte compares.
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
  struct timespec ctime = {};
  struct Entry {
    uint32_t at;
    uint8_t len;
    unsigned char type;
    bool gone;  // removed by the layer; kept in place so the order stays
  };
  std::string text;
  std::string folded;
  std::vector<Entry> entries;  // in the order of Before

  std::string_view NameOf(const Entry& e) const { return {text.data() + e.at, e.len}; }
  std::string_view FoldedOf(const Entry& e) const {
    return {folded.data() + e.at, e.len};
  }
  // Names equal without regard to case stand together, the first of them in
  // byte order first; names that begin with one prefix in any case stand
  // together too.
  bool Before(const Entry& a, const Entry& b) const {
    int c = FoldedOf(a).compare(FoldedOf(b));
    return c != 0 ? c < 0 : NameOf(a) < NameOf(b);
  }

  void Append(std::string_view name, unsigned char type) {
    entries.push_back({static_cast<uint32_t>(text.size()),
                       static_cast<uint8_t>(name.size()), type, false});
    text.append(name);
    for (char c : name) folded.push_back(AsciiLower(c));
  }

  // The first entry whose folded name is not before |key| (folded).
  std::vector<Entry>::iterator FirstFolded(std::string_view key) {
    return std::lower_bound(
        entries.begin(), entries.end(), key,
        [&](const Entry& e, std::string_view k) { return FoldedOf(e) < k; });
  }
  void Add(std::string_view name, unsigned char type) {
    if (name.size() > 255) return;
    std::string key = LowerAscii(name);
    auto it = FirstFolded(key);
    for (; it != entries.end() && FoldedOf(*it) == key; ++it) {
      if (NameOf(*it) == name) {
        it->type = type;
        it->gone = false;
        return;
      }
      if (NameOf(*it) > name) break;
    }
    const auto at = it - entries.begin();  // Append may move the entries
    Append(name, type);
    Entry e = entries.back();
    entries.pop_back();
    entries.insert(entries.begin() + at, e);
  }
  void Remove(std::string_view name) {
    std::string key = LowerAscii(name);
    for (auto it = FirstFolded(key); it != entries.end() && FoldedOf(*it) == key; ++it) {
      if (NameOf(*it) == name) {
        it->gone = true;
        return;
      }
    }
  }
};

std::vector<Listing> g_listings;
std::vector<std::pair<dev_t, ino_t>> g_bypassed;
bool g_trace = false;

const char* DirArg(const std::string& hostDir) {
  return hostDir.empty() ? "." : hostDir.c_str();
}

bool Bypassed(const struct stat& st) {
  return std::find(g_bypassed.begin(), g_bypassed.end(),
                   std::make_pair(st.st_dev, st.st_ino)) != g_bypassed.end();
}

Listing* Find(const struct stat& st) {
  for (Listing& l : g_listings) {
    if (l.dev == st.st_dev && l.ino == st.st_ino) return &l;
  }
  return nullptr;
}

// Reads the whole directory into |l|; false when it cannot be read.
bool ReadInto(const std::string& hostDir, const struct stat& st, Listing& l) {
  DIR* d = opendir(DirArg(hostDir));
  if (d == nullptr) return false;
  if (g_trace) std::fprintf(stderr, "kovran: listing %s\n", DirArg(hostDir));
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  l.ctime = st.st_ctim;
  l.text.clear();
  l.folded.clear();
  l.entries.clear();
  while (struct dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() <= 255) l.Append(name, e->d_type);
  }
  closedir(d);
  std::sort(
      l.entries.begin(), l.entries.end(),
      [&](const Listing::Entry& a, const Listing::Entry& b) { return l.Before(a, b); });
  return true;
}

// The listing of |hostDir| as the directory is now, or nullptr.
Listing* Current(const std::string& hostDir) {
  struct stat st;
  if (stat(DirArg(hostDir), &st) != 0 || !S_ISDIR(st.st_mode) || Bypassed(st))
    return nullptr;
  Listing* l = Find(st);
  if (l != nullptr && SameTime(l->mtime, st.st_mtim) && SameTime(l->ctime, st.st_ctim))
    return l;
  if (l == nullptr) {
    g_listings.emplace_back();
    l = &g_listings.back();
  }
  if (ReadInto(hostDir, st, *l)) return l;
  g_listings.erase(g_listings.begin() + (l - g_listings.data()));
  return nullptr;
}

// After a change of our own to |hostPath|: the listing of its directory if
// one is kept, with the directory's new times, so that only a change by
// someone else lists it again; the last component in |name|.
Listing* Changed(const std::string& hostPath, std::string_view* name) {
  size_t slash = hostPath.find_last_of('/');
  std::string dir =
      slash == std::string::npos ? std::string() : hostPath.substr(0, slash + 1);
  *name = std::string_view(hostPath).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name->empty() || g_listings.empty()) return nullptr;
  struct stat st;
  if (stat(DirArg(dir), &st) != 0) return nullptr;
  Listing* l = Find(st);
  if (l != nullptr) {
    l->mtime = st.st_mtim;
    l->ctime = st.st_ctim;
  }
  return l;
}

}  // namespace

Listed LookUpListed(const std::string& hostDir, std::string_view name,
                    std::string* onDisk) {
  if (IsLockName(name)) return Listed::kUnlisted;
  Listing* l = Current(hostDir);
  if (l == nullptr) return Listed::kUnlisted;
  // Exact case wins, else the first in byte order of the names equal
  // without regard to case.
  std::string key = LowerAscii(name);
  std::string_view first;
  for (auto e = l->FirstFolded(key); e != l->entries.end() && l->FoldedOf(*e) == key;
       ++e) {
    if (e->gone) continue;
    if (l->NameOf(*e) == name) {
      *onDisk = std::string(name);
      return Listed::kFound;
    }
    if (first.empty()) first = l->NameOf(*e);
  }
  if (first.empty()) return Listed::kMissing;
  *onDisk = std::string(first);
  return Listed::kFound;
}

bool FindListed(const std::string& hostDir, std::string_view pattern,
                std::vector<ListedEntry>* out) {
  Listing* l = Current(hostDir);
  if (l == nullptr) return false;
  // Only names that begin with the pattern's plain characters can match.
  std::string prefix = LowerAscii(pattern.substr(0, pattern.find_first_of("*?.")));
  for (auto it = l->FirstFolded(prefix); it != l->entries.end(); ++it) {
    if (l->FoldedOf(*it).substr(0, prefix.size()) != prefix) break;
    std::string_view name = l->NameOf(*it);
    if (!it->gone && DosPatternMatch(pattern, name))
      out->push_back({std::string(name), it->type});
  }
  return true;
}

void NoteCreated(const std::string& hostPath, unsigned char type) {
  std::string_view name;
  if (Listing* l = Changed(hostPath, &name)) l->Add(name, type);
}

void NoteRemoved(const std::string& hostPath) {
  std::string_view name;
  if (Listing* l = Changed(hostPath, &name)) l->Remove(name);
}

void BypassListing(const std::string& hostDir) {
  struct stat st;
  if (stat(DirArg(hostDir), &st) != 0) return;
  if (!Bypassed(st)) g_bypassed.emplace_back(st.st_dev, st.st_ino);
  if (Listing* l = Find(st))
    g_listings.erase(g_listings.begin() + (l - g_listings.data()));
}

void TraceListings(bool on) { g_trace = on; }
