/*
 * Tests for Utf8String covering storage (inline buffer versus tracked-allocator blocks), character
 * stepping, signed-byte comparison, character-indexed searches and edits, UTF-16/UTF-32/narrow
 * conversions, formatting and behaviour on random malformed bytes. The helpers FromBytes and
 * ToBytes move between integer byte lists and strings so malformed input can be written literally.
 * ExpectWellFormed checks the storage invariants after operations. IconvOracle compares
 * conversions of valid text against iconv. The random-bytes fixture feeds seeded, mostly
 * multi-byte-looking input through every public operation.
 */
#include "foundation/misc/utf8_string.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/data/tracked_allocator.h"

namespace Dorn::Misc {
namespace {

using Data::TrackedPoolAllocator;
using ByteList = std::vector<int>;

// Goes through std::string so zero bytes and bytes above 0x7F survive; the const char* constructor
// would stop at the first zero byte.
Utf8String FromBytes(const ByteList& bytes) {
  std::string text;
  for (int b : bytes) text.push_back(static_cast<char>(b));
  return Utf8String(text);
}

// Casting through uint8_t turns a byte such as 0xC3 into 195 rather than -61, so results compare
// equal to the hex literals in the case tables.
ByteList ToBytes(const Utf8String& s) {
  ByteList out;
  for (uint32_t i = 0; i < s.GetByteLength(); ++i)
    out.push_back(static_cast<uint8_t>(s.GetData()[i]));
  return out;
}

// Widens each char16_t to int so gtest compares and prints units as plain numbers.
std::vector<int> ToUnits(const std::u16string& s) { return std::vector<int>(s.begin(), s.end()); }

// A failed ASSERT here returns only from this helper, not from the calling test; callers still see
// the failure recorded.
void ExpectWellFormed(const Utf8String& s) {
  ASSERT_EQ(s.GetData()[s.GetByteLength()], 0);
  // Capacity must hold the bytes plus the terminator; an inline string reports exactly
  // kInlineCapacity, and a block reports a multiple of 32.
  ASSERT_GE(s.GetCapacity(), s.GetByteLength() + 1);
  if (s.IsInline()) {
    ASSERT_EQ(s.GetCapacity(), Utf8String::kInlineCapacity);
  } else {
    ASSERT_EQ(s.GetCapacity() % 32, 0u);
  }
  // Stepping consumes at least one byte per character, so the character count can never exceed the
  // byte count.
  ASSERT_LE(static_cast<uint32_t>(s.GetLength()), s.GetByteLength());
}

// ---- storage ----

TEST(Utf8StringStorageTest, NewStringIsEmptyAndInline) {
  Utf8String s;
  EXPECT_EQ(s.GetByteLength(), 0u);
  EXPECT_EQ(s.GetCapacity(), 64u);
  EXPECT_TRUE(s.IsInline());
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_STREQ(s.GetData(), "");
}

// Each case gives a byte length, the capacity expected for that length plus the terminator, and
// the allocator block class. For example 64 bytes need 65, which no longer fits inline and rounds
// up to 96; 200 need 201, which rounds up to 224; 63 bytes plus the terminator fill the 64-byte
// inline buffer exactly.
TEST(Utf8StringStorageTest, GrowsInStepsOf32FromTheTrackedAllocator) {
  struct Case {
    uint32_t bytes;
    uint32_t capacity;
    int blockClass;  // -1: inline
  };
  const Case cases[] = {{0, 64, -1},     {63, 64, -1},    {64, 96, 2},
                        {95, 96, 2},     {96, 128, 3},    {200, 224, 3},
                        {1000, 1024, 6}, {2047, 2048, 0}, {5000, 5024, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The category total is read before the string's scope and again after it, so a block must add
    // exactly its capacity while alive and give it all back on destruction.
    const int32_t before = Data::TrackedCategoryBytes(Utf8String::kAllocCategory);
    {
      Utf8String s(std::string(c.bytes, 'x'));
      ExpectWellFormed(s);
      EXPECT_EQ(s.GetCapacity(), c.capacity);
      EXPECT_EQ(s.IsInline(), c.blockClass < 0);
      if (c.blockClass >= 0) {
        EXPECT_EQ(TrackedPoolAllocator::BlockClass(s.GetData()), c.blockClass);
        EXPECT_EQ(Data::TrackedCategoryBytes(Utf8String::kAllocCategory),
                  before + static_cast<int32_t>(c.capacity));
      }
    }
    EXPECT_EQ(Data::TrackedCategoryBytes(Utf8String::kAllocCategory), before);
  }
}

// Erase, assigning a short text and Clear all keep the 300-byte block; the string never moves back
// to the inline buffer.
TEST(Utf8StringStorageTest, StorageNeverShrinks) {
  Utf8String s(std::string(300, 'a'));
  const uint32_t capacity = s.GetCapacity();
  const char* block = s.GetData();
  s.Erase(10);
  s = "short";
  EXPECT_EQ(s.GetCapacity(), capacity);
  s.Clear();
  EXPECT_EQ(s.GetCapacity(), capacity);
  EXPECT_EQ(s.GetData(), block);
  EXPECT_EQ(s.GetLength(), 0);
  ExpectWellFormed(s);
}

// Reserve(10) makes the size 10 with the terminator, so byte length is 9: "abc" then six zero
// bytes. Each zero byte counts as a character, giving length 9. Reserve(2) then keeps only 'a'.
TEST(Utf8StringStorageTest, ReserveSetsExactSizeWithZeroTail) {
  Utf8String s("abc");
  s.Reserve(10);
  EXPECT_EQ(s.GetByteLength(), 9u);
  EXPECT_EQ(std::memcmp(s.GetData(), "abc\0\0\0\0\0\0\0", 10), 0);
  EXPECT_EQ(s.GetLength(), 9);
  s.Reserve(2);
  EXPECT_EQ(ToBytes(s), (ByteList{'a'}));
  s.Reserve(0);
  EXPECT_TRUE(s.IsEmpty());
  ExpectWellFormed(s);

  Utf8String t("keep");
  t.ReserveCapacity(500);
  // 500 rounds up to the next multiple of 32, which is 512; the later smaller request leaves it
  // untouched.
  EXPECT_EQ(t.GetCapacity(), 512u);
  EXPECT_EQ(t.ToStdString(), "keep");
  t.ReserveCapacity(10);
  EXPECT_EQ(t.GetCapacity(), 512u);
}

// Pairs every combination of inline (11 or 12 bytes) and block-backed (150 or 151 bytes) strings,
// so Swap, move and copy cross both storage kinds. The trace value packs the two sizes, e.g. 11012
// for short against short.
TEST(Utf8StringStorageTest, CopyMoveAndSwapAcrossInlineAndBlocks) {
  const std::string shortText = "inline text";
  const std::string longText(150, 'L');
  for (const std::string& a : {shortText, longText}) {
    for (const std::string& b : {shortText + "2", longText + "2"}) {
      SCOPED_TRACE(a.size() * 1000 + b.size());
      Utf8String x(a), y(b);
      x.Swap(y);
      EXPECT_EQ(x.ToStdString(), b);
      EXPECT_EQ(y.ToStdString(), a);
      ExpectWellFormed(x);
      ExpectWellFormed(y);

      Utf8String moved(std::move(x));
      EXPECT_EQ(moved.ToStdString(), b);
      y = std::move(moved);
      EXPECT_EQ(y.ToStdString(), b);

      Utf8String copy(y);
      EXPECT_EQ(copy, y);
      EXPECT_EQ(copy.GetLength(), y.GetLength());
      // Self-assignment must leave the contents intact.
      copy = copy;
      EXPECT_EQ(copy.ToStdString(), b);
      Utf8String assigned(a);
      assigned = copy;
      EXPECT_EQ(assigned.ToStdString(), b);
    }
  }
}

TEST(Utf8StringStorageTest, ConstructorsFromBytes) {
  EXPECT_EQ(Utf8String("abcdef", 3).ToStdString(), "abc");
  EXPECT_EQ(Utf8String("abc", -1).ToStdString(), "abc");
  EXPECT_EQ(Utf8String(std::string("a\0b", 3)).GetByteLength(), 3u);
  EXPECT_EQ(Utf8String('x').ToStdString(), "x");
  EXPECT_TRUE(Utf8String(static_cast<const char*>(nullptr)).IsEmpty());
  // A counted constructor reads only the given bytes.
  auto exact = std::make_unique<char[]>(3);
  std::memcpy(exact.get(), "xyz", 3);
  EXPECT_EQ(Utf8String(exact.get(), 3).ToStdString(), "xyz");
}

// ---- characters and comparison ----

TEST(Utf8StringCharactersTest, LengthFollowsTheSteppingTable) {
  struct Case {
    ByteList bytes;
    int length;
  };
  const Case cases[] = {
      {{}, 0},
      {{'a', 'b', 'c'}, 3},
      {{0xC3, 0xA9}, 1},
      {{0x80, 0x41}, 1},  // stray continuation byte swallows the next byte
      {{0xBF, 0x41, 0x42}, 2},
      {{0xE2, 0x82, 0xAC, 'x'}, 2},
      {{0xF0, 0x9F, 0x98, 0x80}, 1},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, 1},
      {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 1},
      {{0xFE, 0xFF}, 2},
      {{'A', 0xE2}, 2},  // truncated character at the end
      {{'A', 0xFC, 0x80}, 2},
  };
  for (const Case& c : cases) {
    Utf8String s = FromBytes(c.bytes);
    EXPECT_EQ(s.GetLength(), c.length) << ::testing::PrintToString(c.bytes);
  }
}

// Bytes compare as signed char. 0xC3 is negative, so it sorts before 'a'. 0x7F beats 0x80 (-128),
// and 0xFF (-1) also beats 0x80. An empty string compares its terminator 0 against 'a' and comes
// out lower.
TEST(Utf8StringCharactersTest, ComparesSignedBytes) {
  struct Case {
    ByteList a;
    ByteList b;
    int sign;
  };
  const Case cases[] = {
      {{0xC3, 0xA9}, {'a'}, -1},
      {{'a', 'b', 'c'}, {'a', 'b', 'c', 'd'}, -1},
      {{'a', 'b', 'c'}, {'a', 'b', 'c'}, 0},
      {{'b'}, {'a', 'z'}, 1},
      {{}, {'a'}, -1},
      {{}, {}, 0},
      {{0x7F}, {0x80}, 1},
      {{0xFF}, {0x80}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
    const Utf8String a = FromBytes(c.a), b = FromBytes(c.b);
    const int r = a.Compare(b);
    // Reduces Compare's raw byte difference to -1, 0 or 1 before checking it against the case.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    // Swapping the operands must flip the sign of the result.
    EXPECT_EQ(-b.Compare(a) > 0, c.sign > 0);
    EXPECT_EQ(a < b, c.sign < 0);
    EXPECT_EQ(a <= b, c.sign <= 0);
    EXPECT_EQ(a > b, c.sign > 0);
    EXPECT_EQ(a >= b, c.sign >= 0);
    EXPECT_EQ(a == b, c.sign == 0);
    EXPECT_EQ(a != b, c.sign != 0);
  }
  // Compare returns the raw difference of the first differing bytes, here -1, not just a sign.
  EXPECT_EQ(Utf8String("abc").Compare("abd"), 'c' - 'd');
  // Comparison stops at a zero byte; equality looks at every byte.
  const Utf8String x("a\0b", 3), y("a\0c", 3);
  EXPECT_EQ(x.Compare(y), 0);
  EXPECT_NE(x, y);
}

// std::map orders keys through operator<. The signed lead byte 0xC3 puts "é" before "a", and "ab"
// sits between "a" and "b", so the values come out 3, 1, 4, 2.
TEST(Utf8StringCharactersTest, OrdersMapKeys) {
  std::map<Utf8String, int> keyed;
  keyed[Utf8String("b")] = 2;
  keyed[FromBytes({0xC3, 0xA9})] = 3;
  keyed[Utf8String("a")] = 1;
  keyed[Utf8String("ab")] = 4;
  std::vector<int> order;
  for (const auto& entry : keyed) order.push_back(entry.second);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 4, 2}));
}

// ---- searches ----

struct SearchCase {
  const char* text;
  const char* needle;
  // -1 means the default start; find and reverseFind hold the expected character index, or -1 when
  // there is no match.
  int start;
  int find;
  int reverseFind;
};

// In "abcabc", a Find of "bc" from 2 skips the match at 1 and returns 4. ReverseFind from 2
// returns 1, the last match beginning at or before 2; from 0 it finds none. Overlapping matches
// count, so "aa" in "aaaa" is last found at 2.
TEST(Utf8StringSearchTest, FindAndReverseFindByCharacter) {
  // "\xC3\xA9" is one character, so byte and character positions differ.
  const SearchCase cases[] = {
      {"abcabc", "bc", -1, 1, 4},
      {"abcabc", "bc", 2, 4, 1},
      {"abcabc", "bc", 5, -1, 4},
      {"abcabc", "bc", 0, 1, -1},
      {"abcabc", "x", -1, -1, -1},
      {"abcabc", "", -1, 0, 6},
      {"abcabc", "", 3, 0, 6},
      {"abcabc", "abc", 7, -1, -1},
      {"abcabc", "c", 6, -1, 5},
      {"\xC3\xA9z\xC3\xA9z", "z", -1, 1, 3},
      {"\xC3\xA9z\xC3\xA9z", "\xC3\xA9", 1, 2, 0},
      {"", "a", -1, -1, -1},
      {"", "", -1, 0, 0},
      {"aaaa", "aa", -1, 0, 2},
      {"ab", "abc", -1, -1, -1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.needle + " / " + std::to_string(c.start));
    EXPECT_EQ(Utf8String(c.text).Find(c.needle, c.start), c.find);
    EXPECT_EQ(Utf8String(c.text).ReverseFind(c.needle, c.start), c.reverseFind);
  }
}

// In "C:\dir/sub\file" the separators sit at characters 2, 6 and 10, and 'e' is at 14. From start
// 7, forward searches give 10 for the first separator and 7 for the first non-separator, while
// backward searches give 6 and 7. A start of 99 finds nothing forward and searches backward from
// the end.
TEST(Utf8StringSearchTest, SetSearches) {
  struct Case {
    const char* text;
    const char* set;
    int start;
    int firstOf, firstNotOf, lastOf, lastNotOf;
  };
  const Case cases[] = {
      {"C:\\dir/sub\\file", "/\\", -1, 2, 0, 10, 14},
      {"C:\\dir/sub\\file", "/\\", 7, 10, 7, 6, 7},
      {"C:\\dir/sub\\file", "/\\", 99, -1, -1, 10, 14},
      {"aaab", "a", -1, 0, 3, 2, 3},
      {"aaab", "a", 3, -1, 3, 2, 3},
      {"abc", "", -1, -1, 0, -1, 2},
      {"abc", "", 1, -1, 1, -1, 1},
      {"", "a", -1, -1, -1, -1, -1},
      {"", "", -1, -1, -1, -1, -1},
      // Whole characters are compared: 0xC3 0xA9 is not matched by 0xC3 0xA8.
      {"x\xC3\xA9y\xC3\xA8", "\xC3\xA9", -1, 1, 0, 1, 3},
      {"x\xC3\xA9y\xC3\xA8", "y\xC3\xA8", -1, 2, 0, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.set + " / " + std::to_string(c.start));
    const Utf8String text(c.text), set(c.set);
    EXPECT_EQ(text.FindFirstOf(set, c.start), c.firstOf);
    EXPECT_EQ(text.FindFirstNotOf(set, c.start), c.firstNotOf);
    EXPECT_EQ(text.FindLastOf(set, c.start), c.lastOf);
    EXPECT_EQ(text.FindLastNotOf(set, c.start), c.lastNotOf);
  }
}

// ---- editing ----

TEST(Utf8StringEditTest, SubstringEraseInsertReplace) {
  const std::string e = "\xC3\xA9";          // one two-byte character
  const std::string text = "ab" + e + "cd";  // length 5
  struct Case {
    int start;
    int count;
    std::string substring;
    std::string erased;
    std::string replacedWithXY;
  };
  const Case cases[] = {
      {0, 2, "ab", e + "cd", "XY" + e + "cd"},
      {2, 1, e, "abcd", "abXYcd"},
      {1, -1, "b" + e + "cd", "a", "aXY"},
      {3, 99, "cd", "ab" + e, "ab" + e + "XY"},
      {2, 0, "", text, "ab" + std::string("XY") + e + "cd"},
      {5, 5, "", text, text + "XY"},
      {8, 1, "", text, text + "XY"},
      {6, 1, "", text, text + "XY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.count));
    const Utf8String s(text);
    EXPECT_EQ(s.Substring(c.start, c.count).ToStdString(), c.substring);
    Utf8String erased(text);
    erased.Erase(c.start, c.count);
    EXPECT_EQ(erased.ToStdString(), c.erased);
    EXPECT_EQ(erased.GetLength(), Utf8String(c.erased).GetLength());
    Utf8String replaced(text);
    replaced.Replace(c.start, c.count, "XY");
    EXPECT_EQ(replaced.ToStdString(), c.replacedWithXY);
  }
  Utf8String inserted("ac");
  inserted.Insert(1, "b");
  inserted.Insert(0, e);
  inserted.Insert(99, "z");
  EXPECT_EQ(inserted.ToStdString(), e + "abcz");
  // Inserting the string into itself at character 1 must use its contents as they were before the
  // insert: "é" + "éabcz" + "abcz".
  inserted.Insert(1, inserted);
  EXPECT_EQ(inserted.ToStdString(), e + e + "abcz" + "abcz");
}

// Lengths 40 and 63 double past the 64-byte inline buffer, so the appended source lies in storage
// that growth replaces; the result must still be the text repeated.
TEST(Utf8StringEditTest, AppendingToItselfDoubles) {
  for (size_t n : {size_t{1}, size_t{40}, size_t{63}, size_t{100}, size_t{3000}}) {
    SCOPED_TRACE(n);
    std::string text;
    for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
    Utf8String s(text);
    s.Append(s);
    EXPECT_EQ(s.ToStdString(), text + text);
    s += s;
    EXPECT_EQ(s.ToStdString(), text + text + text + text);
    Utf8String t(text);
    // The appended C string points into t's own buffer, halfway along.
    t.Append(t.GetData() + n / 2);  // a tail of itself
    EXPECT_EQ(t.ToStdString(), text + text.substr(n / 2));
    ExpectWellFormed(s);
    ExpectWellFormed(t);
  }
}

TEST(Utf8StringEditTest, AppendFormsAndOperators) {
  Utf8String s("a");
  // The counted Append("defg", 2) takes only "de", and the null Append below adds nothing, leaving
  // 9 bytes.
  s.Append("bc").Append("defg", 2).Append('!');
  s += Utf8String("1");
  s += "2";
  s += '3';
  s.Append(static_cast<const char*>(nullptr));
  EXPECT_EQ(s.ToStdString(), "abcde!123");
  EXPECT_EQ(s.GetLength(), 9);
  EXPECT_EQ((Utf8String("x") + Utf8String("y")).ToStdString(), "xy");
  EXPECT_EQ((Utf8String("x") + "z").ToStdString(), "xz");
  s = "reset";
  EXPECT_EQ(s.ToStdString(), "reset");
  // Assigns a pointer into the string's own data: "reset" + 2 is "set".
  s = s.GetData() + 2;
  EXPECT_EQ(s.ToStdString(), "set");
}

TEST(Utf8StringEditTest, BytePopsAndPush) {
  Utf8String s("xyz");
  EXPECT_EQ(s.PopBack(), 'z');
  EXPECT_EQ(s.PopFront(), 'x');
  EXPECT_EQ(s.ToStdString(), "y");
  s.PushFront('w');
  EXPECT_EQ(s.ToStdString(), "wy");
  EXPECT_EQ(s.GetLength(), 2);
  Utf8String empty;
  // Popping an empty string returns 0 and must leave it empty and well formed.
  EXPECT_EQ(empty.PopBack(), 0);
  EXPECT_EQ(empty.PopFront(), 0);
  ExpectWellFormed(empty);
  EXPECT_TRUE(empty.IsEmpty());
}

// Resize counts characters. On "aéb", Resize(2) keeps "aé" (3 bytes) and Resize(5, '-') adds three
// dashes. Resize(100, 0) grows the capacity to at least 100 but leaves the bytes unchanged, as the
// two checks after it require.
TEST(Utf8StringEditTest, ResizeAndAssignFill) {
  const std::string e = "\xC3\xA9";
  Utf8String s("a" + e + "b");
  s.Resize(2, '-');
  EXPECT_EQ(s.ToStdString(), "a" + e);
  s.Resize(5, '-');
  EXPECT_EQ(s.ToStdString(), "a" + e + "---");
  s.Resize(100, 0);
  EXPECT_EQ(s.ToStdString(), "a" + e + "---");
  EXPECT_GE(s.GetCapacity(), 100u);
  s.Resize(0, 'x');
  EXPECT_TRUE(s.IsEmpty());
  s.AssignFill(70, 'q');
  EXPECT_EQ(s.ToStdString(), std::string(70, 'q'));
  EXPECT_EQ(s.GetLength(), 70);
  s.AssignFill(0, 'q');
  EXPECT_TRUE(s.IsEmpty());
}

// Capitals are lowered by changing the second byte: U+00C0 (C3 80) becomes C3 A0. U+00D7 and
// U+00DF stay, and U+00E0 is already lower. '@' and '[' sit just outside A-Z and must not change.
TEST(Utf8StringEditTest, ToLowerTouchesAsciiAndLatin1CapitalsOnly) {
  struct Case {
    ByteList in;
    ByteList out;
  };
  const Case cases[] = {
      {{'A', 'z', 'Z', '@', '[', '1'}, {'a', 'z', 'z', '@', '[', '1'}},
      // U+00C0 U+00C9 U+00D7 U+00DE
      {{0xC3, 0x80, 0xC3, 0x89, 0xC3, 0x97, 0xC3, 0x9E},
       {0xC3, 0xA0, 0xC3, 0xA9, 0xC3, 0x97, 0xC3, 0xBE}},
      {{0xC3, 0x96, 0xC3, 0x98, 0xC3, 0x9F, 0xC3, 0xA0},
       {0xC3, 0xB6, 0xC3, 0xB8, 0xC3, 0x9F, 0xC3, 0xA0}},
      {{0xC4, 0x80, 0xC3}, {0xC4, 0x80, 0xC3}},  // other letters, a cut sequence
  };
  for (const Case& c : cases) {
    Utf8String s = FromBytes(c.in);
    s.ToLower();
    EXPECT_EQ(ToBytes(s), c.out);
  }
}

// ---- conversions ----

TEST(Utf8StringConversionTest, Utf8ToUtf16Substitutions) {
  struct Case {
    ByteList bytes;
    std::vector<int> units;
  };
  const Case cases[] = {
      {{0x41, 0x80, 0x42}, {0x41, 0x2A, 0x42}},  // decoding, unlike stepping, takes one stray byte
      {{0x41, 0xBF}, {0x41, 0x2A}},
      {{0x41, 0xFE, 0x42}, {0x41, 0x2A, 0x42}},
      {{0xED, 0xA0, 0x80}, {}},  // encoded U+D800
      {{0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
      {{0xED, 0x9F, 0xBF}, {0xD7FF}},
      {{0xEE, 0x80, 0x80}, {0xE000}},
      {{0xEF, 0xBF, 0xBF}, {0xFFFF}},
      {{0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
      {{0xF4, 0x90, 0x80, 0x80}, {}},  // above U+10FFFF
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, {}},
      {{0xC0, 0x80, 'x'}, {0x2A, 'x'}},  // decodes to 0
      {{0xC3, 0x41}, {0xC1}},            // following bytes are not checked
      {{'a', 0xE2, 0x82}, {'a', 0x2A}},  // cut short by the terminator
      {{'a', 0xE2, 0x00, 'b'}, {'a', 0x2A}},
      {{'a', 0x00, 'b'}, {'a'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const Utf8String s = FromBytes(c.bytes);
    // The output starts with unrelated text to show that ToWide replaces its contents rather than
    // appending.
    std::u16string wide = u"old content";
    EXPECT_EQ(ToUnits(s.ToWide(wide)), c.units);
    std::wstring wwide;
    s.ToWide(wwide);
    EXPECT_EQ(std::vector<int>(wwide.begin(), wwide.end()), c.units);
    // ToWideData must return the very buffer of the string it filled.
    EXPECT_EQ(s.ToWideData(wide), wide.c_str());
  }
}

// A high surrogate takes the next unit with it even when that unit is not a low surrogate, so
// {D800, 'A', 'B'} leaves only 'B'. A lone low surrogate is encoded as three bytes. The last row
// walks the 1/2/3-byte boundaries 0x7F, 0x80, 0x7FF, 0x800 and 0xFFFF.
TEST(Utf8StringConversionTest, Utf16ToUtf8Rules) {
  struct Case {
    std::u16string units;
    ByteList bytes;
  };
  const Case cases[] = {
      {{0xD800, 0x41, 0x42}, {0x42}},
      {{0xDC00}, {0xED, 0xB0, 0x80}},
      {{0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
      {{0x41, 0xD800}, {0x41}},
      {{0x41, 0xDBFF, 0x00, 0x42}, {0x41}},
      {{0x41, 0x00, 0x42}, {0x41}},
      {{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF},
       {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(ToUnits(c.units)));
    EXPECT_EQ(ToBytes(Utf8String(c.units)), c.bytes);
    EXPECT_EQ(ToBytes(Utf8String().FromWide(c.units.c_str())), c.bytes);
    // Built unit by unit, so each wchar_t holds one UTF-16 unit exactly as in the char16_t form.
    const std::wstring wide(c.units.begin(), c.units.end());
    EXPECT_EQ(ToBytes(Utf8String(wide)), c.bytes);
    EXPECT_EQ(ToBytes(Utf8String(wide.c_str())), c.bytes);
  }
  // A wide character past 16 bits stands for itself.
  EXPECT_EQ(Utf8String(L"\U0001F600").ToStdString(), "\xF0\x9F\x98\x80");
  // A null UTF-16 pointer yields an empty string.
  EXPECT_TRUE(Utf8String(static_cast<const char16_t*>(nullptr)).IsEmpty());
}

// Each value is framed by '<' and '>', so a value that encodes to nothing shows as the two
// brackets side by side and any damage to a neighbour is caught. Surrogate values such as 0xD800
// are encoded as they are, and 0x80000000 and above produce no bytes.
TEST(Utf8StringConversionTest, Utf32EncoderLengths) {
  struct Case {
    char32_t value;
    ByteList bytes;
  };
  const Case cases[] = {
      {0x41, {0x41}},
      {0x7FF, {0xDF, 0xBF}},
      {0xD800, {0xED, 0xA0, 0x80}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}},
      {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
      {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
      {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
      {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
      {0x80000000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.value));
    // The trailing 0 ends the array for the pointer constructor; std::u32string(text) also stops
    // there.
    const char32_t text[] = {'<', c.value, '>', 0};
    ByteList expected = {'<'};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    expected.push_back('>');
    EXPECT_EQ(ToBytes(Utf8String(text)), expected);
    EXPECT_EQ(ToBytes(Utf8String(std::u32string(text))), expected);
  }
}

TEST(Utf8StringConversionTest, AnsiRoundTripsThroughUtf16) {
  struct Case {
    ByteList in;
    ByteList out;
  };
  const Case cases[] = {
      {{'a', 0xC3, 0xA9}, {'a', 0xC3, 0xA9}},
      {{0x41, 0xFF, 0x42}, {0x41, '*', 0x42}},
      {{0xED, 0xA0, 0x80, 'z'}, {'z'}},
      {{0xF0, 0x9F, 0x98, 0x80}, {0xF0, 0x9F, 0x98, 0x80}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    // Prefilled so the test shows that ToAnsi overwrites the output and returns that output's own
    // buffer.
    std::string ansi = "previous";
    const char* p = FromBytes(c.in).ToAnsi(ansi);
    EXPECT_EQ(p, ansi.c_str());
    EXPECT_EQ(ToBytes(Utf8String(ansi)), c.out);
    std::string source;
    for (int b : c.in) source.push_back(static_cast<char>(b));
    // FromAnsi on the same raw bytes must apply the same UTF-16 substitutions as ToAnsi.
    EXPECT_EQ(ToBytes(Utf8String().FromAnsi(source.c_str())), c.out);
  }
}

// The narrow buffer takes 1023 units. 1022 'a' plus the emoji would need 1024, so the emoji is
// dropped whole. 1021 plus the emoji is exactly 1023, so only the 'b' is lost.
TEST(Utf8StringConversionTest, FromAnsiKeepsWholeCharactersWithinItsBuffer) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {std::string(1023, 'a'), std::string(1023, 'a')},
      {std::string(1030, 'a'), std::string(1023, 'a')},
      {std::string(1022, 'a') + emoji, std::string(1022, 'a')},
      {std::string(1021, 'a') + emoji + "b", std::string(1021, 'a') + emoji},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8String().FromAnsi(c.text.c_str()).ToStdString(), c.expected);
  }
  // A null input replaces the existing "x" with an empty string.
  EXPECT_TRUE(Utf8String("x").FromAnsi(nullptr).IsEmpty());
}

// Format replaces the old contents. Formatted text keeps at most 1023 bytes: "é" at bytes
// 1022-1023 would end at byte 1024, so it is dropped whole, while 1021 + 2 = 1023 fits and only
// the 'b' is cut.
TEST(Utf8StringConversionTest, FormatWritesAndCutsAtCharacters) {
  Utf8String s("old");
  s.Format("%s-%04d-%x", "id", 42, 255);
  EXPECT_EQ(s.ToStdString(), "id-0042-ff");
  EXPECT_EQ(Utf8String::Formatted("%d%%", 7).ToStdString(), "7%");
  const std::string e = "\xC3\xA9";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {std::string(1023, 'a'), std::string(1023, 'a')},
      {std::string(2000, 'a'), std::string(1023, 'a')},
      {std::string(1022, 'a') + e, std::string(1022, 'a')},
      {std::string(1021, 'a') + e + "b", std::string(1021, 'a') + e},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.Format("%s", c.text.c_str()).ToStdString(), c.expected);
  }
}

// Conversion results compared with glibc's iconv on valid text.
class IconvOracle {
 public:
  // Converts from the second encoding name to the first.
  IconvOracle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvOracle() { iconv_close(cd_); }
  std::string Convert(const std::string& input) {
    // Copied because iconv advances a non-const char* through the input.
    std::string in = input;
    // Four output bytes per input byte plus slack covers both uses: UTF-32 to UTF-8 never grows,
    // and UTF-8 to UTF-16 at most doubles.
    std::string out(input.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    // A failed conversion is recorded as a test failure, and whatever was written so far is still
    // returned.
    EXPECT_NE(iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
    // Trims the buffer to the bytes iconv actually wrote.
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

// Fixed seeds keep the 300 rounds reproducible.
TEST(Utf8StringConversionTest, AgreesWithIconvOnValidText) {
  IconvOracle utf32ToUtf8("UTF-8", "UTF-32LE");
  IconvOracle utf8ToUtf16("UTF-16LE", "UTF-8");
  std::mt19937 random(12345);
  std::uniform_int_distribution<uint32_t> plane(0, 3);
  for (int round = 0; round < 300; ++round) {
    std::u32string points;
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      static constexpr uint32_t kTops[] = {0x80, 0x800, 0x10000, 0x110000};
      uint32_t v;
      // The chosen top selects 1-, 2-, 3- or 4-byte encodings. Values start at 1 so no zero ends a
      // conversion early, and surrogates are redrawn because they are not valid input for iconv.
      do v = 1 + random() % (kTops[plane(random)] - 1);
      while (v >= 0xD800 && v <= 0xDFFF);
      points.push_back(v);
    }
    // On a little-endian host the char32_t array's bytes are already UTF-32LE, matching the
    // oracle's source encoding.
    const std::string utf32(reinterpret_cast<const char*>(points.data()), points.size() * 4);
    const Utf8String s(points);
    ASSERT_EQ(s.ToStdString(), utf32ToUtf8.Convert(utf32));
    EXPECT_EQ(s.GetLength(), count);

    std::u16string wide;
    s.ToWide(wide);
    const std::string expected16 = utf8ToUtf16.Convert(s.ToStdString());
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2), expected16);
    // Converting the UTF-16 result back must reproduce the original bytes.
    EXPECT_EQ(Utf8String(wide), s);
  }
}

// ---- robustness ----

class Utf8StringRandomBytesTest : public ::testing::Test {
 protected:
  // Lengths run from 0 to maxLength. Each byte is 'A'-'C' when r % 4 == 0, otherwise a zero byte
  // when r % 7 == 0, and otherwise 0x80-0xFF.
  std::string RandomBytes(size_t maxLength) {
    std::string text(random() % (maxLength + 1), '\0');
    for (char& c : text) {
      const uint32_t r = random();
      // Mostly bytes that start or continue multi-byte characters.
      c = static_cast<char>(r % 4 == 0 ? 'A' + r % 3 : (r % 7 == 0 ? 0 : 0x80 + r % 128));
    }
    return text;
  }

  // Every operation must stay inside the bytes it is given.
  void Exercise(const Utf8String& s, const Utf8String& other) {
    // Runs every conversion, search and edit on arbitrary bytes, checking only bounds and
    // invariants rather than exact results.
    ExpectWellFormed(s);
    const int length = s.GetLength();
    std::u16string wide;
    s.ToWide(wide);
    // Each character yields at most two UTF-16 units, whatever its bytes.
    EXPECT_LE(wide.size(), 2 * static_cast<size_t>(length));
    std::wstring wwide;
    s.ToWide(wwide);
    std::string ansi;
    s.ToAnsi(ansi);
    ExpectWellFormed(Utf8String(wide));
    ExpectWellFormed(Utf8String(s.ToStdString().c_str()));
    // The starts include -1 (the default), both ends and one past the end.
    for (int start : {-1, 0, 1, length / 2, length - 1, length, length + 1}) {
      for (int r : {s.Find(other, start), s.ReverseFind(other, start), s.FindFirstOf(other, start),
                    s.FindFirstNotOf(other, start), s.FindLastOf(other, start),
                    s.FindLastNotOf(other, start)}) {
        EXPECT_GE(r, -1);
        EXPECT_LE(r, length);
      }
      const Utf8String part = s.Substring(start, 3);
      ExpectWellFormed(part);
      EXPECT_LE(part.GetLength(), 3);
      Utf8String edited(s);
      edited.Replace(start, 2, other);
      ExpectWellFormed(edited);
      edited.Erase(start);
      ExpectWellFormed(edited);
      edited.Resize(start, 'f');
      ExpectWellFormed(edited);
    }
    Utf8String lower(s);
    lower.ToLower();
    // ToLower only rewrites the second byte of a two-byte character in place, so the byte length
    // never changes.
    EXPECT_EQ(lower.GetByteLength(), s.GetByteLength());
    (void)s.Compare(other);
    (void)(s == other);
  }

  // Fixed seed keeps failures reproducible; SCOPED_TRACE reports the round.
  std::mt19937 random{20240601};
};

TEST_F(Utf8StringRandomBytesTest, ConversionsAndSearchesStayInBounds) {
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // Every 50th round uses up to 3000 bytes so large heap blocks are covered as well as inline
    // storage.
    const std::string text = RandomBytes(round % 50 == 0 ? 3000 : 80);
    const Utf8String s(text);
    EXPECT_EQ(s.GetByteLength(), text.size());
    Exercise(s, Utf8String(RandomBytes(4)));

    // C-string entry points on exactly sized heap copies.
    auto exact = std::make_unique<char[]>(text.size() + 1);
    // Copies the terminator too, so the C-string entry points see a zero byte exactly at the end
    // of the allocation.
    std::memcpy(exact.get(), text.c_str(), text.size() + 1);
    ExpectWellFormed(Utf8String().FromAnsi(exact.get()));
    ExpectWellFormed(Utf8String(exact.get(), static_cast<int>(text.size())));

    std::u16string units(random() % 40, u'\0');
    for (char16_t& u : units)
      u = static_cast<char16_t>(random() % 4 == 0 ? 0xD800 + random() % 0x800 : random());
    auto exactUnits = std::make_unique<char16_t[]>(units.size() + 1);
    std::copy(units.begin(), units.end(), exactUnits.get());
    exactUnits[units.size()] = 0;
    const Utf8String fromWide(exactUnits.get());
    ExpectWellFormed(fromWide);
    // The first two characters of s serve as both the needle and the set.
    Exercise(fromWide, s.Substring(0, 2));
  }
}

TEST_F(Utf8StringRandomBytesTest, CutCharacterAtTheEndOfAnExactlyFullBlock) {
  // 2079 bytes + terminator fill a 2080-byte heap block to the last byte,
  // so a read past the terminator leaves the allocation.
  for (int lead : {0xC3, 0xE2, 0xF0, 0xF8, 0xFC, 0x80}) {
    SCOPED_TRACE(lead);
    // 2078 'a' plus one lead byte gives 2079 bytes, a character declared 2 to 6 bytes long (or a
    // stray 0x80) cut off by the terminator.
    std::string text(2078, 'a');
    text.push_back(static_cast<char>(lead));
    const Utf8String s(text);
    // 2079 + 1 = 2080 is already a multiple of 32, so the block has no spare byte after the
    // terminator.
    ASSERT_EQ(s.GetCapacity(), s.GetByteLength() + 1);
    ASSERT_EQ(TrackedPoolAllocator::BlockClass(s.GetData()), 0);
    // The cut character still counts as one, giving 2078 + 1 = 2079.
    EXPECT_EQ(s.GetLength(), 2079);
    Exercise(s, Utf8String(std::string(1, static_cast<char>(lead))));
  }
}

}  // namespace
}  // namespace Dorn::Misc
