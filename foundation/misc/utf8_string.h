#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace Dorn::Misc {

// The program's string: UTF-8 bytes (stored unvalidated), zero-terminated,
// indexed by character. Short strings live in an inline buffer; longer ones
// in a block of the tracked allocator that grows in 32-byte steps and never
// shrinks. Conversions out of UTF-8 stop at the first zero byte.
class Utf8String {
 public:
  static constexpr uint32_t kInlineCapacity = 64;
  static constexpr int kAllocCategory = 11;
  // Byte limit of formatted text and unit limit of narrow input, terminator included.
  static constexpr uint32_t kFormatBufferBytes = 1024;
  static constexpr uint32_t kAnsiBufferUnits = 1024;

  Utf8String();
  Utf8String(const Utf8String& other);
  Utf8String(Utf8String&& other) noexcept;
  // byteCount -1: up to the first zero byte. A null text is empty.
  Utf8String(const char* text, int byteCount = -1);
  explicit Utf8String(char byte);
  Utf8String(const std::string& text);
  // One UTF-16 unit per wchar_t; larger values are encoded as they are.
  Utf8String(const wchar_t* text);
  Utf8String(const std::wstring& text);
  Utf8String(const char16_t* text);
  Utf8String(const std::u16string& text);
  // UTF-32 code points, each encoded with the 1-6 byte encoder.
  Utf8String(const char32_t* text);
  Utf8String(const std::u32string& text);
  ~Utf8String();

  // Formatted text (see Format) as a new string.
  static Utf8String Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

  Utf8String& operator=(const Utf8String& other);
  Utf8String& operator=(Utf8String&& other) noexcept;
  Utf8String& operator=(const char* text);

  uint32_t GetByteLength() const { return size_ - 1; }
  const char* GetData() const { return data_; }
  int GetLength() const;
  bool IsEmpty() const { return size_ == 1; }
  uint32_t GetCapacity() const { return capacity_; }
  bool IsInline() const { return inline_; }
  std::string ToStdString() const { return std::string(data_, GetByteLength()); }

  // Difference of the first differing signed bytes, terminator included.
  int Compare(const Utf8String& other) const;
  int Compare(const char* other) const;

  // Character indexes; -1 when nothing is found.
  int Find(const Utf8String& needle, int start = -1) const;
  int ReverseFind(const Utf8String& needle, int start = -1) const;
  int FindFirstOf(const Utf8String& set, int start = -1) const;
  int FindFirstNotOf(const Utf8String& set, int start = -1) const;
  int FindLastOf(const Utf8String& set, int start = -1) const;
  int FindLastNotOf(const Utf8String& set, int start = -1) const;
  Utf8String Substring(int start, int count = -1) const;

  // Makes the size (terminator included) exactly `bytes`; new bytes are zero.
  void Reserve(uint32_t bytes);
  // Grows the capacity to at least `bytes`, keeping the contents.
  void ReserveCapacity(uint32_t bytes);

  Utf8String& Append(const Utf8String& text);
  Utf8String& Append(const char* text);
  Utf8String& Append(const char* bytes, uint32_t count);
  Utf8String& Append(char byte);
  Utf8String& operator+=(const Utf8String& text) { return Append(text); }
  Utf8String& operator+=(const char* text) { return Append(text); }
  Utf8String& operator+=(char byte) { return Append(byte); }

  void Erase(int start, int count = -1);
  void Insert(int start, const Utf8String& text);
  void Replace(int start, int count, const Utf8String& text);
  // Byte-wise; 0 on an empty string.
  char PopBack();
  char PopFront();
  void PushFront(char byte);
  void Resize(int characters, char fill);
  void AssignFill(uint32_t count, char byte);
  void Clear();
  void Swap(Utf8String& other) noexcept;
  // ASCII and the Latin-1 capitals U+00C0-U+00DE (except U+00D7).
  void ToLower();

  // UTF-16 out (for std::wstring, one unit per wchar_t).
  const std::u16string& ToWide(std::u16string& out) const;
  const std::wstring& ToWide(std::wstring& out) const;
  const char16_t* ToWideData(std::u16string& out) const { return ToWide(out).c_str(); }
  const wchar_t* ToWideData(std::wstring& out) const { return ToWide(out).c_str(); }
  // UTF-16 in, up to the first zero unit.
  Utf8String& FromWide(const char16_t* text);
  Utf8String& FromWide(const std::u16string& text);
  Utf8String& FromWide(const wchar_t* text);
  Utf8String& FromWide(const std::wstring& text);
  // The narrow code page is UTF-8: both go through UTF-16 with its
  // substitutions. Narrow input is cut at a character boundary to fit
  // kAnsiBufferUnits - 1 units.
  const char* ToAnsi(std::string& out) const;
  Utf8String& FromAnsi(const char* text);

  // Assigns printf-style text; text longer than kFormatBufferBytes - 1
  // bytes is cut before the first character that does not fit whole.
  Utf8String& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  Utf8String& FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  friend bool operator==(const Utf8String& a, const Utf8String& b);
  friend bool operator<(const Utf8String& a, const Utf8String& b) { return a.Compare(b) < 0; }
  friend bool operator<=(const Utf8String& a, const Utf8String& b) { return a.Compare(b) <= 0; }
  friend bool operator>(const Utf8String& a, const Utf8String& b) { return a.Compare(b) > 0; }
  friend bool operator>=(const Utf8String& a, const Utf8String& b) { return a.Compare(b) >= 0; }
  friend Utf8String operator+(const Utf8String& a, const Utf8String& b);
  friend Utf8String operator+(const Utf8String& a, const char* b);

 private:
  void GrowCapacity(uint32_t bytes);
  void SetByteLength(uint64_t bytes);
  void AssignBytes(const char* bytes, uint32_t count);
  uint32_t NextChar(uint32_t offset) const;
  // Byte offset `characters` characters after `offset` (-1: the end).
  uint32_t Advance(uint32_t offset, int characters) const;
  bool Owns(const char* bytes) const;
  bool IsInSet(uint32_t offset, const Utf8String& set) const;
  int FindInSet(const Utf8String& set, int start, bool wanted, bool last) const;
  template <typename Unit>
  void AssignUtf16(const Unit* units, size_t count);
  template <typename WideString>
  void AppendUtf16To(WideString& out) const;

  mutable int32_t length_ = 0;
  mutable bool lengthValid_ = true;
  bool inline_ = true;
  char* data_;
  uint32_t capacity_ = kInlineCapacity;
  uint32_t size_ = 1;
  char buffer_[kInlineCapacity];
};

}  // namespace Dorn::Misc
