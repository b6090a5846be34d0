/*
 * Builds patches with DiRavorWriter in a temporary directory and checks the bytes it leaves. The
 * tests cover exact layouts of the minimal patch and of each record encoder, and the CRC-32 of
 * every chunk against an independent Python zlib check. They also check that file-streamed and
 * in-memory block data give equal output, that the file header's version selects the block header
 * size, and that the raw hooks write verbatim. Written is the shared path: open, run the builder,
 * close, read the file back. The last test covers a missing data file and a folder opened as a
 * file.
 */
#include "component/patch/diravor/diravor_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "component/patch/diravor/diravor_test_support.h"

namespace Component::Patch::DiRavor {
namespace {

class DiRavorWriterTest : public ::testing::Test {
 protected:
  std::string PatchPath() const { return dir_.Join("patch.drv"); }

  // An ASSERT_ inside a builder returns only from the lambda, so Close still runs and the bytes
  // written so far are still returned.
  std::string Written(const std::function<void(DiRavorWriter&)>& build) {
    DiRavorWriter writer;
    EXPECT_TRUE(writer.Open(PatchPath()));
    build(writer);
    EXPECT_TRUE(writer.Close());
    return Testing::ReadBytes(PatchPath());
  }

  Platform::TemporaryDirectory dir_;
};

// Two lowercase hex digits per byte, high nibble first, so expected values read as byte dumps.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

TEST_F(DiRavorWriterTest, MinimalPatchIsFortyFourKnownBytes) {
  const std::string bytes = Written([](DiRavorWriter& writer) {
    ASSERT_TRUE(writer.Magic());
    ASSERT_TRUE(writer.FileHeader(Testing::SampleHeader(2)));
  });
  // 12 magic bytes, then the frame: length 0x14 (20) and the tag, the 20-byte header record, and
  // its CRC; 12 + 8 + 20 + 4 = 44.
  EXPECT_EQ(Hex(bytes),
            "9144495241564f520d0a1a0a"
            "0000001446484452"
            "0000020000000000000000000000000000000000"
            "f8a9bdf7");
}

TEST_F(DiRavorWriterTest, RecordEncodings) {
  FileHeaderV2 header{};
  const uint8_t lead[2] = {0xAB, 0xCD};
  const uint8_t raw[4] = {1, 2, 3, 4};
  // Set through memcpy so the raw fields hold the same bytes on any host; the encoder must copy
  // them unchanged, not reorder them.
  std::memcpy(&header.leadWord, lead, 2);
  std::memcpy(&header.rawWord, raw, 4);
  header.version = 1;
  header.trailByte = 0xEE;
  header.entryCount = 0x01020304;
  header.valueB = 5;
  header.valueC = 0xFFFFFFFF;
  EXPECT_EQ(Hex(DiRavorWriter::EncodeFileHeader(header)),
            "abcd01ee"
            "01020304"
            "01020304"
            "00000005"
            "ffffffff");
  // -2 must come out as eight bytes of two's complement, and the second size big-endian, followed
  // by four zero bytes.
  EXPECT_EQ(Hex(DiRavorWriter::EncodeFreeSpace({-2, 0x0102030405060708})),
            "fffffffffffffffe010203040506070800000000");
  EXPECT_EQ(Hex(DiRavorWriter::EncodeOption(2, 3, 0x10000)), "000000020000000300010000");
  EXPECT_EQ(Hex(DiRavorWriter::EncodePath("d/f")), "00000003642f66");

  DeltaDataHeaderV2 block = Testing::SampleBlockHeader(kOperationModify, kCompressionZlib, 0);
  block.attributes = 3;
  block.dataSize = 0x11223344;
  block.auxSize = 0x55;
  block.newSize = 0x66778899;
  const std::string v2 = DiRavorWriter::EncodeBlockHeader(block, kBlockHeaderSizeV2);
  ASSERT_EQ(v2.size(), 60u);
  EXPECT_EQ(v2[0], 'M');
  // Offsets into the 60-byte header; the digest bytes come from SampleBlockHeader.
  EXPECT_EQ(Hex(v2.substr(4, 2)), "0001");   // oldDigest starts at 4
  EXPECT_EQ(Hex(v2.substr(24, 2)), "0102");  // newDigest starts at 24
  // The compression byte, attributes 3 and two zero bytes come just before dataSize at 48.
  EXPECT_EQ(Hex(v2.substr(44, 4)), "5a030000");
  EXPECT_EQ(Hex(v2.substr(48)),
            "1122334400000055"
            "66778899");
  // The version-1 header is exactly the first 52 bytes of the version-2 one.
  EXPECT_EQ(DiRavorWriter::EncodeBlockHeader(block, kBlockHeaderSizeV1), v2.substr(0, 52));
}

// zlib's CRC-32, run by python3, confirms every chunk the writer frames.
TEST_F(DiRavorWriterTest, ChunkChecksumsMatchZlib) {
  // 70000 bytes exceed the 64 KiB copy piece, so the file-backed block is streamed in two reads.
  const std::string dataFile = dir_.Join("data.bin");
  Testing::WriteBytes(dataFile, Testing::Pattern(70000, 9));
  Written([&](DiRavorWriter& writer) {
    ASSERT_TRUE(writer.Magic());
    ASSERT_TRUE(writer.FileHeader(Testing::SampleHeader(2, 1)));
    ASSERT_TRUE(writer.FreeSpace({1, 2}));
    ASSERT_TRUE(writer.Option(kOptionIgnoreMismatch, 0, 1));
    DiRavorBlock fromFile{Testing::SampleBlockHeader(kOperationAdd, kCompressionNone, 1), "",
                          dataFile};
    DiRavorBlock fromMemory{
        Testing::SampleBlockHeader(kOperationModify, kCompressionNone, 2), "tail", {}};
    ASSERT_TRUE(writer.Entry("big.bin", {fromFile, fromMemory}));
    ASSERT_TRUE(writer.AddDirectory("a"));
    ASSERT_TRUE(writer.DeleteDirectory("b"));
    ASSERT_TRUE(writer.RawChunk(MakeTag("ZZZZ"), "raw"));
  });
  // Walks the chunks after the 12-byte magic. n is the length field, the body is tag plus payload,
  // and the CRC follows it. Each chunk prints its tag, its length, and ok or bad.
  const std::string script =
      "import sys, zlib\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "assert d[:12] == bytes([0x91]) + b'DIRAVOR\\r\\n\\x1a\\n'\n"
      "i = 12\n"
      "while i < len(d):\n"
      "    n = int.from_bytes(d[i:i+4], 'big')\n"
      "    body = d[i+4:i+8+n]\n"
      "    ok = zlib.crc32(body) == int.from_bytes(d[i+8+n:i+12+n], 'big')\n"
      "    print(body[:4].decode(), n, 'ok' if ok else 'bad')\n"
      "    i += 12 + n\n";
  Testing::WriteBytes(dir_.Join("check.py"), script);
  int status = -1;
  // Needs python3 on the command path; its exit status is checked as well as its output.
  const std::string output =
      Testing::RunCommand("python3 " + dir_.Join("check.py") + " " + PatchPath(), &status);
  EXPECT_EQ(status, 0);
  // Path length field and "big.bin", then the block count, then each block's 60-byte header and
  // data: 70139 in all.
  const uint32_t entryLength = 4 + 7 + 4 + 60 + 70000 + 60 + 4;
  EXPECT_EQ(output, "FHDR 20 ok\nAPFS 20 ok\nAPLY 12 ok\nETRY " + std::to_string(entryLength) +
                        " ok\nADIR 13 ok\nDELD 13 ok\nZZZZ 3 ok\n");
  // The same CRC as the minimal patch's header chunk, here from the static helper with no file
  // involved.
  EXPECT_EQ(DiRavorWriter::ChunkChecksum(kTagFileHeader,
                                         DiRavorWriter::EncodeFileHeader(Testing::SampleHeader(2))),
            0xF8A9BDF7u);
}

TEST_F(DiRavorWriterTest, FileBackedDataEqualsMemoryData) {
  const std::string data = Testing::Pattern(200000, 3);
  const std::string dataFile = dir_.Join("data.bin");
  Testing::WriteBytes(dataFile, data);
  auto patch = [&](DiRavorBlock block) {
    return Written([&](DiRavorWriter& writer) {
      ASSERT_TRUE(writer.Magic());
      ASSERT_TRUE(writer.FileHeader(Testing::SampleHeader(2)));
      ASSERT_TRUE(writer.Entry("f", {block}));
    });
  };
  DiRavorBlock inMemory{Testing::SampleBlockHeader(kOperationAdd, kCompressionNone, 1), data, {}};
  DiRavorBlock inFile{Testing::SampleBlockHeader(kOperationAdd, kCompressionNone, 1), "", dataFile};
  const std::string fromMemory = patch(inMemory);
  // Magic 12, header chunk 32 (20 of record plus 12 of frame), entry frame 12, path "f" 5, block
  // count 4, one 60-byte header, then the data.
  EXPECT_EQ(fromMemory.size(), 12u + 32 + 12 + 4 + 1 + 4 + 60 + data.size());
  EXPECT_EQ(patch(inFile), fromMemory);
}

TEST_F(DiRavorWriterTest, BlockHeaderSizeFollowsTheVersionWritten) {
  for (uint8_t version : {1, 2}) {
    const std::string bytes = Written([&](DiRavorWriter& writer) {
      ASSERT_TRUE(writer.Magic());
      ASSERT_TRUE(writer.FileHeader(Testing::SampleHeader(version)));
      // The version passed to FileHeader decides the size before any entry is written.
      EXPECT_EQ(writer.GetBlockHeaderSize(), version == 1 ? 52u : 60u);
      DiRavorBlock block{
          Testing::SampleBlockHeader(kOperationAdd, kCompressionNone, 1), "0123456789", {}};
      ASSERT_TRUE(writer.Entry("f", {block}));
    });
    // The entry chunk starts after the magic and the 32-byte header chunk, so its length field is
    // at offset 44.
    const std::size_t entry = 12 + 32;
    EXPECT_EQ(LoadBe32(reinterpret_cast<const uint8_t*>(bytes.data() + entry)),
              4 + 1 + 4 + (version == 1 ? 52u : 60u) + 10)
        << int(version);
  }
}

TEST_F(DiRavorWriterTest, RawHooksWriteExactlyWhatTheyAreGiven) {
  const std::string bytes = Written([](DiRavorWriter& writer) {
    ASSERT_TRUE(writer.RawBytes("xy"));
    ASSERT_TRUE(writer.RawChunk(MakeTag("ABCD"), "pq", 0x01020304, 0xAABBCCDD));
  });
  // RawBytes adds no frame, and RawChunk writes the given length and checksum even though neither
  // matches its 2-byte payload.
  EXPECT_EQ(Hex(bytes), Hex("xy") + "01020304" + Hex("ABCD") + Hex("pq") + "aabbccdd");
}

TEST_F(DiRavorWriterTest, MissingDataFileFailsTheEntry) {
  DiRavorWriter writer;
  ASSERT_TRUE(writer.Open(PatchPath()));
  DiRavorBlock block{Testing::SampleBlockHeader(kOperationAdd, kCompressionNone, 1), "",
                     dir_.Join("none")};
  // Fails while the block is being measured, before the entry's length is written.
  EXPECT_FALSE(writer.Entry("f", {block}));
  EXPECT_FALSE(DiRavorWriter().Open(dir_.GetPath()));  // a folder cannot be written as a file
}

}  // namespace
}  // namespace Component::Patch::DiRavor
