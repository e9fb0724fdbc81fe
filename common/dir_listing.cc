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

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The hash of |name| with its letters in lower case.
uint32_t FoldedHash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(AsciiLower(c))) * 16777619u;
  return h;
}

// One directory. Each name is kept once, in blocks of text that never move:
// a length byte, a byte of its dirent type and flags, and the name. A table
// of the 4-byte places of these records, hashed by the name without regard
// to case, finds a name; a directory of many thousand files thus costs a
// few bytes per file beyond its names, and growing the listing never holds
// two copies of the names. Nothing needs sorting.
struct Listing {
  // A place is a block number above kOffsetBits and an offset below. Blocks
  // grow from 1 KB to 16 KB, so that a small directory costs little; a
  // record of length 0 ends a block that is not full.
  static constexpr uint32_t kOffsetBits = 14;
  static constexpr uint32_t kMaxBlocks = 1u << (32 - kOffsetBits);
  static constexpr uint32_t kNoPlace = ~0u;
  static size_t BlockSize(size_t block) {
    return size_t{1024} << std::min<size_t>(block, 4);
  }
  static constexpr unsigned char kTypeMask = 0x0F;
  static constexpr unsigned char kGone =
      0x10;  // removed by the layer; kept for a revival

  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
  struct timespec ctime = {};
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t used = 0;              // bytes used in the last block
  size_t count = 0;             // records
  std::vector<uint32_t> slots;  // places, or kNoPlace; a power of two long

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

  void Clear() {
    blocks.clear();
    used = 0;
    count = 0;
    slots.assign(64, kNoPlace);
  }

  // Calls |visit| with the place of every record whose name is |name| without
  // regard to case, until it returns true.
  template <typename Visit>
  void ForEachFolded(std::string_view name, Visit visit) const {
    const size_t mask = slots.size() - 1;
    for (size_t i = FoldedHash(name) & mask; slots[i] != kNoPlace; i = (i + 1) & mask) {
      if (EqualFolded(NameOf(slots[i]), name) && visit(slots[i])) return;
    }
  }
  void Insert(uint32_t place) {
    const size_t mask = slots.size() - 1;
    size_t i = FoldedHash(NameOf(place)) & mask;
    while (slots[i] != kNoPlace) i = (i + 1) & mask;
    slots[i] = place;
  }
  // Keeps the table at most 3/4 full.
  void MakeRoom() {
    if ((count + 1) * 4 <= slots.size() * 3) return;
    std::vector<uint32_t> old(slots.size() * 2, kNoPlace);
    old.swap(slots);
    for (uint32_t place : old) {
      if (place != kNoPlace) Insert(place);
    }
  }

  // Stores a record for |name| (1 to 255 bytes) and enters it in the table;
  // false when the listing has no room left for it.
  bool Append(std::string_view name, unsigned char type) {
    size_t size = 2 + name.size();
    if (blocks.empty() || used + size > BlockSize(blocks.size() - 1)) {
      if (blocks.size() == kMaxBlocks) return false;
      if (!blocks.empty() && used < BlockSize(blocks.size() - 1)) blocks.back()[used] = 0;
      blocks.emplace_back(new char[BlockSize(blocks.size())]);
      used = 0;
    }
    auto place = static_cast<uint32_t>(((blocks.size() - 1) << kOffsetBits) | used);
    char* r = blocks.back().get() + used;
    r[0] = static_cast<char>(name.size());
    r[1] = static_cast<char>(type & kTypeMask);
    std::memcpy(r + 2, name.data(), name.size());
    used += size;
    MakeRoom();
    Insert(place);
    ++count;
    return true;
  }
  // Calls |visit| with the place of every record.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (size_t b = 0; b < blocks.size(); ++b) {
      size_t end = b + 1 == blocks.size() ? used : BlockSize(b);
      for (size_t at = 0; at < end;) {
        auto len = static_cast<unsigned char>(blocks[b][at]);
        if (len == 0) break;
        visit(static_cast<uint32_t>((b << kOffsetBits) | at));
        at += 2 + len;
      }
    }
  }

  // False when the listing could not take the name: it must then be dropped.
  bool Add(std::string_view name, unsigned char type) {
    if (name.empty() || name.size() > 255) return true;
    uint32_t same = kNoPlace;
    ForEachFolded(name, [&](uint32_t e) {
      if (NameOf(e) != name) return false;
      same = e;
      return true;
    });
    if (same == kNoPlace) return Append(name, type);
    SetFlags(same, type & kTypeMask);
    return true;
  }
  void Remove(std::string_view name) {
    ForEachFolded(name, [&](uint32_t e) {
      if (NameOf(e) != name) return false;
      SetFlags(e, Flags(e) | kGone);
      return true;
    });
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
    if (!name.empty() && name.size() <= 255 && !l.Append(name, e->d_type)) {
      room = false;
      break;
    }
  }
  closedir(d);
  return room;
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
  std::string_view first;
  bool exact = false;
  l->ForEachFolded(name, [&](uint32_t e) {
    if (l->Gone(e)) return false;
    std::string_view n = l->NameOf(e);
    if (n == name) return exact = true;
    if (first.empty() || n < first) first = n;
    return false;
  });
  if (exact) first = name;
  if (first.empty()) return Listed::kMissing;
  *onDisk = std::string(first);
  return Listed::kFound;
}

bool FindListed(const std::string& hostDir, std::string_view pattern,
                std::vector<ListedEntry>* out) {
  Listing* l = Current(hostDir);
  if (l == nullptr) return false;
  // Only names that begin with the pattern's plain characters can match.
  std::string_view prefix = pattern.substr(0, pattern.find_first_of("*?."));
  l->ForEach([&](uint32_t e) {
    std::string_view name = l->NameOf(e);
    if (name.size() < prefix.size() ||
        !EqualFolded(name.substr(0, prefix.size()), prefix))
      return;
    if (!l->Gone(e) && DosPatternMatch(pattern, name))
      out->push_back({std::string(name), l->Type(e)});
  });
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
