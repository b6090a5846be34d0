/*
 * Implements a string of UTF-8 bytes that keeps its contents in an inline buffer and moves them to
 * a tracked heap block once a size exceeds capacity_. Most size changes go through SetByteLength,
 * which grows storage through GrowCapacity and writes the terminator, so size_ counts the bytes
 * plus that zero. Character positions are found by stepping NextChar from lead bytes, and
 * GetLength caches its count until a change clears lengthValid_. Conversions from UTF-16 and
 * UTF-32 first size the result exactly and then encode into it through the codec helpers.
 */
#include "foundation/misc/utf8_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "foundation/data/tracked_allocator.h"
#include "foundation/misc/utf8_codec.h"

namespace Dorn::Misc {

namespace {

// Heap blocks are rounded up to a multiple of this: a request for 33 bytes allocates 64.
constexpr uint32_t kGrowthStep = 32;

template <typename Unit>
size_t ZeroTerminatedLength(const Unit* text) {
  // A null pointer counts as an empty text.
  return text == nullptr ? 0 : std::char_traits<Unit>::length(text);
}

}  // namespace

// Starts in the inline buffer holding just the terminator.
Utf8String::Utf8String() : data_(buffer_) { buffer_[0] = 0; }

Utf8String::Utf8String(const Utf8String& other) : Utf8String() { *this = other; }

// Swapping with a freshly made empty string leaves other empty and still usable.
Utf8String::Utf8String(Utf8String&& other) noexcept : Utf8String() { Swap(other); }

Utf8String::Utf8String(const char* text, int byteCount) : Utf8String() {
  // A negative byteCount means the text is zero-terminated, and strlen measures it; a null text
  // leaves the string empty.
  if (text != nullptr)
    AssignBytes(text, static_cast<uint32_t>(byteCount < 0 ? std::strlen(text) : byteCount));
}

Utf8String::Utf8String(char byte) : Utf8String(&byte, 1) {}

Utf8String::Utf8String(const std::string& text) : Utf8String() {
  AssignBytes(text.data(), static_cast<uint32_t>(text.size()));
}

Utf8String::Utf8String(const wchar_t* text) : Utf8String() { FromWide(text); }
Utf8String::Utf8String(const std::wstring& text) : Utf8String() { FromWide(text); }
Utf8String::Utf8String(const char16_t* text) : Utf8String() { FromWide(text); }
Utf8String::Utf8String(const std::u16string& text) : Utf8String() { FromWide(text); }
// A null pointer is read as an empty text.
Utf8String::Utf8String(const char32_t* text)
    : Utf8String(std::u32string(text == nullptr ? U"" : text)) {}

Utf8String::Utf8String(const std::u32string& text) : Utf8String() {
  // Two passes: the first sums the encoded sizes so storage grows only once, the second encodes in
  // place. Both stop at the first zero, so they agree on the size.
  uint64_t bytes = 0;
  for (char32_t v : text) {
    if (v == 0) break;
    bytes += Utf8::EncodeUtf8(v, nullptr);
  }
  SetByteLength(bytes);
  char* out = data_;
  for (char32_t v : text) {
    if (v == 0) break;
    out += Utf8::EncodeUtf8(v, out);
  }
}

Utf8String::~Utf8String() {
  // Only heap blocks are freed, with the capacity and category they were allocated with.
  if (!inline_) Data::TrackedFree(data_, capacity_, kAllocCategory);
}

Utf8String Utf8String::Formatted(const char* format, ...) {
  Utf8String result;
  va_list args;
  va_start(args, format);
  result.FormatV(format, args);
  va_end(args);
  return result;
}

Utf8String& Utf8String::operator=(const Utf8String& other) {
  if (this == &other) return *this;
  AssignBytes(other.data_, other.GetByteLength());
  // The cached character count is copied too, which saves a rescan.
  length_ = other.length_;
  lengthValid_ = other.lengthValid_;
  return *this;
}

Utf8String& Utf8String::operator=(Utf8String&& other) noexcept {
  Swap(other);
  return *this;
}

Utf8String& Utf8String::operator=(const char* text) {
  AssignBytes(text == nullptr ? "" : text, text == nullptr ? 0 : std::strlen(text));
  return *this;
}

int Utf8String::GetLength() const {
  // Counts characters by stepping NextChar over the bytes, then caches the count until a change
  // clears lengthValid_.
  if (!lengthValid_) {
    int32_t count = 0;
    for (uint32_t offset = 0; offset < GetByteLength(); offset = NextChar(offset)) ++count;
    length_ = count;
    lengthValid_ = true;
  }
  return length_;
}

int Utf8String::Compare(const Utf8String& other) const {
  // size_ counts the terminator, so for a prefix the zero meets a real byte. For example, "ab"
  // against "abc" returns 0 - 'c' = -99.
  const uint32_t n = std::min(size_, other.size_);
  for (uint32_t i = 0; i < n; ++i) {
    // Bytes compare as signed, so any byte of 0x80 or more sorts below ASCII: the lead 0xC3 of 'é'
    // gives -61 against 97 for 'a'.
    const int a = static_cast<int8_t>(data_[i]);
    const int b = static_cast<int8_t>(other.data_[i]);
    if (a != b) return a - b;
    // An embedded zero ends the comparison as equal.
    if (a == 0) break;
  }
  return 0;
}

int Utf8String::Compare(const char* other) const {
  return Compare(Utf8String(other == nullptr ? "" : other));
}

bool operator==(const Utf8String& a, const Utf8String& b) {
  // Requires the same size and identical bytes, terminator included, so unlike Compare it also
  // compares the bytes after an embedded zero.
  return a.size_ == b.size_ && std::memcmp(a.data_, b.data_, a.size_) == 0;
}

uint32_t Utf8String::NextChar(uint32_t offset) const {
  // Clamped so that a lead byte promising more bytes than remain cannot step past the end.
  return std::min(offset + Utf8::CharBytes(static_cast<uint8_t>(data_[offset])), GetByteLength());
}

uint32_t Utf8String::Advance(uint32_t offset, int characters) const {
  // A negative count means all the way to the end, which Substring and Erase turn into "the rest".
  if (characters < 0) return GetByteLength();
  for (int i = 0; i < characters && offset < GetByteLength(); ++i) offset = NextChar(offset);
  return offset;
}

bool Utf8String::Owns(const char* bytes) const {
  // std::less and std::greater_equal give a total order even for pointers into unrelated arrays,
  // which the built-in operators do not promise.
  return std::greater_equal<const char*>()(bytes, data_) &&
         std::less<const char*>()(bytes, data_ + capacity_);
}

int Utf8String::Find(const Utf8String& needle, int start) const {
  // An empty needle is reported at 0, whatever start is.
  if (needle.IsEmpty()) return 0;
  const uint32_t n = GetByteLength();
  const uint32_t m = needle.GetByteLength();
  int index = std::max(start, 0);
  // index counts characters, and bytes are compared only at character starts, so a match that
  // begins inside a multi-byte character is not reported.
  for (uint32_t offset = Advance(0, index); offset < n; offset = NextChar(offset), ++index) {
    if (n - offset >= m && std::memcmp(data_ + offset, needle.data_, m) == 0) return index;
  }
  return -1;
}

int Utf8String::ReverseFind(const Utf8String& needle, int start) const {
  const int length = GetLength();
  if (needle.IsEmpty()) return length;
  // A start past the length finds nothing; a negative start searches the whole string.
  if (start > length) return -1;
  const int last = start < 0 ? length : start;
  const uint32_t n = GetByteLength();
  const uint32_t m = needle.GetByteLength();
  int found = -1;
  int index = 0;
  // Scans forward up to and including last, keeps the latest match and returns its character
  // index.
  for (uint32_t offset = 0; offset < n && index <= last; offset = NextChar(offset), ++index) {
    if (n - offset >= m && std::memcmp(data_ + offset, needle.data_, m) == 0) found = index;
  }
  return found;
}

bool Utf8String::IsInSet(uint32_t offset, const Utf8String& set) const {
  // A character matches only a set character with the same byte length and bytes, so multi-byte
  // characters are compared whole.
  const uint32_t bytes = NextChar(offset) - offset;
  for (uint32_t s = 0; s < set.GetByteLength(); s = set.NextChar(s)) {
    if (set.NextChar(s) - s == bytes && std::memcmp(data_ + offset, set.data_ + s, bytes) == 0)
      return true;
  }
  return false;
}

// Index of the first (or last) character at or after (or before) start whose
// membership in set equals `wanted`. An empty set matches nothing, so a
// not-in-set search finds the start character itself.
int Utf8String::FindInSet(const Utf8String& set, int start, bool wanted, bool last) const {
  if (IsEmpty()) return -1;
  const int length = GetLength();
  int from = 0;
  int to = length - 1;
  if (last) {
    // In a backward search, a start out of range covers the whole string; in a forward search, a
    // negative start is clamped to 0.
    if (start >= 0 && start < length) to = start;
  } else {
    if (start >= length) return -1;
    from = std::max(start, 0);
  }
  int found = -1;
  int index = from;
  for (uint32_t offset = Advance(0, from); index <= to; offset = NextChar(offset), ++index) {
    if (IsInSet(offset, set) != wanted) continue;
    if (!last) return index;
    found = index;
  }
  return found;
}

int Utf8String::FindFirstOf(const Utf8String& set, int start) const {
  return FindInSet(set, start, true, false);
}
int Utf8String::FindFirstNotOf(const Utf8String& set, int start) const {
  return FindInSet(set, start, false, false);
}
int Utf8String::FindLastOf(const Utf8String& set, int start) const {
  return FindInSet(set, start, true, true);
}
int Utf8String::FindLastNotOf(const Utf8String& set, int start) const {
  return FindInSet(set, start, false, true);
}

Utf8String Utf8String::Substring(int start, int count) const {
  start = std::max(start, 0);
  // A negative count runs to the end through Advance. For "héllo", Substring(1, 2) takes bytes 1
  // up to 4, which is "él".
  if (count == 0 || start >= GetLength()) return Utf8String();
  const uint32_t begin = Advance(0, start);
  const uint32_t end = Advance(begin, count);
  return Utf8String(data_ + begin, static_cast<int>(end - begin));
}

void Utf8String::GrowCapacity(uint32_t bytes) {
  if (bytes <= capacity_) return;
  // The rounding is done in 64 bits, so a request near UINT32_MAX is caught before the cast.
  const uint64_t capacity = (uint64_t{bytes} + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
  if (capacity > UINT32_MAX) throw std::length_error("Utf8String too long");
  auto* block = static_cast<char*>(Data::TrackedAlloc(capacity, kAllocCategory));
  if (block == nullptr) throw std::bad_alloc();
  // Copies size_ bytes, the old text with its terminator.
  std::memcpy(block, data_, size_);
  if (!inline_) Data::TrackedFree(data_, capacity_, kAllocCategory);
  inline_ = false;
  data_ = block;
  capacity_ = static_cast<uint32_t>(capacity);
}

// Room for `bytes` plus the terminator, which is written; contents up to the
// old size are kept.
void Utf8String::SetByteLength(uint64_t bytes) {
  // size_ stores bytes + 1, which must still fit in 32 bits.
  if (bytes >= UINT32_MAX) throw std::length_error("Utf8String too long");
  GrowCapacity(static_cast<uint32_t>(bytes + 1));
  size_ = bytes + 1;
  data_[bytes] = 0;
  // Any size change makes the cached character count stale.
  lengthValid_ = false;
}

void Utf8String::Reserve(uint32_t bytes) {
  // The argument includes the terminator: Reserve(5) on an empty string makes size_ 5, with four
  // zero bytes before the terminator.
  const uint32_t size = std::max<uint32_t>(bytes, 1);
  const uint32_t oldSize = size_;
  SetByteLength(size - 1);
  // Zeroes everything from the old terminator onward, so the added bytes have a defined value.
  if (size > oldSize) std::memset(data_ + oldSize - 1, 0, size - oldSize);
}

void Utf8String::ReserveCapacity(uint32_t bytes) { GrowCapacity(bytes); }

void Utf8String::AssignBytes(const char* bytes, uint32_t count) {
  // The source lies inside our own block, so memmove is used because the two ranges may overlap.
  if (Owns(bytes)) {
    std::memmove(data_, bytes, count);  // a part of ourselves: already in place
    SetByteLength(count);
    return;
  }
  SetByteLength(0);  // nothing old worth copying when the storage grows
  SetByteLength(count);
  std::memcpy(data_, bytes, count);
}

Utf8String& Utf8String::Append(const Utf8String& text) {
  return Append(text.data_, text.GetByteLength());
}

Utf8String& Utf8String::Append(const char* text) {
  if (text != nullptr) Append(text, static_cast<uint32_t>(std::strlen(text)));
  return *this;
}

Utf8String& Utf8String::Append(const char* bytes, uint32_t count) {
  if (count == 0) return *this;
  const uint32_t oldLength = GetByteLength();
  // Our own bytes move when the storage grows.
  const bool own = Owns(bytes);
  const size_t ownOffset = own ? bytes - data_ : 0;
  SetByteLength(uint64_t{oldLength} + count);
  std::memmove(data_ + oldLength, own ? data_ + ownOffset : bytes, count);
  return *this;
}

Utf8String& Utf8String::Append(char byte) { return Append(&byte, 1); }

void Utf8String::Erase(int start, int count) {
  // Nothing happens for a negative start, a start past the end or a zero count; a negative count
  // erases to the end.
  if (start < 0 || start >= GetLength() || count == 0) return;
  const uint32_t begin = Advance(0, start);
  const uint32_t end = Advance(begin, count);
  // size_ - end includes the terminator, so it moves down with the tail.
  std::memmove(data_ + begin, data_ + end, size_ - end);
  size_ -= end - begin;
  lengthValid_ = false;
}

void Utf8String::Insert(int start, const Utf8String& text) {
  // Inserting a string into itself goes through a copy, because growth could move the very bytes
  // being inserted.
  if (&text == this) {
    Insert(start, Utf8String(text));
    return;
  }
  // A start past the end is clamped to the end, so Insert then appends.
  const uint32_t at = Advance(0, std::max(start, 0));
  const uint32_t oldSize = size_;
  SetByteLength(uint64_t{GetByteLength()} + text.GetByteLength());
  // The tail, terminator included (oldSize - at bytes), shifts right first; then the new text is
  // copied into the gap.
  std::memmove(data_ + at + text.GetByteLength(), data_ + at, oldSize - at);
  std::memcpy(data_ + at, text.data_, text.GetByteLength());
}

void Utf8String::Replace(int start, int count, const Utf8String& text) {
  if (&text == this) {
    Replace(start, count, Utf8String(text));
    return;
  }
  // Erase and Insert use the same character index; if Erase does nothing because start is past the
  // end, the text is still inserted at the end.
  Erase(start, count);
  Insert(start, text);
}

char Utf8String::PopBack() {
  if (IsEmpty()) return 0;
  // Removes one byte, not one character, so a multi-byte character takes several calls to remove.
  const char byte = data_[GetByteLength() - 1];
  SetByteLength(GetByteLength() - 1);
  return byte;
}

char Utf8String::PopFront() {
  if (IsEmpty()) return 0;
  const char byte = data_[0];
  // Moves size_ - 1 bytes: everything after the first byte, terminator included.
  std::memmove(data_, data_ + 1, size_ - 1);
  SetByteLength(GetByteLength() - 1);
  return byte;
}

void Utf8String::PushFront(char byte) {
  const uint32_t oldSize = size_;
  SetByteLength(uint64_t{GetByteLength()} + 1);
  // oldSize includes the terminator, which shifts along with the text.
  std::memmove(data_ + 1, data_, oldSize);
  data_[0] = byte;
}

void Utf8String::Resize(int characters, char fill) {
  characters = std::max(characters, 0);
  const int length = GetLength();
  if (characters <= length) {
    // Shrinking cuts at a character boundary: Resize(2) on "héllo" keeps 3 bytes, giving "hé".
    SetByteLength(Advance(0, characters));
    return;
  }
  ReserveCapacity(static_cast<uint32_t>(characters));
  // A zero fill leaves the text as it is and only reserves capacity.
  if (fill == 0) return;
  const uint32_t oldLength = GetByteLength();
  const uint32_t added = static_cast<uint32_t>(characters - length);
  SetByteLength(uint64_t{oldLength} + added);
  // Each added character is a single fill byte.
  std::memset(data_ + oldLength, fill, added);
}

void Utf8String::AssignFill(uint32_t count, char byte) {
  SetByteLength(count);
  std::memset(data_, byte, count);
}

void Utf8String::Clear() {
  SetByteLength(0);
  length_ = 0;
  // The length is known to be 0, so the cache stays valid.
  lengthValid_ = true;
}

void Utf8String::Swap(Utf8String& other) noexcept {
  if (this == &other) return;
  // Only the used part of an inline buffer carries anything.
  char kept[kInlineCapacity];
  // Inline contents have to be copied between the two buffers, while heap blocks change hands by
  // swapping data_.
  const uint32_t mine = inline_ ? size_ : 0;
  std::memcpy(kept, buffer_, mine);
  std::memcpy(buffer_, other.buffer_, other.inline_ ? other.size_ : 0);
  std::memcpy(other.buffer_, kept, mine);
  std::swap(length_, other.length_);
  std::swap(lengthValid_, other.lengthValid_);
  std::swap(inline_, other.inline_);
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  std::swap(size_, other.size_);
  // After the swap, an inline string's data_ still points at the other object's buffer, so it is
  // pointed back at its own.
  if (inline_) data_ = buffer_;
  if (other.inline_) other.data_ = other.buffer_;
}

void Utf8String::ToLower() {
  auto* bytes = reinterpret_cast<uint8_t*>(data_);
  const uint32_t n = GetByteLength();
  for (uint32_t i = 0; i < n; ++i) {
    // ASCII capitals are lowered by adding 0x20.
    if (bytes[i] >= 'A' && bytes[i] <= 'Z') {
      bytes[i] += 0x20;
    } else if (bytes[i] == 0xC3 && i + 1 < n && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9E &&
               bytes[i + 1] != 0x97) {
      // The two-byte sequences C3 80 to C3 9E (U+00C0 to U+00DE, except U+00D7) are lowered by
      // adding 0x20 to the second byte: C3 89 becomes C3 A9.
      bytes[++i] += 0x20;
    }
  }
  lengthValid_ = false;
}

template <typename WideString>
void Utf8String::AppendUtf16To(WideString& out) const {
  // Each character needs at most two units, so this reservation is always enough; out is cleared,
  // so anything it held before is replaced.
  out.reserve(2 * static_cast<size_t>(GetLength()));
  out.clear();
  Utf8::ForEachUtf16(data_, GetByteLength(), [&out](const char16_t* units, int count) {
    out.append(units, units + count);
    return true;
  });
}

const std::u16string& Utf8String::ToWide(std::u16string& out) const {
  AppendUtf16To(out);
  return out;
}

const std::wstring& Utf8String::ToWide(std::wstring& out) const {
  AppendUtf16To(out);
  return out;
}

template <typename Unit>
void Utf8String::AssignUtf16(const Unit* units, size_t count) {
  // Uses the same two-pass sizing as the UTF-32 constructor; both passes see the same code points,
  // so the byte count matches what gets written.
  uint64_t bytes = 0;
  Utf8::ForEachUtf16CodePoint(units, count,
                              [&bytes](uint32_t v) { bytes += Utf8::EncodeUtf8(v, nullptr); });
  SetByteLength(bytes);
  char* out = data_;
  Utf8::ForEachUtf16CodePoint(units, count,
                              [&out](uint32_t v) { out += Utf8::EncodeUtf8(v, out); });
}

Utf8String& Utf8String::FromWide(const char16_t* text) {
  AssignUtf16(text, ZeroTerminatedLength(text));
  return *this;
}

Utf8String& Utf8String::FromWide(const std::u16string& text) {
  AssignUtf16(text.data(), text.size());
  return *this;
}

Utf8String& Utf8String::FromWide(const wchar_t* text) {
  AssignUtf16(text, ZeroTerminatedLength(text));
  return *this;
}

Utf8String& Utf8String::FromWide(const std::wstring& text) {
  AssignUtf16(text.data(), text.size());
  return *this;
}

const char* Utf8String::ToAnsi(std::string& out) const {
  std::u16string wide;
  // The round trip through UTF-16 drops, or replaces with '*', whatever has no UTF-16 form; out
  // receives the resulting UTF-8 bytes.
  const Utf8String narrow(ToWide(wide));
  out.assign(narrow.data_, narrow.GetByteLength());
  return out.c_str();
}

Utf8String& Utf8String::FromAnsi(const char* text) {
  char16_t buffer[kAnsiBufferUnits] = {};
  size_t used = 0;
  Utf8::ForEachUtf16(text, ZeroTerminatedLength(text),
                     [&buffer, &used](const char16_t* units, int count) {
                       // The >= keeps the last unit free, so the zero-filled buffer always ends
                       // with a terminator for FromWide.
                       if (used + count >= kAnsiBufferUnits) return false;  // whole characters only
                       std::copy(units, units + count, buffer + used);
                       used += count;
                       return true;
                     });
  return FromWide(buffer);
}

Utf8String& Utf8String::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
  return *this;
}

Utf8String& Utf8String::FormatV(const char* format, va_list args) {
  char buffer[kFormatBufferBytes];
  // A null format or an encoding error gives a negative result, which leaves the string empty.
  const int produced = format == nullptr ? -1 : std::vsnprintf(buffer, sizeof buffer, format, args);
  if (produced < 0) {
    Clear();
    return *this;
  }
  // vsnprintf returns the untruncated length, so a value at or above the buffer size means the
  // output was cut off.
  uint32_t length = static_cast<uint32_t>(produced);
  if (length >= kFormatBufferBytes) {
    // Keep only characters that fit whole.
    const uint32_t limit = kFormatBufferBytes - 1;
    length = 0;
    while (length < limit) {
      // Steps through whole characters by their lead bytes and stops before one that would cross
      // the cut.
      const uint32_t next = length + Utf8::CharBytes(static_cast<uint8_t>(buffer[length]));
      if (next > limit) break;
      length = next;
    }
  }
  AssignBytes(buffer, length);
  return *this;
}

Utf8String operator+(const Utf8String& a, const Utf8String& b) {
  // Copies a and appends b; neither operand changes.
  Utf8String result(a);
  result.Append(b);
  return result;
}

Utf8String operator+(const Utf8String& a, const char* b) {
  Utf8String result(a);
  result.Append(b);
  return result;
}

}  // namespace Dorn::Misc
