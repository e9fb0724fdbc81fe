#include "common/dir_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/ascii_case.h"
#include "common/directory_reader.h"
#include "common/dos_path.h"
#include "common/file_names.h"
#include "common/folded_name.h"

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// One directory. Each name is kept once, in blocks of text that never move:
// a length byte, a byte of its dirent type and flags, and the name. A table
// of the 4-byte places of these records, hashed by the name without regard
// to case, finds a name; a directory of many thousand files thus costs a
// few bytes per file beyond its names, and growing the listing never holds
// two copies of the names. Nothing needs sorting. A directory read whole
// gets a table of the size its names need, filled once they are all in.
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
  // The directory path of the last lookup ("" or ending in "/"), to which
  // our own changes are booked while |bound|: no other listing was looked
  // up under it since.
  std::string path;
  bool bound = false;
  // A change of our own since the times were taken: the next lookup takes
  // them anew instead of comparing them.
  bool pending = false;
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
  // A table of |size| slots (a power of two) with every record entered.
  void Rehash(size_t size) {
    slots.assign(size, kNoPlace);
    ForEach([&](uint32_t place) { Insert(place); });
  }
  // The table for the records stored: at most 3/4 full.
  void Size() {
    size_t size = 64;
    while (size * 3 < count * 4) size *= 2;
    Rehash(size);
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
  // Keeps the table at most 3/4 full, growing it fourfold.
  void MakeRoom() {
    if ((count + 1) * 4 <= slots.size() * 3) return;
    Rehash(4 * slots.size());
  }

  // Stores a record for |name| (1 to 255 bytes), not yet in the table; the
  // place of the record, or kNoPlace when the listing has no room left.
  uint32_t Store(std::string_view name, unsigned char type) {
    size_t size = 2 + name.size();
    if (blocks.empty() || used + size > BlockSize(blocks.size() - 1)) {
      if (blocks.size() == kMaxBlocks) return kNoPlace;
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
    ++count;
    return place;
  }
  // Stores a record for |name| and enters it in the table; false when the
  // listing has no room left for it.
  bool Append(std::string_view name, unsigned char type) {
    MakeRoom();
    uint32_t place = Store(name, type);
    if (place == kNoPlace) return false;
    Insert(place);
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
// Bypassed directories whose names are looked up by their spellings first.
std::vector<std::pair<dev_t, ino_t>> g_bySpelling;
// The last match that a read of one of them found (RememberSpelling).
struct Remembered {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
  struct timespec ctime = {};
  std::string name;
  std::string found;
};
Remembered g_remembered;
std::vector<std::string> g_bypassedPaths;  // as registered, "" or ending in "/"
// Directory paths found to have no listing since the last one was made.
std::vector<std::string> g_unlistedPaths;
bool g_trace = false;

const char* DirArg(const std::string& hostDir) {
  return hostDir.empty() ? "." : hostDir.c_str();
}

// |hostDir| in the one form under which changes are booked: "" for the
// current directory, else ending in "/".
std::string DirKey(const std::string& hostDir) {
  if (hostDir.empty() || hostDir == "." || hostDir == "./") return std::string();
  return hostDir.back() == '/' ? hostDir : hostDir + '/';
}

// A look at a few names of a bypassed directory (BeginNamesLook): for each
// name asked, the spellings on disk of the entries equal to it without
// regard to case, found by one read of the directory.
struct NamesLook {
  int number = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string key;  // the directory path as DirKey gives it
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> spellings;  // one list per name
  std::vector<int> slots;                           // index into names, or -1
  bool lengths[256] = {};                           // the lengths of the names

  // The index of the name equal to |name| without regard to case, or -1.
  int IndexOf(std::string_view name) const {
    if (name.empty() || name.size() > 255 || !lengths[name.size()]) return -1;
    const size_t mask = slots.size() - 1;
    for (size_t i = FoldedHash(name) & mask; slots[i] >= 0; i = (i + 1) & mask) {
      if (EqualFolded(names[size_t(slots[i])], name)) return slots[i];
    }
    return -1;
  }
  void Enter(const std::vector<std::string>& asked) {
    size_t size = 16;
    while (size < 2 * asked.size()) size *= 2;
    slots.assign(size, -1);
    names.reserve(asked.size());
    const size_t mask = size - 1;
    for (const std::string& name : asked) {
      if (name.empty() || name.size() > 255) continue;
      size_t i = FoldedHash(name) & mask;
      while (slots[i] >= 0 && !EqualFolded(names[size_t(slots[i])], name)) i = (i + 1) & mask;
      if (slots[i] >= 0) continue;  // asked twice
      slots[i] = int(names.size());
      names.push_back(name);
      lengths[name.size()] = true;
    }
    spellings.resize(names.size());
  }
  void Add(std::string_view name) {
    int i = IndexOf(name);
    if (i < 0) return;
    std::vector<std::string>& s = spellings[size_t(i)];
    if (std::find(s.begin(), s.end(), name) == s.end()) s.emplace_back(name);
  }
  void Remove(std::string_view name) {
    int i = IndexOf(name);
    if (i < 0) return;
    std::vector<std::string>& s = spellings[size_t(i)];
    s.erase(std::remove(s.begin(), s.end(), name), s.end());
  }
};

std::vector<NamesLook> g_looks;
int g_lastLook = 0;

NamesLook* LookOf(const struct stat& st) {
  for (NamesLook& k : g_looks) {
    if (k.dev == st.st_dev && k.ino == st.st_ino) return &k;
  }
  return nullptr;
}

// Books a change of our own to |hostPath| to the looks at its directory.
void BookToLooks(const std::string& hostPath, bool created) {
  size_t slash = hostPath.find_last_of('/');
  std::string dir =
      slash == std::string::npos ? std::string() : hostPath.substr(0, slash + 1);
  std::string_view name =
      std::string_view(hostPath).substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string key = DirKey(dir);
  bool statusTaken = false;
  struct stat st;
  for (NamesLook& k : g_looks) {
    if (k.IndexOf(name) < 0) continue;
    // The same directory may be named by another path: its number tells.
    if (k.key != key) {
      if (!statusTaken) statusTaken = stat(DirArg(dir), &st) == 0;
      if (!statusTaken || st.st_dev != k.dev || st.st_ino != k.ino) continue;
    }
    if (created) {
      k.Add(name);
    } else {
      k.Remove(name);
    }
  }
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

void Drop(Listing* l) { g_listings.erase(g_listings.begin() + (l - g_listings.data())); }

// Books our changes under |key| to |l| from now on, and to no other listing.
void Bind(Listing* l, const std::string& key) {
  if (l->bound && l->path == key) return;
  for (Listing& other : g_listings) {
    if (other.bound && other.path == key) other.bound = false;
  }
  l->path = key;
  l->bound = true;
}

// Reads the whole directory into |l|; false when it cannot be read.
bool ReadInto(const std::string& hostDir, const struct stat& st, Listing& l) {
  DirectoryReader dir(hostDir, size_t(st.st_size));
  if (dir.failed()) return false;
  if (g_trace) std::fprintf(stderr, "kovran: listing %s\n", DirArg(hostDir));
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  l.ctime = st.st_ctim;
  l.pending = false;
  l.Clear();
  std::string_view name;
  unsigned char type;
  while (dir.Next(&name, &type)) {
    if (!name.empty() && name.size() <= 255 && l.Store(name, type) == Listing::kNoPlace)
      return false;
  }
  if (dir.failed()) return false;
  l.Size();
  return true;
}

// The listing of |hostDir| as the directory is now, or nullptr. |known| is a
// status of the directory just taken, or null.
Listing* Current(const std::string& hostDir, const struct stat* known) {
  struct stat st;
  if (known == nullptr) {
    if (stat(DirArg(hostDir), &st) != 0) return nullptr;
    known = &st;
  }
  if (!S_ISDIR(known->st_mode) || Bypassed(*known)) return nullptr;
  const std::string key = DirKey(hostDir);
  Listing* l = Find(*known);
  // Our changes were booked under this path; asked under another, the
  // directory may be a new one that took the number of a removed one, and
  // its times must tell.
  if (l != nullptr && l->pending && l->bound && l->path == key) {
    l->mtime = known->st_mtim;
    l->ctime = known->st_ctim;
    l->pending = false;
  }
  if (l != nullptr && SameTime(l->mtime, known->st_mtim) &&
      SameTime(l->ctime, known->st_ctim)) {
    Bind(l, key);
    return l;
  }
  if (l == nullptr) {
    g_listings.emplace_back();
    l = &g_listings.back();
  }
  if (ReadInto(hostDir, *known, *l)) {
    g_unlistedPaths.clear();
    l->bound = false;
    Bind(l, key);
    return l;
  }
  Drop(l);
  return nullptr;
}

// After a change of our own to |hostPath|: the listing of its directory if
// one is kept, marked pending, so that only a change by someone else lists
// it again; the last component in |name|. A directory path under which no
// listing was looked up costs one status call to find its listing, once.
Listing* Changed(const std::string& hostPath, std::string_view* name) {
  size_t slash = hostPath.find_last_of('/');
  std::string dir =
      slash == std::string::npos ? std::string() : hostPath.substr(0, slash + 1);
  *name = std::string_view(hostPath).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name->empty() || g_listings.empty()) return nullptr;
  const std::string key = DirKey(dir);
  for (Listing& l : g_listings) {
    if (l.bound && l.path == key) {
      l.pending = true;
      return &l;
    }
  }
  auto known = [&](const std::vector<std::string>& paths) {
    return std::find(paths.begin(), paths.end(), key) != paths.end();
  };
  if (known(g_bypassedPaths) || known(g_unlistedPaths)) return nullptr;
  struct stat st;
  if (stat(DirArg(dir), &st) != 0) return nullptr;
  Listing* l = Find(st);
  if (l == nullptr) {
    g_unlistedPaths.push_back(key);
    return nullptr;
  }
  l->mtime = st.st_mtim;
  l->ctime = st.st_ctim;
  l->pending = false;
  Bind(l, key);
  return l;
}

}  // namespace

Listed LookUpListed(const std::string& hostDir, std::string_view name,
                    std::string* onDisk, const struct stat* dirStatus) {
  if (IsLockName(name)) return Listed::kUnlisted;
  struct stat st;
  if (!g_looks.empty()) {
    if (dirStatus == nullptr) {
      if (stat(DirArg(hostDir), &st) != 0) return Listed::kUnlisted;
      dirStatus = &st;
    }
    NamesLook* k = LookOf(*dirStatus);
    if (k != nullptr && k->IndexOf(name) >= 0)
      return NamesLookSpelling(k->number, name, onDisk) ? Listed::kFound : Listed::kMissing;
  }
  if (!g_bySpelling.empty()) {
    if (dirStatus == nullptr) {
      if (stat(DirArg(hostDir), &st) != 0) return Listed::kUnlisted;
      dirStatus = &st;
    }
    if (std::find(g_bySpelling.begin(), g_bySpelling.end(),
                  std::make_pair(dirStatus->st_dev, dirStatus->st_ino)) != g_bySpelling.end())
      return Listed::kSpellings;
  }
  Listing* l = Current(hostDir, dirStatus);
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
                std::vector<ListedEntry>* out, const struct stat* dirStatus) {
  Listing* l = Current(hostDir, dirStatus);
  if (l == nullptr) return false;
  // Only names that begin with the pattern's plain characters can match;
  // their first character, folded once, rules out most names at one compare.
  std::string_view prefix = pattern.substr(0, pattern.find_first_of("*?."));
  const char first = prefix.empty() ? 0 : AsciiLower(prefix[0]);
  l->ForEach([&](uint32_t e) {
    std::string_view name = l->NameOf(e);
    if (!prefix.empty() && (AsciiLower(name[0]) != first || name.size() < prefix.size() ||
                            !EqualFolded(name.substr(0, prefix.size()), prefix)))
      return;
    if (!l->Gone(e) && DosPatternMatch(pattern, name))
      out->push_back({std::string(name), l->Type(e)});
  });
  return true;
}

void NoteCreated(const std::string& hostPath, unsigned char type) {
  g_remembered.valid = false;
  if (!g_looks.empty()) BookToLooks(hostPath, true);
  std::string_view name;
  Listing* l = Changed(hostPath, &name);
  if (l != nullptr && !l->Add(name, type)) Drop(l);
}

void NoteRemoved(const std::string& hostPath) {
  g_remembered.valid = false;
  if (!g_looks.empty()) BookToLooks(hostPath, false);
  std::string_view name;
  if (Listing* l = Changed(hostPath, &name)) l->Remove(name);
}

void SettleListings() {
  for (size_t i = 0; i < g_listings.size();) {
    Listing& l = g_listings[i];
    struct stat st;
    if (!l.pending) {
      ++i;
    } else if (l.bound && stat(DirArg(l.path), &st) == 0 && st.st_dev == l.dev &&
               st.st_ino == l.ino) {
      l.mtime = st.st_mtim;
      l.ctime = st.st_ctim;
      l.pending = false;
      ++i;
    } else {
      Drop(&l);  // no longer where our changes were booked: read it anew
    }
  }
}

void NoteType(const std::string& hostPath, unsigned char type) {
  size_t slash = hostPath.find_last_of('/');
  const std::string key =
      DirKey(slash == std::string::npos ? std::string() : hostPath.substr(0, slash + 1));
  std::string_view name =
      std::string_view(hostPath).substr(slash == std::string::npos ? 0 : slash + 1);
  for (Listing& l : g_listings) {
    if (!l.bound || l.path != key) continue;
    l.ForEachFolded(name, [&](uint32_t e) {
      if (l.NameOf(e) != name) return false;
      if (l.Type(e) == DT_UNKNOWN)
        l.SetFlags(e, (l.Flags(e) & ~Listing::kTypeMask) | type);
      return true;
    });
    return;
  }
}

void RefreshListing(const std::string& hostDir) {
  struct stat st;
  if (g_listings.empty() || stat(DirArg(hostDir), &st) != 0 || Find(st) == nullptr) return;
  Current(hostDir, &st);
}

void BypassListing(const std::string& hostDir, const struct stat* dirStatus,
                   bool spellingsFirst) {
  struct stat st;
  if (dirStatus == nullptr) {
    if (stat(DirArg(hostDir), &st) != 0) return;
    dirStatus = &st;
  }
  if (!Bypassed(*dirStatus))
    g_bypassed.emplace_back(dirStatus->st_dev, dirStatus->st_ino);
  const auto id = std::make_pair(dirStatus->st_dev, dirStatus->st_ino);
  if (spellingsFirst &&
      std::find(g_bySpelling.begin(), g_bySpelling.end(), id) == g_bySpelling.end())
    g_bySpelling.push_back(id);
  const std::string key = DirKey(hostDir);
  if (std::find(g_bypassedPaths.begin(), g_bypassedPaths.end(), key) ==
      g_bypassedPaths.end())
    g_bypassedPaths.push_back(key);
  if (Listing* l = Find(*dirStatus)) Drop(l);
}

void TraceListings(bool on) { g_trace = on; }

void ForgetListings() {
  g_listings.clear();
  g_bypassed.clear();
  g_bySpelling.clear();
  g_remembered = Remembered();
  g_bypassedPaths.clear();
  g_unlistedPaths.clear();
  g_looks.clear();
}

int BeginNamesLook(const std::string& hostDir, const struct stat& dirStatus,
                   const std::vector<std::string>& names) {
  NamesLook k;
  k.Enter(names);
  DirectoryReader dir(hostDir, size_t(dirStatus.st_size));
  if (dir.failed()) return 0;
  if (g_trace) std::fprintf(stderr, "kovran: listing %s\n", DirArg(hostDir));
  std::string_view name;
  unsigned char type;
  while (dir.Next(&name, &type)) k.Add(name);
  if (dir.failed()) return 0;
  k.number = ++g_lastLook;
  k.dev = dirStatus.st_dev;
  k.ino = dirStatus.st_ino;
  k.key = DirKey(hostDir);
  g_looks.push_back(std::move(k));
  return g_looks.back().number;
}

void EndNamesLook(int look) {
  g_looks.erase(std::remove_if(g_looks.begin(), g_looks.end(),
                               [&](const NamesLook& k) { return k.number == look; }),
                g_looks.end());
}

bool NamesLookSpelling(int look, std::string_view name, std::string* onDisk) {
  for (const NamesLook& k : g_looks) {
    if (k.number != look) continue;
    int i = k.IndexOf(name);
    if (i < 0) return false;
    const std::vector<std::string>& s = k.spellings[size_t(i)];
    const std::string* first = nullptr;
    for (const std::string& spelling : s) {
      if (spelling == name) {
        *onDisk = spelling;
        return true;
      }
      if (first == nullptr || spelling < *first) first = &spelling;
    }
    if (first == nullptr) return false;
    *onDisk = *first;
    return true;
  }
  return false;
}

std::vector<std::string> NamesLookSpellings(int look, std::string_view name) {
  for (const NamesLook& k : g_looks) {
    if (k.number != look) continue;
    int i = k.IndexOf(name);
    if (i >= 0) return k.spellings[size_t(i)];
  }
  return {};
}

void RememberSpelling(const struct stat& dirStatus, std::string_view name,
                      const std::string& found) {
  g_remembered = {true,         dirStatus.st_dev,   dirStatus.st_ino, dirStatus.st_mtim,
                  dirStatus.st_ctim, std::string(name), found};
}

bool RememberedSpelling(const struct stat& dirStatus, std::string_view name,
                        std::string* found) {
  const Remembered& r = g_remembered;
  if (!r.valid || r.dev != dirStatus.st_dev || r.ino != dirStatus.st_ino ||
      !SameTime(r.mtime, dirStatus.st_mtim) || !SameTime(r.ctime, dirStatus.st_ctim) ||
      r.name != name)
    return false;
  *found = r.found;
  return true;
}
