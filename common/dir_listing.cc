#include "common/dir_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/ascii_case.h"
#include "common/dos_path.h"
#include "common/file_names.h"

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// One directory. Each name is kept once, in blocks of text that never move:
// a length byte, a byte of its dirent type and flags, the name, and only
// when the name has upper-case letters its folded form after it. An entry
// is the 4-byte place of such a record, so that a directory of many
// thousand files costs a few bytes per file beyond its names, and growing
// the listing never holds two copies of it. Names are ordered and found by
// plain byte compares of the folded forms.
struct Listing {
  // A place is a block number above kOffsetBits and an offset below. Blocks
  // grow from 1 KB to 16 KB, so that a small directory costs little.
  static constexpr uint32_t kOffsetBits = 14;
  static constexpr uint32_t kMaxBlocks = 1u << (32 - kOffsetBits);
  static size_t BlockSize(size_t block) {
    return size_t{1024} << std::min<size_t>(block, 4);
  }
  static constexpr unsigned char kTypeMask = 0x0F;
  static constexpr unsigned char kFoldedAfter = 0x10;
  static constexpr unsigned char kGone = 0x20;  // removed by the layer; kept in place

  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
  struct timespec ctime = {};
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t used = 0;                // bytes used in the last block
  std::vector<uint32_t> entries;  // in the order of Before

  const char* RecordOf(uint32_t e) const {
    return blocks[e >> kOffsetBits].get() + (e & ((1u << kOffsetBits) - 1));
  }
  char* RecordOf(uint32_t e) {
    return blocks[e >> kOffsetBits].get() + (e & ((1u << kOffsetBits) - 1));
  }
  unsigned char Flags(uint32_t e) const {
    return static_cast<unsigned char>(RecordOf(e)[1]);
  }
  bool Gone(uint32_t e) const { return (Flags(e) & kGone) != 0; }
  unsigned char Type(uint32_t e) const { return Flags(e) & kTypeMask; }
  void SetFlags(uint32_t e, unsigned char flags) {
    RecordOf(e)[1] = static_cast<char>(flags);
  }
  std::string_view NameOf(uint32_t e) const {
    const char* r = RecordOf(e);
    return {r + 2, static_cast<unsigned char>(r[0])};
  }
  std::string_view FoldedOf(uint32_t e) const {
    const char* r = RecordOf(e);
    size_t len = static_cast<unsigned char>(r[0]);
    return {(r[1] & kFoldedAfter) != 0 ? r + 2 + len : r + 2, len};
  }
  // Names equal without regard to case stand together, the first of them in
  // byte order first; names that begin with one prefix in any case stand
  // together too.
  bool Before(uint32_t a, uint32_t b) const {
    int c = FoldedOf(a).compare(FoldedOf(b));
    return c != 0 ? c < 0 : NameOf(a) < NameOf(b);
  }

  void Clear() {
    blocks.clear();
    used = 0;
    entries.clear();
  }
  // Stores a record for |name| (at most 255 bytes) and puts its place in
  // |at|; false when the listing has no room left for it.
  bool Store(std::string_view name, unsigned char type, uint32_t* at) {
    bool upper = std::any_of(name.begin(), name.end(),
                             [](char c) { return c >= 'A' && c <= 'Z'; });
    size_t size = 2 + name.size() * (upper ? 2 : 1);
    if (blocks.empty() || used + size > BlockSize(blocks.size() - 1)) {
      if (blocks.size() == kMaxBlocks) return false;
      blocks.emplace_back(new char[BlockSize(blocks.size())]);
      used = 0;
    }
    *at = static_cast<uint32_t>(((blocks.size() - 1) << kOffsetBits) | used);
    char* r = blocks.back().get() + used;
    r[0] = static_cast<char>(name.size());
    r[1] = static_cast<char>((type & kTypeMask) | (upper ? kFoldedAfter : 0));
    std::memcpy(r + 2, name.data(), name.size());
    if (upper) {
      for (size_t i = 0; i < name.size(); ++i)
        r[2 + name.size() + i] = AsciiLower(name[i]);
    }
    used += size;
    return true;
  }
  bool Append(std::string_view name, unsigned char type) {
    uint32_t at;
    if (!Store(name, type, &at)) return false;
    entries.push_back(at);
    return true;
  }

  // The first entry whose folded name is not before |key| (folded).
  std::vector<uint32_t>::iterator FirstFolded(std::string_view key) {
    return std::lower_bound(
        entries.begin(), entries.end(), key,
        [&](uint32_t e, std::string_view k) { return FoldedOf(e) < k; });
  }
  // False when the listing could not take the name: it must then be dropped.
  bool Add(std::string_view name, unsigned char type) {
    if (name.size() > 255) return true;
    std::string key = LowerAscii(name);
    auto it = FirstFolded(key);
    for (; it != entries.end() && FoldedOf(*it) == key; ++it) {
      if (NameOf(*it) == name) {
        SetFlags(*it, static_cast<unsigned char>((Flags(*it) & kFoldedAfter) |
                                                 (type & kTypeMask)));
        return true;
      }
      if (NameOf(*it) > name) break;
    }
    const auto pos = it - entries.begin();
    uint32_t at;
    if (!Store(name, type, &at)) return false;
    entries.insert(entries.begin() + pos, at);
    return true;
  }
  void Remove(std::string_view name) {
    std::string key = LowerAscii(name);
    for (auto it = FirstFolded(key); it != entries.end() && FoldedOf(*it) == key; ++it) {
      if (NameOf(*it) == name) {
        SetFlags(*it, Flags(*it) | kGone);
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
  l.Clear();
  bool room = true;
  while (struct dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() <= 255 && !l.Append(name, e->d_type)) {
      room = false;
      break;
    }
  }
  closedir(d);
  if (!room) return false;
  std::sort(l.entries.begin(), l.entries.end(),
            [&](uint32_t a, uint32_t b) { return l.Before(a, b); });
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
    if (l->Gone(*e)) continue;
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
    if (!l->Gone(*it) && DosPatternMatch(pattern, name))
      out->push_back({std::string(name), l->Type(*it)});
  }
  return true;
}

void NoteCreated(const std::string& hostPath, unsigned char type) {
  std::string_view name;
  Listing* l = Changed(hostPath, &name);
  if (l != nullptr && !l->Add(name, type))
    g_listings.erase(g_listings.begin() + (l - g_listings.data()));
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
