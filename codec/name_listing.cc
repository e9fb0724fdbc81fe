#include "codec/name_listing.h"

#include "common/dos_file.h"
#include "common/file_names.h"
#include "common/folded_name.h"

NameListing::NameListing(std::string_view dir, std::string_view pattern) : dir_(dir) {
  // The order of the names is asked for only among names equal without
  // regard to case, so they need no sorting.
  auto found = DosFindFilesInAnyOrder(dir, pattern);
  if (!found) return;
  listed_ = true;
  names_ = std::move(*found);
  size_t size = 16;
  while (size < 2 * names_.size()) size *= 2;
  slots_.assign(size, 0);
  hashes_.resize(names_.size());
  alone_.assign(names_.size(), true);
  const size_t mask = size - 1;
  for (size_t i = 0; i < names_.size(); ++i) {
    const uint32_t hash = hashes_[i] = FoldedHash(names_[i]);
    size_t at = hash & mask;
    // Every name of this hash put in before lies on the way to the free
    // slot (slots are never freed): other spellings of the name are met here.
    for (; slots_[at] != 0; at = (at + 1) & mask) {
      const uint32_t j = slots_[at] - 1;
      if (hashes_[j] == hash && EqualFolded(names_[j], names_[i])) alone_[i] = alone_[j] = false;
    }
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
}

const DosDirectory& NameListing::Handle() const {
  if (!handle_) handle_ = std::make_unique<DosDirectory>(dir_);
  return *handle_;
}

const std::string* NameListing::Find(std::string_view name) const {
  // Exact case wins, else the first in byte order of the names equal
  // without regard to case.
  const size_t mask = slots_.size() - 1;
  const uint32_t hash = FoldedHash(name);
  const std::string* first = nullptr;
  for (size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
    const uint32_t i = slots_[at] - 1;
    if (hashes_[i] != hash) continue;
    const std::string& n = names_[i];
    // The one spelling of its name: it is the answer, with no more slots
    // to look at.
    if (alone_[i]) {
      if (EqualFolded(n, name)) return &n;
      continue;
    }
    if (n == name) return &n;
    if (!EqualFolded(n, name)) continue;
    if (first == nullptr || n < *first) first = &n;
  }
  return first;
}

std::string NameListing::Path(std::string_view name) const {
  if (!listed_) return dir_ + std::string(name);
  const std::string* n = Find(name);
  return n == nullptr ? std::string() : dir_ + *n;
}

bool NameListing::Has(std::string_view name) const {
  if (!listed_) return DosExists(dir_ + std::string(name));
  return Find(name) != nullptr;
}

std::unique_ptr<DosFile> NameListing::Open(std::string_view name, OpenMode mode,
                                           FileKind kind) const {
  if (!listed_) return DosFile::Open(dir_ + std::string(name), mode, kind);
  const std::string* n = Find(name);
  return n == nullptr ? nullptr : Handle().Open(*n, mode, kind);
}

bool NameListing::Delete(std::string_view name) const {
  if (!listed_) return DosDelete(dir_ + std::string(name));
  const std::string* n = Find(name);
  return n != nullptr && Handle().Delete(*n);
}

const std::string& PartNameTable::Name(int part, int partCount) {
  std::string& name =
      partCount <= 1 ? single_ : parts_[static_cast<unsigned>(part) & 0xFF];
  if (name.empty()) name = PartName(stem_, part, partCount);
  return name;
}
