/*
 * Tests DiRavorReader on patches built with DiRavorWriter or as raw bytes, read with a Recorder
 * bound to every handler slot. The Recorder logs each call as a line of text, gathers delivered
 * block data, answers each slot with a configured result and can record a code or throw first; it
 * also logs when a handler is entered with a non-empty error ring or the wrong user data. Each
 * test fixes the events in order and, after a failure, the exact ring from Testing::Errors, oldest
 * first. A table of malformed files ties each failure to its codes, and sweeps over cut, flipped
 * and random bytes check that damaged files fail with codes and that only cuts between chunks read
 * cleanly.
 */
#include "component/patch/diravor/diravor_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "component/patch/diravor/diravor_test_support.h"
#include "component/patch/diravor/diravor_writer.h"
#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {
namespace {

using namespace std::string_literals;
using Dorn::Misc::Utf8String;
using Testing::Errors;

// Logs every handler call as text and answers with configurable results.
class Recorder {
 public:
  // One line per handler call, in call order; tests compare the whole vector.
  std::vector<std::string> events;
  std::string data;                    // all delivered block data, in order
  std::map<std::string, int> results;  // slot name -> result; 0 when absent
  std::string recordIn;                // slot that records `recordCode` before answering
  // Tests use 555 here, so a code kept from a handler stands apart from the reader's own codes.
  int recordCode = 0;
  std::string throwIn;  // slot that throws `throwCode` (0: a std::runtime_error)
  // Used with throwIn; the default 0 throws a std::runtime_error and not an error-ring code.
  int throwCode = 0;

  // Binds all eleven slots to this object, so every record the reader hands out ends up in events.
  void BindTo(DiRavorReader& reader) {
    reader.onFileHeader.Bind(this, &Recorder::FileHeader);
    reader.onOption1.Bind(this, &Recorder::Option1);
    reader.onOption2.Bind(this, &Recorder::Option2);
    reader.onOptionsEnd.Bind(this, &Recorder::OptionsEnd);
    reader.onFreeSpace.Bind(this, &Recorder::FreeSpace);
    reader.onEntryBegin.Bind(this, &Recorder::EntryBegin);
    reader.onBlockHeader.Bind(this, &Recorder::BlockHeader);
    reader.onBlockData.Bind(this, &Recorder::BlockData);
    reader.onEntryEnd.Bind(this, &Recorder::EntryEnd);
    reader.onAddDirectory.Bind(this, &Recorder::AddDirectory);
    reader.onDeleteDirectory.Bind(this, &Recorder::DeleteDirectory);
  }

 private:
  // Logs the event first, so a call that then throws or fails still shows; the user-data suffix
  // checks that Read passes its userData to every slot.
  int Answer(const std::string& slot, void* userData, const std::string& event) {
    events.push_back(userData == this ? event : event + " (wrong user data)");
    // Each handler starts with an empty ring.
    if (Dorn::Error::HasError()) events.push_back("ring not cleared before " + slot);
    // Recorded before answering, so a −1 answer shows whether the reader keeps this code instead
    // of adding its own.
    if (slot == recordIn) Dorn::Error::AddError(recordCode);
    if (slot == throwIn) {
      if (throwCode == 0) throw std::runtime_error("handler failure");
      // An error-ring code thrown through the reader; Read's catch leaves the ring as this throw
      // left it.
      Dorn::Error::ThrowError(throwCode);
    }
    // Slots without a configured result answer 0: go on and, for the entry slots, deliver.
    const auto found = results.find(slot);
    return found == results.end() ? 0 : found->second;
  }

  // Shows version, entryCount, valueB and valueC after conversion, and flags an empty path, since
  // onFileHeader is the only slot given the patch path.
  int FileHeader(const Utf8String& path, const FileHeaderV2& header, void* userData) {
    return Answer("fileHeader", userData,
                  "header v" + std::to_string(header.version) + " n" +
                      std::to_string(header.entryCount) + " b" + std::to_string(header.valueB) +
                      " c" + std::to_string(header.valueC) +
                      (path.GetByteLength() > 0 ? "" : " no path"));
  }
  int Option1(bool value, void* userData) {
    return Answer("option1", userData, std::string("option1 ") + (value ? "on" : "off"));
  }
  int Option2(bool value, void* userData) {
    return Answer("option2", userData, std::string("option2 ") + (value ? "on" : "off"));
  }
  int OptionsEnd(void* userData) { return Answer("optionsEnd", userData, "optionsEnd"); }
  int FreeSpace(const ApplyFreeSpace& space, void* userData) {
    return Answer("freeSpace", userData,
                  "freeSpace " + std::to_string(space.sizeA) + " " + std::to_string(space.sizeB));
  }
  int EntryBegin(const Utf8String& path, unsigned blockCount, void* userData) {
    return Answer("entryBegin", userData,
                  "begin " + path.ToStdString() + " " + std::to_string(blockCount));
  }
  // One byte of each digest plus every size is enough to tell the blocks of WriteFullPatch apart
  // and to see the sizes in host order.
  int BlockHeader(const DeltaDataHeaderV2& header, void* userData) {
    return Answer("blockHeader", userData,
                  "block " + std::string(1, char(header.operation)) + char(header.compression) +
                      " " + std::to_string(header.oldDigest[0]) + "/" +
                      std::to_string(header.newDigest[19]) + " attr" +
                      std::to_string(header.attributes) + " size" +
                      std::to_string(header.dataSize) + " aux" + std::to_string(header.auxSize) +
                      " new" + std::to_string(header.newSize));
  }
  // Appends the bytes before answering, so data holds each piece even when the answer is skip or
  // −1.
  int BlockData(const unsigned char* bytes, unsigned length, unsigned remaining, void* userData) {
    data.append(reinterpret_cast<const char*>(bytes), length);
    return Answer("blockData", userData,
                  "data " + std::to_string(length) + " " + std::to_string(remaining));
  }
  int EntryEnd(const Utf8String& path, void* userData) {
    return Answer("entryEnd", userData, "end " + path.ToStdString());
  }
  int AddDirectory(const Utf8String& path, void* userData) {
    return Answer("addDirectory", userData, "adir " + path.ToStdString());
  }
  int DeleteDirectory(const Utf8String& path, void* userData) {
    return Answer("deleteDirectory", userData, "deld " + path.ToStdString());
  }
};

class DiRavorReaderTest : public ::testing::Test {
 protected:
  // Several failures push onto what the ring holds: start each test empty.
  void SetUp() override { Dorn::Error::ClearErrors(); }

  // Inside dir_, which each test gets afresh.
  std::string PatchPath() const { return dir_.Join("patch.drv"); }

  // Writes a patch with the writer; `build` adds everything after the magic.
  void Write(const std::function<void(DiRavorWriter&)>& build) {
    DiRavorWriter writer;
    ASSERT_TRUE(writer.Open(PatchPath()));
    // The magic always comes first; build adds only chunks and raw bytes.
    ASSERT_TRUE(writer.Magic());
    build(writer);
    ASSERT_TRUE(writer.Close());
  }

  // A new reader for each call, so bindings and reader state never carry over between reads.
  bool ReadWith(Recorder& recorder) {
    DiRavorReader reader;
    recorder.BindTo(reader);
    return reader.Read(PatchPath(), &recorder);
  }

  // Unbound slots keep their defaults, which skip entry data and ignore the null user data.
  bool ReadWithDefaults() {
    DiRavorReader reader;
    return reader.Read(PatchPath(), nullptr);
  }

  Platform::TemporaryDirectory dir_;
};

// Header, free space, both options, two entries, a directory pair.
void WriteFullPatch(DiRavorWriter& writer, uint8_t version, const std::string& data) {
  // Declares two entries, matching the two Entry chunks below; valueB and valueC are set to see
  // them arrive.
  FileHeaderV2 header = Testing::SampleHeader(version, 2);
  header.valueB = 4;
  header.valueC = 5;
  ASSERT_TRUE(writer.FileHeader(header));
  // A negative sizeA and a sizeB above 32 bits check that both are read as full signed 64-bit
  // values: 1 << 40 prints as 1099511627776.
  ASSERT_TRUE(writer.FreeSpace({-3, 1LL << 40}));
  ASSERT_TRUE(writer.Option(kOptionIgnoreMissing, 9, 1));
  ASSERT_TRUE(writer.Option(kOptionIgnoreMismatch, 0, 0));
  DiRavorBlock first{Testing::SampleBlockHeader(kOperationModify, kCompressionNone, 10), data, {}};
  // Empty data, to check that a zero-size block still gets one data call.
  DiRavorBlock empty{Testing::SampleBlockHeader(kOperationDelete, kCompressionNone, 20), "", {}};
  first.header.attributes = kAttributeReadOnly;
  ASSERT_TRUE(writer.Entry("data/game.bin", {first, empty}));
  ASSERT_TRUE(writer.AddDirectory("data/new"));
  // An entry with no blocks goes from begin straight to end.
  ASSERT_TRUE(writer.Entry("readme.txt", {}));
  ASSERT_TRUE(writer.DeleteDirectory("data/old"));
}

// A hand-built file with only a file header chunk: no free space and no options, yet onOptionsEnd
// still runs once.
TEST_F(DiRavorReaderTest, ReadsTheMinimalPatchOfFortyFourBytes) {
  const uint8_t minimal[44] = {0x91, 0x44, 0x49, 0x52, 0x41, 0x56, 0x4F, 0x52, 0x0D, 0x0A, 0x1A,
                               0x0A, 0x00, 0x00, 0x00, 0x14, 0x46, 0x48, 0x44, 0x52, 0x00, 0x00,
                               0x02, 0x00, 0,    0,    0,    0,    0,    0,    0,    0,    0,
                               0,    0,    0,    0,    0,    0,    0,    0xF8, 0xA9, 0xBD, 0xF7};
  Testing::WriteBytes(PatchPath(),
                      std::string(reinterpret_cast<const char*>(minimal), sizeof minimal));
  Recorder recorder;
  Dorn::Error::SetError(1);  // a success leaves the ring empty
  EXPECT_TRUE(ReadWith(recorder));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"header v2 n0 b0 c0", "optionsEnd"}));
  EXPECT_TRUE(Errors().empty());
}

// 5000 bytes give pieces of 2048, 2048 and 904, each with what is left after it: 2952, 904 and 0.
TEST_F(DiRavorReaderTest, DeliversEveryRecordInFileOrder) {
  const std::string data = Testing::Pattern(5000, 1);
  Write([&](DiRavorWriter& writer) { WriteFullPatch(writer, 2, data); });
  Recorder recorder;
  ASSERT_TRUE(ReadWith(recorder)) << ::testing::PrintToString(Errors());
  EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                 "header v2 n2 b4 c5",
                                 "freeSpace -3 1099511627776",
                                 "option1 on",
                                 "option2 off",
                                 "optionsEnd",
                                 "begin data/game.bin 2",
                                 "block MN 10/30 attr2 size5000 aux7 new1010",
                                 "data 2048 2952",
                                 "data 2048 904",
                                 "data 904 0",
                                 "block DN 20/40 attr0 size0 aux7 new1020",
                                 "data 0 0",
                                 "end data/game.bin",
                                 "adir data/new",
                                 "begin readme.txt 0",
                                 "end readme.txt",
                                 "deld data/old",
                             }));
  // The delivered pieces join back into exactly the written data.
  EXPECT_EQ(recorder.data, data);
}

// With version 1 the reader takes 52-byte block headers, so auxSize and newSize lie beyond them
// and read as zero, unlike the version-2 events above.
TEST_F(DiRavorReaderTest, VersionOneBlockHeadersAreFiftyTwoBytes) {
  Write([](DiRavorWriter& writer) { WriteFullPatch(writer, 1, "abc"); });
  DiRavorReader reader;
  Recorder recorder;
  recorder.BindTo(reader);
  ASSERT_TRUE(reader.Read(PatchPath(), &recorder)) << ::testing::PrintToString(Errors());
  EXPECT_EQ(reader.GetBlockHeaderSize(), 52u);
  EXPECT_EQ(reader.GetFileHeader().version, 1);
  EXPECT_EQ(reader.GetFileHeader().entryCount, 2u);
  EXPECT_EQ(reader.GetFreeSpace().sizeB, 1LL << 40);
  // Index 6 is the first block event, after the header, free space, two options, optionsEnd and
  // begin.
  EXPECT_EQ(recorder.events.at(6), "block MN 10/30 attr2 size3 aux0 new0");
  EXPECT_EQ(recorder.data, "abc");
}

TEST_F(DiRavorReaderTest, ShortFileHeaderPayloadReadsTheRestAsZero) {
  Write([](DiRavorWriter& writer) {
    FileHeaderV2 header = Testing::SampleHeader(2, 77);
    const std::string full = DiRavorWriter::EncodeFileHeader(header);
    // Only the first 4 of the 20 header bytes: version at byte 2 survives and every later field
    // reads as zero.
    ASSERT_TRUE(writer.RawChunk(kTagFileHeader, full.substr(0, 4)));
  });
  DiRavorReader reader;
  Recorder recorder;
  recorder.BindTo(reader);
  EXPECT_TRUE(reader.Read(PatchPath(), &recorder));
  // 77 was written as the entry count but lies beyond the 4 bytes kept.
  EXPECT_EQ(reader.GetFileHeader().entryCount, 0u);
  EXPECT_EQ(reader.GetBlockHeaderSize(), 60u);
}

// The default handlers skip every entry body, yet a flipped bit 6000 bytes into the data still
// fails the read, so skipped data is still checked.
TEST_F(DiRavorReaderTest, DefaultHandlersSkipEntryDataButVerifyIt) {
  Write([](DiRavorWriter& writer) { WriteFullPatch(writer, 2, Testing::Pattern(9000, 2)); });
  EXPECT_TRUE(ReadWithDefaults());
  std::string bytes = Testing::ReadBytes(PatchPath());
  const std::size_t inData = bytes.find(Testing::Pattern(9000, 2)) + 6000;
  bytes[inData] ^= 0x01;
  Testing::WriteBytes(PatchPath(), bytes);
  EXPECT_FALSE(ReadWithDefaults());
  // The last code is the entry step's, the same one stepCode gives for ETRY further down.
  EXPECT_EQ(Errors(), (std::vector<int>{20643, 20641, 20638}));
}

// A skimming reader walks the same records without reading skipped data:
// damaged data does not stop it, and a patch cut inside the data ends it
// where the next read finds nothing, after the entries before the cut.
TEST_F(DiRavorReaderTest, SkimmingPassesSkippedDataUnreadAndUnchecked) {
  // 300000 bytes, so the flip at 200000 and the cut at 100000 both fall deep inside the first
  // entry's data.
  const std::string data = Testing::Pattern(300000, 4);
  Write([&](DiRavorWriter& writer) { WriteFullPatch(writer, 2, data); });
  std::string bytes = Testing::ReadBytes(PatchPath());
  bytes[bytes.find(data) + 200000] ^= 0x01;
  Testing::WriteBytes(PatchPath(), bytes);
  const std::vector<std::string> expected = {"header v2 n2 b4 c5", "freeSpace -3 1099511627776",
                                             "option1 on",         "option2 off",
                                             "optionsEnd",         "begin data/game.bin 2",
                                             "end data/game.bin",  "adir data/new",
                                             "begin readme.txt 0", "end readme.txt",
                                             "deld data/old"};
  {
    DiRavorReader reader;
    reader.SetSkimming(true);
    Recorder recorder;
    recorder.BindTo(reader);
    // Skimming only passes over data a handler skips, so entryBegin answers 1.
    recorder.results["entryBegin"] = 1;
    EXPECT_TRUE(reader.Read(PatchPath(), &recorder)) << ::testing::PrintToString(Errors());
    EXPECT_EQ(recorder.events, expected);
  }
  // The same damaged file read without skimming fails, because the skipped data's checksum is then
  // compared.
  Recorder checked;
  checked.results["entryBegin"] = 1;
  EXPECT_FALSE(ReadWith(checked));

  // Cut halfway into the first entry's data.
  Testing::WriteBytes(PatchPath(), bytes.substr(0, bytes.find(data) + 100000));
  DiRavorReader reader;
  reader.SetSkimming(true);
  Recorder recorder;
  recorder.BindTo(reader);
  recorder.results["entryBegin"] = 1;
  EXPECT_FALSE(reader.Read(PatchPath(), &recorder));
  // The first six events end with that entry's begin; neither its end nor any later record is
  // delivered.
  EXPECT_EQ(recorder.events, std::vector<std::string>(expected.begin(), expected.begin() + 6));
}

// entryBegin answering 1 hides the blocks, but onEntryEnd still runs once the checksum matched.
TEST_F(DiRavorReaderTest, SkippedEntryStillEndsAfterItsChecksum) {
  Write([](DiRavorWriter& writer) { WriteFullPatch(writer, 2, "payload"); });
  Recorder recorder;
  recorder.results["entryBegin"] = 1;
  ASSERT_TRUE(ReadWith(recorder));
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"header v2 n2 b4 c5", "freeSpace -3 1099511627776",
                                      "option1 on", "option2 off", "optionsEnd",
                                      "begin data/game.bin 2", "end data/game.bin", "adir data/new",
                                      "begin readme.txt 0", "end readme.txt", "deld data/old"}));
  EXPECT_TRUE(recorder.data.empty());
}

TEST_F(DiRavorReaderTest, SkippedBlockAndSkippedRestOfData) {
  const std::string data = Testing::Pattern(5000, 3);
  Write([&](DiRavorWriter& writer) {
    ASSERT_TRUE(writer.FileHeader(Testing::SampleHeader(2, 1)));
    // Two identical blocks of 5000 bytes in one entry; the reader only passes the compression byte
    // along.
    DiRavorBlock block{Testing::SampleBlockHeader(kOperationAdd, kCompressionZlib, 1), data, {}};
    ASSERT_TRUE(writer.Entry("a", {block, block}));
  });
  // Block data answered with 1 after its first piece: the rest of that
  // block is skipped, the next block is offered again.
  Recorder recorder;
  recorder.results["blockData"] = 1;
  ASSERT_TRUE(ReadWith(recorder)) << ::testing::PrintToString(Errors());
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"header v2 n1 b0 c0", "optionsEnd", "begin a 2",
                                      "block AZ 1/21 attr0 size5000 aux7 new1001", "data 2048 2952",
                                      "block AZ 1/21 attr0 size5000 aux7 new1001", "data 2048 2952",
                                      "end a"}));
  // Each block gave only its first 2048-byte piece before the skip.
  EXPECT_EQ(recorder.data, data.substr(0, 2048) + data.substr(0, 2048));

  Recorder skipper;
  // Skipping at the block header gives no data events: header, optionsEnd, begin, two blocks and
  // end make six.
  skipper.results["blockHeader"] = 1;
  ASSERT_TRUE(ReadWith(skipper));
  EXPECT_EQ(skipper.events.size(), 6u);
  EXPECT_TRUE(skipper.data.empty());
}

// 2 from any go-on slot is taken as go on; only the entry slots treat results other than 0 and 1
// as failures.
TEST_F(DiRavorReaderTest, HandlerResultsOtherThanMinusOneGoOn) {
  Write([](DiRavorWriter& writer) { WriteFullPatch(writer, 2, "xyz"); });
  Recorder recorder;
  for (const char* slot : {"fileHeader", "option1", "option2", "optionsEnd", "freeSpace",
                           "entryEnd", "addDirectory", "deleteDirectory"}) {
    recorder.results[slot] = 2;
  }
  EXPECT_TRUE(ReadWith(recorder));
  // The full patch with 3 bytes of data gives 15 events, data 3 0 and data 0 0 among them, so no
  // slot stopped the read.
  EXPECT_EQ(recorder.events.size(), 15u);
}

TEST_F(DiRavorReaderTest, UnknownChunksAndOptionsArePassedOverAndVerified) {
  const uint32_t newTag = MakeTag("XTRA");
  Write([&](DiRavorWriter& writer) {
    ASSERT_TRUE(writer.FileHeader(Testing::SampleHeader(2)));
    // An option with unknown id 7 and extra bytes, passed over through its declared length with no
    // event.
    ASSERT_TRUE(
        writer.RawChunk(kTagOption, DiRavorWriter::EncodeOption(7, 0, 1) + "longer option"));
    ASSERT_TRUE(writer.Option(kOptionIgnoreMissing, 0, 1));
    ASSERT_TRUE(writer.RawChunk(newTag, "future data"));
    ASSERT_TRUE(writer.AddDirectory("d"));
    // A second file header in the main section is passed over like any unknown chunk.
    ASSERT_TRUE(
        writer.RawChunk(kTagFileHeader, DiRavorWriter::EncodeFileHeader(Testing::SampleHeader(2))));
  });
  Recorder recorder;
  ASSERT_TRUE(ReadWith(recorder)) << ::testing::PrintToString(Errors());
  // Only the known records appear: no event for the unknown option, the XTRA chunk or the late
  // header.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"header v2 n0 b0 c0", "option1 on", "optionsEnd", "adir d"}));

  // The checksum of a passed-over chunk still counts.
  std::string bytes = Testing::ReadBytes(PatchPath());
  // 0x20 changes the case of the first letter of "future data", inside the passed-over chunk.
  bytes[bytes.find("future")] ^= 0x20;
  Testing::WriteBytes(PatchPath(), bytes);
  EXPECT_FALSE(ReadWithDefaults());
  EXPECT_EQ(Errors(), (std::vector<int>{20643, 20641, 20644}));
}

TEST_F(DiRavorReaderTest, HandlerExceptionsEndTheFile) {
  Write([](DiRavorWriter& writer) { WriteFullPatch(writer, 2, "xyz"); });
  Recorder thrower;
  // A code thrown from a handler ends up alone in the ring, since the throw bypasses Read's own
  // ThrowError calls.
  thrower.throwIn = "blockData";
  thrower.throwCode = 4242;
  EXPECT_FALSE(ReadWith(thrower));
  EXPECT_EQ(Errors(), (std::vector<int>{4242}));

  Recorder other;
  // A std::runtime_error leaves only the single code set by Read's catch-all.
  other.throwIn = "entryEnd";
  EXPECT_FALSE(ReadWith(other));
  EXPECT_EQ(Errors(), (std::vector<int>{20600}));

  // The file was closed on the way out: the same reader reads again.
  Recorder fine;
  // The patch still reads cleanly after two reads ended by exceptions.
  EXPECT_TRUE(ReadWith(fine));
}

TEST_F(DiRavorReaderTest, ReaderCanBeReusedForASecondPass) {
  Write([](DiRavorWriter& writer) { WriteFullPatch(writer, 2, "xyz"); });
  DiRavorReader reader;
  Recorder recorder;
  recorder.BindTo(reader);
  ASSERT_TRUE(reader.Read(PatchPath(), &recorder));
  const std::size_t firstPass = recorder.events.size();
  // A second Read on the same reader delivers every record again, doubling the events.
  ASSERT_TRUE(reader.Read(PatchPath(), &recorder));
  EXPECT_EQ(recorder.events.size(), 2 * firstPass);
}

// Every payload byte of every chunk matters: with the default handlers a
// flipped byte fails the chunk's checksum (or, for a path length, its
// framing), under the code of the chunk's step.
TEST_F(DiRavorReaderTest, AnyChangedPayloadByteFailsItsChunk) {
  Write([](DiRavorWriter& writer) { WriteFullPatch(writer, 2, "some data"); });
  const std::string original = Testing::ReadBytes(PatchPath());
  struct Chunk {
    std::size_t offset;
    uint32_t length;
    uint32_t tag;
  };
  std::vector<Chunk> chunks;
  // Walks the framing: each chunk takes 8 header bytes, its declared length and 4 checksum bytes.
  for (std::size_t at = kMagicSize; at < original.size();) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(original.data() + at);
    chunks.push_back({at, LoadBe32(bytes), LoadBe32(bytes + 4)});
    at += kChunkHeaderSize + chunks.back().length + kChecksumSize;
  }
  const std::map<uint32_t, int> stepCode = {
      {kTagFileHeader, 20630}, {kTagFreeSpace, 20703},    {kTagOption, 20651},
      {kTagEntry, 20638},      {kTagAddDirectory, 20704}, {kTagDeleteDirectory, 20705}};
  // FHDR, APFS, two APLY, two ETRY, ADIR and DELD.
  ASSERT_EQ(chunks.size(), 8u);
  for (const Chunk& chunk : chunks) {
    for (uint32_t i = 0; i < chunk.length; ++i) {
      std::string bytes = original;
      // One payload byte changed per run; length, tag and checksum bytes stay intact.
      bytes[chunk.offset + kChunkHeaderSize + i] ^= 0x40;
      Testing::WriteBytes(PatchPath(), bytes);
      EXPECT_FALSE(ReadWithDefaults()) << "chunk at " << chunk.offset << " byte " << i;
      const std::vector<int> codes = Errors();
      ASSERT_FALSE(codes.empty());
      EXPECT_EQ(codes.back(), stepCode.at(chunk.tag))
          << "chunk at " << chunk.offset << " byte " << i;
      // In entry and directory chunks the first 4 payload bytes are the path length; changing one
      // breaks the framing before the checksum, so only the last code is fixed.
      const bool pathLengthField = (chunk.tag == kTagEntry || chunk.tag == kTagAddDirectory ||
                                    chunk.tag == kTagDeleteDirectory) &&
                                   i < 4;
      if (!pathLengthField) {
        EXPECT_EQ(codes, (std::vector<int>{20643, 20641, stepCode.at(chunk.tag)}))
            << "chunk at " << chunk.offset << " byte " << i;
      }
    }
  }
}

// Cutting a valid patch anywhere fails unless the cut falls between chunks.
// A cut inside a chunk header gives 20652 in the main section; the first
// chunk after the options is still peeked at by the options step.
TEST_F(DiRavorReaderTest, TruncationFailsExceptBetweenChunks) {
  // 300 bytes of data keep the number of cut sizes small.
  Write([](DiRavorWriter& writer) { WriteFullPatch(writer, 2, Testing::Pattern(300, 4)); });
  const std::string original = Testing::ReadBytes(PatchPath());
  std::vector<std::size_t> starts;
  std::vector<uint32_t> tags;
  for (std::size_t at = kMagicSize; at < original.size();) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(original.data() + at);
    starts.push_back(at);
    tags.push_back(LoadBe32(bytes + 4));
    at += kChunkHeaderSize + LoadBe32(bytes) + kChecksumSize;
  }
  // The first ETRY chunk's header is peeked at by the options step, not read by the main loop.
  const std::size_t firstMain = std::find(tags.begin(), tags.end(), kTagEntry) - tags.begin();
  ASSERT_LT(firstMain, tags.size());
  // Every prefix shorter than the whole file, starting from empty.
  for (std::size_t size = 0; size < original.size(); ++size) {
    Testing::WriteBytes(PatchPath(), original.substr(0, size));
    Dorn::Error::ClearErrors();
    Recorder recorder;
    const bool read = ReadWith(recorder);
    // Only a size equal to the start of the second or a later chunk reads cleanly; a cut right
    // after the magic still lacks the required file header.
    const bool betweenChunks = std::count(starts.begin() + 1, starts.end(), size) > 0;
    EXPECT_EQ(read, betweenChunks) << "size " << size;
    if (read) continue;
    const std::vector<int> codes = Errors();
    ASSERT_FALSE(codes.empty()) << "size " << size;
    if (size < kMagicSize) {
      EXPECT_EQ(codes, (std::vector<int>{20628})) << "size " << size;
      continue;
    }
    std::size_t chunk = 0;
    while (chunk + 1 < starts.size() && starts[chunk + 1] <= size) ++chunk;
    const std::size_t intoChunk = size - starts[chunk];
    // Only cuts inside an 8-byte chunk header are pinned further; cuts in payloads and checksums
    // need only fail with some code.
    if (intoChunk == 0 || intoChunk >= kChunkHeaderSize) continue;
    if (chunk > firstMain) {
      EXPECT_EQ(codes.back(), 20652) << "size " << size;
    } else if (chunk == firstMain) {
      // PeekTag in ReadOptionChunks finds 1 to 7 bytes, so the ring holds the read-failed and peek
      // codes, then the options step's code.
      EXPECT_EQ(codes, (std::vector<int>{20600, 20649, 20651})) << "size " << size;
    }
  }
}

// One malformed patch and the exact ring it must leave.
struct MalformedCase {
  const char* name;
  std::function<void(DiRavorWriter&)> build;  // everything after the magic
  std::function<void(Recorder&)> setup;       // handler answers; may be empty
  std::vector<int> codes;                     // the ring afterwards, oldest first
};

// Lets gtest print a row by its name.
void PrintTo(const MalformedCase& param, std::ostream* out) { *out << param.name; }

// An entry payload: length-prefixed path, block count, then rest as given, so framing can be
// broken on purpose.
std::string Entry(const std::string& path, uint32_t count, const std::string& rest) {
  return DiRavorWriter::EncodePath(path) + DiRavorWriter::EncodeU32(count) + rest;
}

// A valid version-2 header declaring one entry.
void V2Header(DiRavorWriter& writer) {
  ASSERT_TRUE(writer.FileHeader(Testing::SampleHeader(2, 1)));
}

std::function<void(Recorder&)> Answer(const std::string& slot, int result) {
  return [=](Recorder& recorder) { recorder.results[slot] = result; };
}

// Like Answer, but the slot also records 555 first, to check that the reader keeps a handler's own
// code.
std::function<void(Recorder&)> RecordAndAnswer(const std::string& slot, int result) {
  return [=](Recorder& recorder) {
    recorder.results[slot] = result;
    recorder.recordIn = slot;
    recorder.recordCode = 555;
  };
}

// A v2 block header with the given dataSize, followed by `data`.
std::string Block(uint32_t dataSize, const std::string& data) {
  DeltaDataHeaderV2 header = Testing::SampleBlockHeader(kOperationAdd, kCompressionNone, 0);
  // dataSize may differ from data.size(), so a block can claim more bytes than its chunk holds.
  header.dataSize = dataSize;
  // Always the 60-byte form, matching the version 2 that V2Header selects.
  return DiRavorWriter::EncodeBlockHeader(header, 60) + data;
}

std::vector<MalformedCase> MalformedCases() {
  const std::string fhdr = DiRavorWriter::EncodeFileHeader(Testing::SampleHeader(2));
  // Path "f" and one 3-byte block: 5 + 4 + 63 = 72 payload bytes.
  const std::string goodEntry = Entry("f", 1, Block(3, "abc"));
  return {
      {"only the magic", [](DiRavorWriter&) {}, {}, {20654, 20652, 20630}},
      {"file header length cut",
       [](DiRavorWriter& w) { w.RawBytes(std::string(2, '\0')); },
       {},
       {20600, 20646, 20652, 20630}},
      {"file header tag cut",
       [](DiRavorWriter& w) { w.RawBytes(DiRavorWriter::EncodeU32(20) + "FH"); },
       {},
       {20600, 20647, 20652, 20630}},
      {"first chunk is not FHDR",
       [=](DiRavorWriter& w) { w.RawChunk(kTagEntry, goodEntry); },
       {},
       {20644, 20630}},
      {"file header longer than 20",
       [=](DiRavorWriter& w) { w.RawChunk(kTagFileHeader, fhdr + "x"); },
       {},
       {20712, 20630}},
      {"file header payload cut",
       [=](DiRavorWriter& w) {
         // Declares 20 payload bytes but only 9 follow.
         w.RawBytes(DiRavorWriter::EncodeU32(20) + "FHDR" + fhdr.substr(0, 9));
       },
       {},
       {20600, 20645, 20630}},
      {"file header checksum wrong",
       [=](DiRavorWriter& w) { w.RawChunk(kTagFileHeader, fhdr, 20, 0x12345678); },
       {},
       {20643, 20641, 20630}},
      {"file header checksum cut",
       [=](DiRavorWriter& w) { w.RawBytes(DiRavorWriter::EncodeU32(20) + "FHDR" + fhdr + "ab"); },
       {},
       {20600, 20642, 20641, 20630}},
      {"version 0",
       [](DiRavorWriter& w) { w.FileHeader(Testing::SampleHeader(0)); },
       {},
       {20696, 20630}},
      {"version 3",
       [](DiRavorWriter& w) { w.FileHeader(Testing::SampleHeader(3)); },
       {},
       {20696, 20630}},
      {"file header of two bytes",
       [=](DiRavorWriter& w) { w.RawChunk(kTagFileHeader, fhdr.substr(0, 2)); },
       {},
       {20696, 20630}},
      {"onFileHeader -1", V2Header, Answer("fileHeader", -1), {20631, 20630}},
      {"onFileHeader records and fails", V2Header, RecordAndAnswer("fileHeader", -1), {555, 20630}},
      {"free space peek cut",
       [](DiRavorWriter& w) {
         V2Header(w);
         // 3 bytes where PeekTag wants 8: a cut peek and not a clean end.
         w.RawBytes("APF");
       },
       {},
       {20600, 20649, 20703}},
      {"free space payload cut",
       [](DiRavorWriter& w) {
         V2Header(w);
         // Only 10 of the first 16 free-space bytes.
         w.RawBytes(DiRavorWriter::EncodeU32(20) + "APFS" + std::string(10, '\0'));
       },
       {},
       {20600, 20645, 20703}},
      {"free space checksum wrong",
       [](DiRavorWriter& w) {
         V2Header(w);
         // Checksum 0 in place of the computed one.
         w.RawChunk(kTagFreeSpace, DiRavorWriter::EncodeFreeSpace({1, 2}), 20, 0);
       },
       {},
       {20643, 20641, 20703}},
      {"onFreeSpace -1",
       [](DiRavorWriter& w) {
         V2Header(w);
         w.FreeSpace({1, 2});
       },
       Answer("freeSpace", -1),
       {20702, 20703}},
      {"option peek cut",
       [](DiRavorWriter& w) {
         V2Header(w);
         w.FreeSpace({1, 2});
         // A length and half a tag, so the options step's peek sees only 6 bytes.
         w.RawBytes(DiRavorWriter::EncodeU32(12) + "AP");
       },
       {},
       {20600, 20649, 20651}},
      {"option id cut",
       [](DiRavorWriter& w) {
         V2Header(w);
         // Id 1 complete, aux cut after 2 bytes.
         w.RawBytes(DiRavorWriter::EncodeU32(12) + "APLY" + "\0\0\0\1\0\0"s);
       },
       {},
       {20600, 20645, 20651}},
      {"option value cut",
       [](DiRavorWriter& w) {
         V2Header(w);
         // 10 of the 12 option bytes: id and aux read, value cut.
         w.RawBytes(DiRavorWriter::EncodeU32(12) + "APLY" +
                    DiRavorWriter::EncodeOption(1, 0, 0).substr(0, 10));
       },
       {},
       {20600, 20645, 20651}},
      {"option checksum wrong",
       [](DiRavorWriter& w) {
         V2Header(w);
         // Known id 2 with checksum 1.
         w.RawChunk(kTagOption, DiRavorWriter::EncodeOption(2, 0, 1), 12, 1);
       },
       {},
       {20643, 20641, 20651}},
      {"unknown option shorter than its id",
       [](DiRavorWriter& w) {
         V2Header(w);
         const std::string payload = DiRavorWriter::EncodeOption(9, 0, 0).substr(0, 8);
         // Unknown id 9 with declared length 4, below the 8 bytes of id and aux already read; the
         // checksum matches, so only the length is wrong.
         w.RawChunk(kTagOption, payload, 4, DiRavorWriter::ChunkChecksum(kTagOption, payload));
       },
       {},
       {20648, 20651}},
      {"onOption1 -1",
       [](DiRavorWriter& w) {
         V2Header(w);
         // Id 1 reaches onOption1, which answers −1.
         w.Option(1, 0, 1);
       },
       Answer("option1", -1),
       {20635, 20651}},
      {"onOption2 -1",
       [](DiRavorWriter& w) {
         V2Header(w);
         // Id 2 reaches onOption2 instead.
         w.Option(2, 0, 1);
       },
       Answer("option2", -1),
       {20653, 20651}},
      {"onOption2 records and fails",
       [](DiRavorWriter& w) {
         V2Header(w);
         w.Option(2, 0, 1);
       },
       RecordAndAnswer("option2", -1),
       {555, 20651}},
      {"onOptionsEnd -1", V2Header, Answer("optionsEnd", -1), {20636, 20651}},
      {"chunk length cut",
       [](DiRavorWriter& w) {
         V2Header(w);
         w.AddDirectory("d");
         // Two bytes of a chunk length after a complete ADIR chunk.
         w.RawBytes("\0\0"s);
       },
       {},
       {20600, 20646, 20652}},
      {"chunk tag cut",
       [](DiRavorWriter& w) {
         V2Header(w);
         w.AddDirectory("d");
         // A full length and half a tag.
         w.RawBytes(DiRavorWriter::EncodeU32(8) + "ET");
       },
       {},
       {20600, 20647, 20652}},
      {"path longer than the limit",
       [](DiRavorWriter& w) {
         V2Header(w);
         // kMaxPathLength + 1 is refused before any path byte is read.
         w.RawChunk(kTagEntry, DiRavorWriter::EncodeU32(kMaxPathLength + 1) + "abc");
       },
       {},
       {20706, 20645, 20638}},
      {"path past the chunk length",
       [](DiRavorWriter& w) {
         V2Header(w);
         const std::string payload = Entry("abcdef", 0, "");
         // Declared length 6, but path "abcdef" with its length field takes 10.
         w.RawChunk(kTagEntry, payload, 6, DiRavorWriter::ChunkChecksum(kTagEntry, payload));
       },
       {},
       {20706, 20638}},
      {"block count past the chunk length",
       [](DiRavorWriter& w) {
         V2Header(w);
         const std::string payload = Entry("abcdef", 0, "");
         // Length 12 covers the path's 10 bytes but not all 4 of the block count.
         w.RawChunk(kTagEntry, payload, 12, DiRavorWriter::ChunkChecksum(kTagEntry, payload));
       },
       {},
       {20706, 20638}},
      {"path cut by the end of the file",
       [](DiRavorWriter& w) {
         V2Header(w);
         // 3000000 is within kMaxPathLength, so reading starts and finds only 3 bytes before the
         // end of the file.
         w.RawBytes(DiRavorWriter::EncodeU32(100) + "ETRY" + DiRavorWriter::EncodeU32(3000000) +
                    "abc");
       },
       {},
       {20600, 20645, 20638}},
      {"block count cut",
       [](DiRavorWriter& w) {
         V2Header(w);
         // Path "p" and one byte of the block count.
         w.RawBytes(DiRavorWriter::EncodeU32(100) + "ETRY" + DiRavorWriter::EncodePath("p") +
                    "\0"s);
       },
       {},
       {20600, 20645, 20638}},
      {"onEntryBegin -1",
       [=](DiRavorWriter& w) {
         V2Header(w);
         w.RawChunk(kTagEntry, goodEntry);
       },
       Answer("entryBegin", -1),
       {20634, 20638}},
      {"onEntryBegin 2",
       [=](DiRavorWriter& w) {
         V2Header(w);
         // 2 is neither deliver nor skip.
         w.RawChunk(kTagEntry, goodEntry);
       },
       Answer("entryBegin", 2),
       {20634, 20638}},
      {"onEntryBegin records and fails",
       [=](DiRavorWriter& w) {
         V2Header(w);
         w.RawChunk(kTagEntry, goodEntry);
       },
       RecordAndAnswer("entryBegin", -1),
       {555, 20638}},
      {"skipped entry cut by the end of the file",
       [=](DiRavorWriter& w) {
         V2Header(w);
         // Declares all 72 bytes but stops at 40; skipping the 63-byte body runs past the end of
         // the file.
         w.RawBytes(DiRavorWriter::EncodeU32(uint32_t(goodEntry.size())) + "ETRY" +
                    goodEntry.substr(0, 40));
       },
       Answer("entryBegin", 1),
       {20600, 20648, 20638}},
      {"skipped entry of four gigabytes",
       [=](DiRavorWriter& w) {
         V2Header(w);
         // Declared length 0xFFFFFFFF, so the skip asks for far more than the file holds.
         w.RawBytes(DiRavorWriter::EncodeU32(0xFFFFFFFF) + "ETRY" + goodEntry);
       },
       Answer("entryBegin", 1),
       {20600, 20648, 20638}},
      {"onBlockHeader 2",
       [=](DiRavorWriter& w) {
         V2Header(w);
         w.RawChunk(kTagEntry, goodEntry);
       },
       Answer("blockHeader", 2),
       {20633, 20638}},
      {"onBlockHeader -1",
       [=](DiRavorWriter& w) {
         V2Header(w);
         // −1 fails through ValidChoice like any result other than 0 and 1.
         w.RawChunk(kTagEntry, goodEntry);
       },
       Answer("blockHeader", -1),
       {20633, 20638}},
      {"onBlockData -1",
       [=](DiRavorWriter& w) {
         V2Header(w);
         w.RawChunk(kTagEntry, goodEntry);
       },
       Answer("blockData", -1),
       {20632, 20638}},
      {"onBlockData 3 after recording",
       [=](DiRavorWriter& w) {
         V2Header(w);
         // 3 is invalid, and the recorded 555 stays below the step's code.
         w.RawChunk(kTagEntry, goodEntry);
       },
       RecordAndAnswer("blockData", 3),
       {555, 20638}},
      {"block header cut",
       [=](DiRavorWriter& w) {
         V2Header(w);
         // 30 bytes: 9 of path and count, 21 of the 60-byte block header.
         w.RawBytes(DiRavorWriter::EncodeU32(uint32_t(goodEntry.size())) + "ETRY" +
                    goodEntry.substr(0, 30));
       },
       {},
       {20600, 20645, 20638}},
      {"delivered block data cut",
       [=](DiRavorWriter& w) {
         V2Header(w);
         // One byte short, so the only piece of the delivered data comes up short.
         w.RawBytes(DiRavorWriter::EncodeU32(uint32_t(goodEntry.size())) + "ETRY" +
                    goodEntry.substr(0, goodEntry.size() - 1));
       },
       {},
       {20600, 20645, 20638}},
      {"skipped block data cut",
       [=](DiRavorWriter& w) {
         V2Header(w);
         // The same cut with the block skipped: the skip itself fails.
         w.RawBytes(DiRavorWriter::EncodeU32(uint32_t(goodEntry.size())) + "ETRY" +
                    goodEntry.substr(0, goodEntry.size() - 1));
       },
       Answer("blockHeader", 1),
       {20600, 20648, 20638}},
      {"bytes left over after the blocks",
       [](DiRavorWriter& w) {
         V2Header(w);
         // 5 spare bytes after the last block.
         w.RawChunk(kTagEntry, Entry("f", 1, Block(3, "abc") + "spare"));
       },
       {},
       {20648, 20638}},
      {"block data past the chunk length",
       [](DiRavorWriter& w) {
         V2Header(w);
         w.RawChunk(kTagEntry, Entry("f", 1, Block(300, "abc")));
         // Plenty of bytes follow, so only the chunk bound stops the 300-byte block from reading
         // into this chunk.
         w.AddDirectory(std::string(400, 'd'));
       },
       {},
       {20648, 20638}},
      {"four billion blocks",
       [](DiRavorWriter& w) {
         V2Header(w);
         // After the single zero-size block no bytes remain, so the second of 0xFFFFFFFF blocks
         // fails at once instead of looping.
         w.RawChunk(kTagEntry, Entry("f", 0xFFFFFFFF, Block(0, "")));
       },
       {},
       {20648, 20638}},
      {"entry checksum wrong",
       [=](DiRavorWriter& w) {
         V2Header(w);
         // Checksum 7.
         w.RawChunk(kTagEntry, goodEntry, uint32_t(goodEntry.size()), 7);
       },
       {},
       {20643, 20641, 20638}},
      {"onEntryEnd -1",
       [=](DiRavorWriter& w) {
         V2Header(w);
         w.RawChunk(kTagEntry, goodEntry);
       },
       Answer("entryEnd", -1),
       {20637, 20638}},
      {"directory path past the chunk length",
       [](DiRavorWriter& w) {
         V2Header(w);
         const std::string payload = DiRavorWriter::EncodePath("dir") + std::string(8, '\0');
         // Declared length 5 against the 7 bytes the path "dir" takes.
         w.RawChunk(kTagAddDirectory, payload, 5,
                    DiRavorWriter::ChunkChecksum(kTagAddDirectory, payload));
       },
       {},
       {20706, 20704}},
      {"directory trailer longer than 8",
       [](DiRavorWriter& w) {
         V2Header(w);
         // 12 spare bytes, so 12 remain after the path where exactly 8 must.
         w.RawChunk(kTagAddDirectory, DiRavorWriter::EncodePath("dir") + std::string(12, '\0'));
       },
       {},
       {20648, 20704}},
      {"directory trailer cut",
       [](DiRavorWriter& w) {
         V2Header(w);
         // Declares 15, 7 for the path and 8 for the trailer, but only 2 trailer bytes follow.
         w.RawBytes(DiRavorWriter::EncodeU32(15) + "DELD" + DiRavorWriter::EncodePath("dir") +
                    "\0\0"s);
       },
       {},
       {20600, 20645, 20705}},
      {"directory checksum wrong",
       [](DiRavorWriter& w) {
         V2Header(w);
         const std::string payload = DiRavorWriter::EncodePath("dir") + std::string(8, '\0');
         // Checksum 0.
         w.RawChunk(kTagDeleteDirectory, payload, uint32_t(payload.size()), 0);
       },
       {},
       {20643, 20641, 20705}},
      {"onAddDirectory -1",
       [](DiRavorWriter& w) {
         V2Header(w);
         w.AddDirectory("dir");
       },
       Answer("addDirectory", -1),
       {20707, 20704}},
      {"onDeleteDirectory -1",
       [](DiRavorWriter& w) {
         V2Header(w);
         w.DeleteDirectory("dir");
       },
       Answer("deleteDirectory", -1),
       {20708, 20705}},
      {"onDeleteDirectory records and fails",
       [](DiRavorWriter& w) {
         V2Header(w);
         w.DeleteDirectory("dir");
       },
       RecordAndAnswer("deleteDirectory", -1),
       {555, 20705}},
      {"unknown chunk cut",
       [](DiRavorWriter& w) {
         V2Header(w);
         // An unknown tag declaring 0xFFFFFFF0 bytes with only 3 present, so passing over it
         // fails.
         w.RawBytes(DiRavorWriter::EncodeU32(0xFFFFFFF0) + "NEW!" + "abc");
       },
       {},
       {20600, 20648, 20644}},
  };
}

class MalformedFileTest : public DiRavorReaderTest,
                          public ::testing::WithParamInterface<MalformedCase> {};

// Each row writes its patch, sets its answers and must fail with exactly its codes.
TEST_P(MalformedFileTest, FailsWithItsCodes) {
  const MalformedCase& param = GetParam();
  Write(param.build);
  Recorder recorder;
  if (param.setup) param.setup(recorder);
  EXPECT_FALSE(ReadWith(recorder));
  EXPECT_EQ(Errors(), param.codes);
}

// Test names keep only the letters and digits of each row's name, so every name is one gtest
// accepts.
INSTANTIATE_TEST_SUITE_P(Table, MalformedFileTest, ::testing::ValuesIn(MalformedCases()),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST_F(DiRavorReaderTest, MagicFailures) {
  // These failures are thrown on top of what the ring already held.
  Dorn::Error::SetError(1);
  Recorder recorder;
  EXPECT_FALSE(ReadWith(recorder));  // no file yet
  EXPECT_EQ(Errors(), (std::vector<int>{1, 20639}));
  Dorn::Error::ClearErrors();

  DiRavorReader reader;
  // Opening a directory fails at Open with one code, as a missing file does.
  EXPECT_FALSE(reader.Read(dir_.GetPath(), nullptr));  // a folder is not a patch
  EXPECT_EQ(Errors(), (std::vector<int>{20639}));
  Dorn::Error::ClearErrors();

  const std::string magic(reinterpret_cast<const char*>(kMagic), kMagicSize);
  // No clearing between these runs: ReadMagic clears before throwing, so each cut shows one code.
  for (std::size_t size : {0, 5, 11}) {
    Testing::WriteBytes(PatchPath(), magic.substr(0, size));
    EXPECT_FALSE(ReadWith(recorder));
    EXPECT_EQ(Errors(), (std::vector<int>{20628})) << size;
  }
  for (std::size_t i = 0; i < kMagicSize; ++i) {
    std::string bytes = magic;
    bytes[i] ^= 0x01;
    // More bytes follow the changed magic, so the failure is the comparison and not a short read.
    Testing::WriteBytes(PatchPath(), bytes + DiRavorWriter::EncodeU32(0) + "FHDR");
    Dorn::Error::ClearErrors();
    EXPECT_FALSE(ReadWith(recorder));
    EXPECT_EQ(Errors(), (std::vector<int>{20629})) << i;
  }
  // None of the failures above reached a handler.
  EXPECT_TRUE(recorder.events.empty());
}

// Garbage never crashes or hangs the reader: it answers with error codes.
TEST_F(DiRavorReaderTest, GarbageGivesErrorCodes) {
  Write([](DiRavorWriter& writer) { WriteFullPatch(writer, 2, Testing::Pattern(4500, 5)); });
  const std::string original = Testing::ReadBytes(PatchPath());
  // A fixed seed, so every run tries the same inputs.
  std::mt19937 random(20643);
  auto check = [&](const std::string& bytes, bool deliver) {
    Testing::WriteBytes(PatchPath(), bytes);
    Recorder recorder;
    // Rounds alternate between delivering and the default handlers, so both the reading and the
    // skipping paths meet damage.
    const bool read = deliver ? ReadWith(recorder) : ReadWithDefaults();
    if (!read) {
      // A read may still succeed, for instance on a cut between chunks; a failed one must leave a
      // reason.
      EXPECT_FALSE(Errors().empty());
    }
  };
  for (int round = 0; round < 150; ++round) {
    const bool deliver = round % 2 == 0;
    // Up to 299 random bytes, tried bare and then behind a valid magic.
    std::string noise(random() % 300, '\0');
    for (char& byte : noise) byte = char(random());
    check(noise, deliver);
    check(std::string(reinterpret_cast<const char*>(kMagic), kMagicSize) + noise, deliver);
    // A random prefix of the valid patch.
    check(original.substr(0, random() % original.size()), deliver);
    std::string flipped = original;
    for (int flips = 1 + random() % 4; flips > 0; --flips) {
      // 1 to 4 single-bit flips at random positions.
      flipped[random() % flipped.size()] ^= char(1 << (random() % 8));
    }
    check(flipped, deliver);
    std::string flippedAndCut = flipped.substr(0, random() % flipped.size());
    check(flippedAndCut, deliver);
  }
}

}  // namespace
}  // namespace Component::Patch::DiRavor
