#include "component/patch/diravor/segment_hasher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace Component::Patch::DiRavor {
namespace {

using Dorn::Crypt::SecretMac;
using Dorn::Crypt::Sha256;

constexpr uint32_t kSegment = DiRavorFile::kReadAheadSize;

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(rng());
  return bytes;
}

// Feeds `bytes` in segments from one buffer that is overwritten after each
// Add, as the patch file's read-ahead is.
void AddSegments(SegmentHasher& hasher, const std::string& bytes) {
  std::vector<unsigned char> buffer(kSegment);
  for (size_t at = 0; at < bytes.size(); at += kSegment) {
    const uint32_t size = uint32_t(std::min<size_t>(kSegment, bytes.size() - at));
    std::copy_n(bytes.data() + at, size, buffer.begin());
    ASSERT_TRUE(hasher.Add(buffer.data(), size));
    std::fill(buffer.begin(), buffer.end(), 0xee);
  }
}

// However the segments fill the ring, the tags are those of each segment in
// turn, numbered from 0, and the scanner saw every byte once, in order.
TEST(SegmentHasherTest, TagsAndDigestAreThoseOfTheSegmentsInFileOrder) {
  struct Case {
    const char* name;
    size_t size;
  };
  const std::vector<Case> cases = {
      {"empty", 0},
      {"one_short_segment", 100},
      {"the_ring_exactly", SegmentHasher::kSlotCount * kSegment},
      {"many_rings_and_a_short_segment", 11 * kSegment + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = RandomBytes(c.size, unsigned(c.size));
    SecretMac mac;
    SignatureScanner scanner;
    std::vector<SecretMac::Tag> tags;
    {
      SegmentHasher hasher(mac, scanner);
      AddSegments(hasher, bytes);
      ASSERT_TRUE(hasher.Finish(&tags));
    }
    ASSERT_EQ(tags.size(), (c.size + kSegment - 1) / kSegment);
    for (size_t i = 0; i < tags.size(); ++i) {
      const size_t at = i * kSegment;
      SecretMac::Tag expected;
      ASSERT_TRUE(
          mac.Compute(i, bytes.data() + at, std::min<size_t>(kSegment, c.size - at), &expected));
      EXPECT_EQ(tags[i], expected) << "segment " << i;
    }
    Sha256 reference;
    reference.Update(bytes.data(), bytes.size());
    const SignatureScanner::Result result = scanner.Finish();
    EXPECT_FALSE(result.isSigned);
    EXPECT_EQ(result.coveredLength, c.size);
    EXPECT_EQ(result.coveredDigest, reference.Finish());
  }
}

// A check pass that fails part way never finishes its hasher: going away with
// segments still queued neither hangs nor touches the scanner afterwards.
TEST(SegmentHasherTest, GoingAwayWithSegmentsQueuedEndsTheThread) {
  const std::string bytes = RandomBytes(7 * kSegment, 7);
  SecretMac mac;
  SignatureScanner scanner;
  for (int round = 0; round < 20; ++round) {
    SegmentHasher hasher(mac, scanner);
    AddSegments(hasher, bytes);
  }
  // Whatever the last hasher got through, the scanner is whole and reusable.
  scanner.Finish();
  std::vector<SecretMac::Tag> tags;
  SegmentHasher hasher(mac, scanner);
  AddSegments(hasher, bytes.substr(0, 100));
  ASSERT_TRUE(hasher.Finish(&tags));
  Sha256 reference;
  reference.Update(bytes.data(), 100);
  EXPECT_EQ(scanner.Finish().coveredDigest, reference.Finish());
}

}  // namespace
}  // namespace Component::Patch::DiRavor
