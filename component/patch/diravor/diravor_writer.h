#pragma once
// Writes DiRavor patch files: the magic and every kind of chunk, plus raw hooks
// for deliberately malformed files. Block data may come from memory or be
// streamed from a file, so memory use does not depend on block size.

#include <cstdint>
#include <string>
#include <vector>

#include "component/patch/diravor/diravor_file.h"
#include "component/patch/diravor/diravor_format.h"
#include "foundation/misc/utf8_string.h"

namespace Component::Patch::DiRavor {

// One block of an "ETRY" chunk. header.dataSize is filled in by the writer
// from the data source; the other numeric fields are host order.
struct DiRavorBlock {
  DeltaDataHeaderV2 header{};
  std::string data;                 // block data when dataFile is empty
  Dorn::Misc::Utf8String dataFile;  // when set, the data is this file's content, streamed
};

class DiRavorWriter {
 public:
  using Utf8String = Dorn::Misc::Utf8String;

  DiRavorWriter() = default;
  DiRavorWriter(const DiRavorWriter&) = delete;
  DiRavorWriter& operator=(const DiRavorWriter&) = delete;

  // Creates (truncates) the file; writes nothing yet.
  bool Open(const Utf8String& path);
  bool Close();

  bool Magic();
  // Also sets the block header size of later entries from header.version
  // (1: 52 bytes, otherwise 60). Numbers are host order.
  bool FileHeader(const FileHeaderV2& header);
  bool FreeSpace(const ApplyFreeSpace& space);
  bool Option(uint32_t id, uint32_t aux, uint32_t value);
  bool Entry(const Utf8String& path, const std::vector<DiRavorBlock>& blocks);
  bool AddDirectory(const Utf8String& path);
  bool DeleteDirectory(const Utf8String& path);

  // Raw hooks for malformed files.
  // A chunk whose length field is payload.size() and whose checksum is right.
  bool RawChunk(uint32_t tag, const std::string& payload);
  // A chunk with any length field and any checksum.
  bool RawChunk(uint32_t tag, const std::string& payload, uint32_t lengthField, uint32_t checksum);
  bool RawBytes(const std::string& bytes);

  void SetBlockHeaderSize(std::size_t size) { blockHeaderSize_ = size; }
  std::size_t GetBlockHeaderSize() const { return blockHeaderSize_; }

  // Payload encoders, for building chunks by hand.
  static std::string EncodeFileHeader(const FileHeaderV2& header);
  static std::string EncodeFreeSpace(const ApplyFreeSpace& space);
  static std::string EncodeOption(uint32_t id, uint32_t aux, uint32_t value);
  static std::string EncodePath(const Utf8String& path);
  static std::string EncodeU32(uint32_t value);
  // The first `size` bytes (52 or 60) of a block header, dataSize as given.
  static std::string EncodeBlockHeader(const DeltaDataHeaderV2& header, std::size_t size);
  // The checksum of a chunk: CRC-32 over tag and payload.
  static uint32_t ChunkChecksum(uint32_t tag, const std::string& payload);

 private:
  bool Put(const void* bytes, std::size_t size);
  bool PutString(const std::string& bytes) { return Put(bytes.data(), bytes.size()); }
  bool BeginChunk(uint32_t tag, uint32_t length);
  bool EndChunk();
  bool DirectoryChunk(uint32_t tag, const Utf8String& path);
  bool BlockDataSize(const DiRavorBlock& block, uint64_t* size);
  bool PutBlockData(const DiRavorBlock& block, uint64_t size);

  DiRavorFile file_;
  std::size_t blockHeaderSize_ = kBlockHeaderSizeV2;
};

}  // namespace Component::Patch::DiRavor
