#include "component/patch/diravor/inflate_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {
namespace {

using Bytes = std::vector<unsigned char>;

// Where a stream ended: the final status and the bytes handed out before.
struct Outcome {
  int status = Z_OK;
  Bytes output;
  std::string zlibMessage;  // zlib's reason for a failure
};

// Buffer sizes of one run: the applier's, and tiny ones that stop the
// engine at every byte of its state.
struct Chunking {
  size_t input;
  size_t output;
};
constexpr Chunking kApplierChunking{64u << 10, 64u << 10};
constexpr Chunking kTinyChunking{1, 3};

// Drives InflateStream the way the applier does: more input only once the
// last is used up (an empty piece at the end), the output buffer emptied
// when full, until the stream ends or a step fails.
Outcome ThroughInflateStream(const Bytes& input, Chunking chunking) {
  Outcome outcome;
  Bytes output(chunking.output);
  InflateStream stream;
  EXPECT_TRUE(stream.Init(output.data(), unsigned(output.size())));
  size_t offset = 0;
  for (;;) {
    if (stream.AvailableInput() == 0) {
      const size_t take = std::min(chunking.input, input.size() - offset);
      EXPECT_TRUE(stream.SetInput(input.data() + offset, unsigned(take)));
      offset += take;
    }
    outcome.status = stream.Inflate();
    const size_t produced = output.size() - stream.AvailableOutput();
    if (outcome.status == Z_STREAM_END || produced == output.size()) {
      outcome.output.insert(outcome.output.end(), output.begin(), output.begin() + produced);
      stream.ResetOutput(output.data(), unsigned(output.size()));
    }
    if (outcome.status != Z_OK) break;
  }
  // What a failure had already written stays with the outcome.
  if (outcome.status != Z_STREAM_END) {
    outcome.output.insert(outcome.output.end(), output.begin(),
                          output.end() - stream.AvailableOutput());
  }
  return outcome;
}

// The same loop with zlib itself: the reference.
Outcome ThroughZlib(const Bytes& input, Chunking chunking) {
  Outcome outcome;
  Bytes output(chunking.output);
  z_stream stream{};
  EXPECT_EQ(inflateInit(&stream), Z_OK);
  stream.next_out = output.data();
  stream.avail_out = unsigned(output.size());
  size_t offset = 0;
  for (;;) {
    if (stream.avail_in == 0) {
      const size_t take = std::min(chunking.input, input.size() - offset);
      stream.next_in = const_cast<unsigned char*>(input.data() + offset);
      stream.avail_in = unsigned(take);
      offset += take;
    }
    outcome.status = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = output.size() - stream.avail_out;
    if (outcome.status == Z_STREAM_END || produced == output.size()) {
      outcome.output.insert(outcome.output.end(), output.begin(), output.begin() + produced);
      stream.next_out = output.data();
      stream.avail_out = unsigned(output.size());
    }
    if (outcome.status != Z_OK) break;
  }
  if (outcome.status != Z_STREAM_END) {
    outcome.output.insert(outcome.output.end(), output.begin(), output.end() - stream.avail_out);
    if (stream.msg != nullptr) outcome.zlibMessage = stream.msg;
  }
  inflateEnd(&stream);
  return outcome;
}

// Deterministic content: runs of text over a small alphabet and of noise,
// as the files of a game install mix them.
Bytes MixedContent(size_t size, uint32_t seed) {
  Bytes bytes;
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  while (bytes.size() < size) {
    const size_t run = 64 + next() % 700;
    const bool noise = next() % 3 == 0;
    for (size_t i = 0; i < run && bytes.size() < size; ++i)
      bytes.push_back(static_cast<unsigned char>(noise ? next() : "etaoin shrdlu\n"[next() % 14]));
  }
  return bytes;
}

struct Stream {
  const char* name;
  Bytes plain;
  Bytes compressed;
};

// deflate with the given settings; flushEvery > 0 ends a block there.
Stream Deflate(const char* name, Bytes plain, int level, int strategy, size_t flushEvery = 0,
               const Bytes& dictionary = {}) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, MAX_WBITS, 8, strategy), Z_OK);
  if (!dictionary.empty()) {
    EXPECT_EQ(deflateSetDictionary(&stream, dictionary.data(), unsigned(dictionary.size())), Z_OK);
  }
  Bytes compressed(deflateBound(&stream, plain.size()) + 64 * (plain.size() / 256 + 1));
  stream.next_out = compressed.data();
  stream.avail_out = unsigned(compressed.size());
  const size_t step = flushEvery > 0 ? flushEvery : std::max<size_t>(plain.size(), 1);
  for (size_t offset = 0;; offset += step) {
    const size_t take = std::min(step, plain.size() - std::min(offset, plain.size()));
    stream.next_in = plain.data() + std::min(offset, plain.size());
    stream.avail_in = unsigned(take);
    const bool last = offset + take >= plain.size();
    const int status = deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    if (last) {
      EXPECT_EQ(status, Z_STREAM_END);
      break;
    }
  }
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  return {name, std::move(plain), std::move(compressed)};
}

// Real streams covering each kind of block: stored, fixed and dynamic
// Huffman codes, runs, several blocks in one stream, an empty stream.
std::vector<Stream> RealStreams() {
  std::vector<Stream> streams;
  streams.push_back(Deflate("stored", MixedContent(700, 1), 0, Z_DEFAULT_STRATEGY));
  streams.push_back(Deflate("fixed", MixedContent(1500, 2), 6, Z_FIXED));
  streams.push_back(Deflate("dynamic", MixedContent(4000, 3), 9, Z_DEFAULT_STRATEGY));
  streams.push_back(Deflate("runs", Bytes(3000, 'a'), 6, Z_RLE));
  streams.push_back(Deflate("blocks", MixedContent(3000, 4), 6, Z_DEFAULT_STRATEGY, 800));
  streams.push_back(Deflate("huffman", MixedContent(1200, 5), 6, Z_HUFFMAN_ONLY));
  streams.push_back(Deflate("empty", {}, 9, Z_DEFAULT_STRATEGY));
  return streams;
}

// Same status. The outputs before a failure may differ in length: each
// engine notices a fault at its own point (ISA-L decodes ahead of what it
// hands out, zlib hands out a symbol at a time, and after a bad Adler-32
// both have written everything). "Up to the failure" is therefore the bytes
// both handed out: the shorter output must be the start of the longer. On
// success the outputs are equal.
::testing::AssertionResult SameOutcome(const Outcome& expected, const Outcome& actual) {
  if (expected.status != actual.status) {
    return ::testing::AssertionFailure()
           << "status " << actual.status << ", zlib " << expected.status;
  }
  const size_t common = std::min(expected.output.size(), actual.output.size());
  if (expected.status == Z_STREAM_END && expected.output.size() != actual.output.size()) {
    return ::testing::AssertionFailure()
           << actual.output.size() << " bytes, zlib " << expected.output.size();
  }
  if (!std::equal(expected.output.begin(), expected.output.begin() + common,
                  actual.output.begin())) {
    return ::testing::AssertionFailure()
           << "output differs within the first " << common << " bytes";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameOutcome(const Bytes& input, Chunking chunking) {
  return SameOutcome(ThroughZlib(input, chunking), ThroughInflateStream(input, chunking));
}

TEST(InflateStreamTest, RealStreamsInflateWhole) {
  for (const Stream& stream : RealStreams()) {
    SCOPED_TRACE(stream.name);
    for (Chunking chunking : {kApplierChunking, kTinyChunking}) {
      const Outcome outcome = ThroughInflateStream(stream.compressed, chunking);
      EXPECT_EQ(outcome.status, Z_STREAM_END);
      EXPECT_TRUE(outcome.output == stream.plain);
    }
  }
}

// Every cut of every stream: zlib calls it a buffer error (a cut in the
// stream) and so must we, with the same bytes before it.
TEST(InflateStreamTest, EveryTruncationMatchesZlib) {
  for (const Stream& stream : RealStreams()) {
    SCOPED_TRACE(stream.name);
    for (size_t size = 0; size < stream.compressed.size(); ++size) {
      const Bytes cut(stream.compressed.begin(), stream.compressed.begin() + size);
      for (Chunking chunking : {kApplierChunking, kTinyChunking}) {
        // The tiny buffers on a sample: each run costs a call per byte.
        if (chunking.input == kTinyChunking.input && size % 5 != 0) continue;
        ASSERT_TRUE(SameOutcome(cut, chunking))
            << "cut at " << size << " of " << stream.compressed.size() << ", chunk "
            << chunking.input;
      }
    }
  }
}

// zlib refuses a dynamic block whose distance code leaves codes unused
// ("invalid distances set"); ISA-L decodes it as long as no unused code
// turns up. The only difference the sweep finds, and a harmless one: ISA-L
// then hands out exactly the original content, which the Adler-32 (and the
// applier's SHA-1 after it) confirm.
bool OnlyZlibRefusesUnusedCodes(const Outcome& zlib, const Outcome& ours, const Bytes& plain) {
  return zlib.status == Z_DATA_ERROR && zlib.zlibMessage == "invalid distances set" &&
         ours.status == Z_STREAM_END && ours.output == plain;
}

// Every single-bit flip of every stream: in the header, in block headers
// and code tables, in the data, in the Adler-32.
TEST(InflateStreamTest, EveryBitFlipMatchesZlib) {
  size_t cases = 0;
  size_t unusedCodes = 0;
  size_t differentLength = 0;
  for (const Stream& stream : RealStreams()) {
    SCOPED_TRACE(stream.name);
    for (size_t bit = 0; bit < stream.compressed.size() * 8; ++bit) {
      Bytes flipped = stream.compressed;
      flipped[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
      // The tiny buffers on a sample: each run costs a call per byte.
      for (Chunking chunking : {kApplierChunking, kTinyChunking}) {
        if (chunking.input == kTinyChunking.input && bit % 13 != 0) continue;
        const Outcome zlib = ThroughZlib(flipped, chunking);
        const Outcome ours = ThroughInflateStream(flipped, chunking);
        ++cases;
        if (OnlyZlibRefusesUnusedCodes(zlib, ours, stream.plain)) {
          ++unusedCodes;
          continue;
        }
        ASSERT_TRUE(SameOutcome(zlib, ours))
            << "bit " << bit << " of " << stream.compressed.size() * 8 << ", chunk "
            << chunking.input << ", zlib: " << zlib.zlibMessage;
        differentLength += zlib.output.size() != ours.output.size();
      }
    }
  }
  std::cout << cases << " flipped streams: " << unusedCodes
            << " with unused distance codes only zlib refuses, " << differentLength
            << " failures after a different number of bytes than zlib\n";
}

// Headers made by hand, each judged as zlib judges it.
TEST(InflateStreamTest, HeadersMatchZlib) {
  const Bytes emptyBody = {0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  // A first byte with the check byte that makes the pair valid.
  auto header = [&](unsigned char first, unsigned char flags) {
    flags = static_cast<unsigned char>(flags + (31 - (first << 8 | flags) % 31) % 31);
    Bytes bytes = {first, flags};
    bytes.insert(bytes.end(), emptyBody.begin(), emptyBody.end());
    return bytes;
  };
  const Bytes dictionaryId = {0x00, 0x01, 0x00, 0x01};
  Bytes withDictionary = header(0x78, 0x20);
  withDictionary.insert(withDictionary.begin() + 2, dictionaryId.begin(), dictionaryId.end());
  const struct {
    const char* name;
    Bytes input;
    int status;
  } cases[] = {
      {"window 32 KiB", header(0x78, 0), Z_STREAM_END},
      {"window 256 bytes", header(0x08, 0), Z_STREAM_END},
      {"window 64 KiB", header(0x88, 0), Z_DATA_ERROR},
      {"method 7", header(0x77, 0), Z_DATA_ERROR},
      {"bad check", {0x78, 0x9d, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, Z_DATA_ERROR},
      {"preset dictionary", withDictionary, Z_NEED_DICT},
      {"dictionary id cut", Bytes(withDictionary.begin(), withDictionary.begin() + 4), Z_BUF_ERROR},
      {"one byte", {0x78}, Z_BUF_ERROR},
      {"nothing", {}, Z_BUF_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (Chunking chunking : {kApplierChunking, kTinyChunking}) {
      EXPECT_EQ(ThroughZlib(c.input, chunking).status, c.status);
      EXPECT_TRUE(SameOutcome(c.input, chunking));
    }
  }
  const Bytes dictionary = MixedContent(300, 9);
  const Stream preset =
      Deflate("preset", MixedContent(900, 9), 6, Z_DEFAULT_STRATEGY, 0, dictionary);
  EXPECT_EQ(ThroughInflateStream(preset.compressed, kApplierChunking).status, Z_NEED_DICT);
}

// The error ring holds zlib's status with 19903 on top, as the log shows it.
TEST(InflateStreamTest, FailureRecordsZlibStatus) {
  const Stream stream = Deflate("dynamic", MixedContent(5000, 3), 9, Z_DEFAULT_STRATEGY);
  Bytes badChecksum = stream.compressed;
  badChecksum.back() ^= 1;
  const struct {
    const char* name;
    Bytes input;
    std::deque<int> ring;
  } cases[] = {
      {"cut", Bytes(stream.compressed.begin(), stream.compressed.end() - 3), {Z_BUF_ERROR, 19903}},
      {"bad checksum", badChecksum, {Z_DATA_ERROR, 19903}},
      {"bad header", {0x78, 0x9d, 0x03, 0x00}, {Z_DATA_ERROR, 19903}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThroughInflateStream(c.input, kApplierChunking);
    std::deque<int> ring;
    Dorn::Error::CopyErrors(ring);
    EXPECT_EQ(ring, c.ring);
  }
  Dorn::Error::ClearErrors();
}

}  // namespace
}  // namespace Component::Patch::DiRavor
