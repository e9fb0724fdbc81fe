/*
 * Decodes message records by table: k194 and k222 place the fields, LayoutOf picks one of them,
 * and GetLE and GetText read through it. DecodeDirmesHead decides whether a record is a message,
 * and DecodeDirmesRecord asks it before copying any text, so both pass over the same records. The
 * caller must supply a full record, as no length is checked.
 */
#include "feed/dirmes_record.h"

#include <cstring>

namespace {

struct Field {
  size_t offset;
  size_t width;
};

struct Layout {
  size_t size;
  Field number;  // width 4 or 8
  Field via, from, to, title;
};

constexpr Layout k194 = {kDirmesRecordSize, {2, 4},   {21, 41},
                         {62, 7},           {69, 20}, {89, 105}};
constexpr Layout k222 = {
    kDirmesRecordSize64, {2, 8}, {33, 41}, {74, 7}, {81, 7}, {101, 61}};

// Every field lies inside its record.
constexpr bool FieldsFit(const Layout& l) {
  for (Field f : {l.number, l.via, l.from, l.to, l.title}) {
    if (f.offset + f.width > l.size) return false;
  }
  // The number must start after the type and status bytes, which are read at 0 and 1 in both
  // layouts.
  return l.number.offset >= kDirmesStatusOffset + 1;
}
static_assert(FieldsFit(k194) && k194.title.offset + k194.title.width == 194);
static_assert(FieldsFit(k222) && k222.title.offset + k222.title.width == 162);
static_assert(kMaxDirmesRecordSize >= kDirmesRecordSize);

const Layout& LayoutOf(DirmesLayout layout) {
  return layout == DirmesLayout::k222 ? k222 : k194;
}

int64_t GetLE(const uint8_t* p, size_t width) {
  if (width == 4) {  // the number of the 194-byte layout, read for every record
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  }
  uint64_t v = 0;
  // Goes from the highest byte down, so that the first byte ends lowest: 2C 01 and six zero bytes
  // give 0x012C = 300.
  for (size_t i = width; i-- > 0;) v = (v << 8) | p[i];
  // Extends the sign of a narrower number; width 8 is kept out because a shift by 64 bits is
  // undefined.
  if (width < 8 && (v >> (8 * width - 1)) != 0) v |= ~uint64_t(0) << (8 * width);
  return static_cast<int64_t>(v);
}

std::string GetText(const uint8_t* record, Field f) {
  const char* p = reinterpret_cast<const char*>(record + f.offset);
  // The search stops at the field's width: a via of 41 characters without a NUL comes back whole
  // and does not run on into from.
  const void* nul = std::memchr(p, '\0', f.width);
  return std::string(p, nul != nullptr ? static_cast<const char*>(nul) - p : f.width);
}

bool IsMessageType(char type) {
  return type == 'A' || type == 'B' || type == 'P' || type == 'T';
}

}  // namespace

size_t DirmesRecordSize(DirmesLayout layout) { return LayoutOf(layout).size; }

std::optional<DirmesHead> DecodeDirmesHead(const uint8_t* bytes, DirmesLayout layout) {
  const Layout& l = LayoutOf(layout);
  DirmesHead h;
  h.type = static_cast<char>(bytes[0]);
  if (!IsMessageType(h.type)) return std::nullopt;
  int64_t number = GetLE(bytes + l.number.offset, l.number.width);
  // Only an 8-byte number can fail this: 2147483648 is refused, not wrapped to a negative number.
  if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
  h.number = static_cast<int32_t>(number);
  h.status = static_cast<char>(bytes[kDirmesStatusOffset]);
  return h;
}

std::optional<DirmesRecord> DecodeDirmesRecord(const uint8_t* bytes,
                                               DirmesLayout layout) {
  const std::optional<DirmesHead> head = DecodeDirmesHead(bytes, layout);
  if (!head) return std::nullopt;
  const Layout& l = LayoutOf(layout);
  DirmesRecord r;
  r.type = head->type;
  r.status = head->status;
  r.number = head->number;
  r.via = GetText(bytes, l.via);
  r.from = GetText(bytes, l.from);
  r.to = GetText(bytes, l.to);
  r.title = GetText(bytes, l.title);
  return r;
}
