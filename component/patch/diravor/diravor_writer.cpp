/*
 * Frames DiRavor patch files as a sequence of chunks after the magic. Each chunk is a big-endian
 * length, a tag, the payload and a CRC-32 over tag and payload. The typed methods encode their
 * records with the static Encode helpers and hand them to RawChunk, which frames them through
 * BeginChunk and EndChunk. Entry frames itself, because its block data may be streamed from files.
 * blockHeaderSize_ is the state shared across calls: Open resets it, FileHeader sets it from the
 * version, and every later Entry writes block headers of that length.
 */
#include "component/patch/diravor/diravor_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/crypt/crc32.h"
#include "foundation/file/large_file.h"

namespace Component::Patch::DiRavor {

namespace {

// Size of the pieces in which a file-backed block is copied; a 70000-byte block is read as 65536
// then 4464 bytes.
constexpr uint32_t kCopyPieceSize = 64 * 1024;

// Most significant byte first, the order used for every numeric field of the format except the raw
// words.
std::string BigEndian32(uint32_t value) {
  uint8_t bytes[4];
  StoreBe32(bytes, value);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string BigEndian64(uint64_t value) {
  uint8_t bytes[8];
  StoreBe64(bytes, value);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Copies the value's in-memory bytes, so the result follows the host's byte order; used for the
// fields the format keeps as raw bytes.
template <typename T>
std::string RawBytesOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

// Resets the block header size so that a writer reused after a version-1 header starts again at
// the version-2 size.
bool DiRavorWriter::Open(const Utf8String& path) {
  blockHeaderSize_ = kBlockHeaderSizeV2;
  return file_.Open(path, "wb", 0);
}

// True only when the file's close reports 1.
bool DiRavorWriter::Close() { return file_.Close() == 1; }

bool DiRavorWriter::Put(const void* bytes, std::size_t size) {
  const auto* cursor = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    // Write takes a 32-bit count, so large buffers go out in pieces of at most 1 GiB; a short
    // write counts as failure.
    const uint32_t want = uint32_t(std::min<std::size_t>(size, 1u << 30));
    uint32_t written = 0;
    if (!file_.Write(cursor, want, &written) || written != want) return false;
    cursor += want;
    size -= want;
  }
  return true;
}

bool DiRavorWriter::BeginChunk(uint32_t tag, uint32_t length) {
  // The checksum is reset after the length and before the tag, so it covers tag and payload only,
  // as ChunkChecksum computes it.
  if (!PutString(BigEndian32(length))) return false;
  file_.ResetCrc();
  return PutString(BigEndian32(tag));
}

bool DiRavorWriter::EndChunk() { return PutString(BigEndian32(file_.GetCrc())); }

bool DiRavorWriter::Magic() { return Put(kMagic, kMagicSize); }

bool DiRavorWriter::FileHeader(const FileHeaderV2& header) {
  // Any version other than 1 selects the 60-byte block header.
  blockHeaderSize_ = header.version == 1 ? kBlockHeaderSizeV1 : kBlockHeaderSizeV2;
  return RawChunk(kTagFileHeader, EncodeFileHeader(header));
}

bool DiRavorWriter::FreeSpace(const ApplyFreeSpace& space) {
  return RawChunk(kTagFreeSpace, EncodeFreeSpace(space));
}

bool DiRavorWriter::Option(uint32_t id, uint32_t aux, uint32_t value) {
  return RawChunk(kTagOption, EncodeOption(id, aux, value));
}

bool DiRavorWriter::AddDirectory(const Utf8String& path) {
  return DirectoryChunk(kTagAddDirectory, path);
}

bool DiRavorWriter::DeleteDirectory(const Utf8String& path) {
  return DirectoryChunk(kTagDeleteDirectory, path);
}

bool DiRavorWriter::DirectoryChunk(uint32_t tag, const Utf8String& path) {
  // Path followed by kDirectoryTrailerSize zero bytes; the tests expect a 13-byte payload for "a".
  return RawChunk(tag, EncodePath(path) + std::string(kDirectoryTrailerSize, '\0'));
}

bool DiRavorWriter::Entry(const Utf8String& path, const std::vector<DiRavorBlock>& blocks) {
  const std::string prefix = EncodePath(path) + EncodeU32(uint32_t(blocks.size()));
  std::vector<uint64_t> sizes(blocks.size());
  // The length field precedes the payload, so every block is measured first. For "big.bin" with a
  // 70000-byte file block and a 4-byte memory block, the length is 15 + 60 + 70000 + 60 + 4 =
  // 70139.
  uint64_t length = prefix.size();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // Each block's data must fit the header's 32-bit dataSize field.
    if (!BlockDataSize(blocks[i], &sizes[i]) || sizes[i] > std::numeric_limits<uint32_t>::max())
      return false;
    length += blockHeaderSize_ + sizes[i];
  }
  // The count and the total must fit their 32-bit fields, and nothing has been written yet, so a
  // rejected entry adds no bytes to the file.
  if (blocks.size() > std::numeric_limits<uint32_t>::max() ||
      length > std::numeric_limits<uint32_t>::max()) {
    return false;
  }
  if (!BeginChunk(kTagEntry, uint32_t(length)) || !PutString(prefix)) return false;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    DeltaDataHeaderV2 header = blocks[i].header;
    // dataSize always comes from the measured source, whatever the caller put in the header.
    header.dataSize = uint32_t(sizes[i]);
    if (!PutString(EncodeBlockHeader(header, blockHeaderSize_)) ||
        !PutBlockData(blocks[i], sizes[i])) {
      return false;
    }
  }
  return EndChunk();
}

// An empty dataFile selects the in-memory data. Otherwise the file is opened here only to read its
// size, and PutBlockData opens it again to copy it.
bool DiRavorWriter::BlockDataSize(const DiRavorBlock& block, uint64_t* size) {
  if (block.dataFile.GetByteLength() == 0) {
    *size = block.data.size();
    return true;
  }
  Dorn::File::LargeFile source;
  return source.Open(block.dataFile, "rb", 0) && source.GetSize(size);
}

bool DiRavorWriter::PutBlockData(const DiRavorBlock& block, uint64_t size) {
  if (block.dataFile.GetByteLength() == 0) return PutString(block.data);
  Dorn::File::LargeFile source;
  if (!source.Open(block.dataFile, "rb", 0)) return false;
  std::vector<unsigned char> piece(kCopyPieceSize);
  // Copies exactly the measured size, so bytes a file gained after it was measured are not
  // written.
  while (size > 0) {
    uint32_t got = 0;
    const uint32_t want = uint32_t(std::min<uint64_t>(size, kCopyPieceSize));
    // A source that shrank since it was measured would leave the chunk short.
    if (!source.Read(piece.data(), want, &got) || got == 0) return false;
    if (!Put(piece.data(), got)) return false;
    size -= got;
  }
  return true;
}

bool DiRavorWriter::RawChunk(uint32_t tag, const std::string& payload) {
  // Fails before writing anything when the 32-bit length field cannot describe the payload.
  if (payload.size() > std::numeric_limits<uint32_t>::max()) return false;
  return BeginChunk(tag, uint32_t(payload.size())) && PutString(payload) && EndChunk();
}

bool DiRavorWriter::RawChunk(uint32_t tag, const std::string& payload, uint32_t lengthField,
                             uint32_t checksum) {
  // Written in one call with the length and checksum as given, so neither has to match the
  // payload.
  return PutString(BigEndian32(lengthField) + BigEndian32(tag) + payload + BigEndian32(checksum));
}

bool DiRavorWriter::RawBytes(const std::string& bytes) { return PutString(bytes); }

std::string DiRavorWriter::EncodeFileHeader(const FileHeaderV2& header) {
  // leadWord and rawWord are copied as raw bytes, and the three counts are written big-endian;
  // with the 2-byte leadWord the tests use, the record is 20 bytes.
  return RawBytesOf(header.leadWord) + char(header.version) + char(header.trailByte) +
         RawBytesOf(header.rawWord) + BigEndian32(header.entryCount) + BigEndian32(header.valueB) +
         BigEndian32(header.valueC);
}

std::string DiRavorWriter::EncodeFreeSpace(const ApplyFreeSpace& space) {
  // Both sizes pass through uint64_t, so a negative sizeA is written in two's complement; four
  // zero bytes end the 20-byte record.
  return BigEndian64(uint64_t(space.sizeA)) + BigEndian64(uint64_t(space.sizeB)) +
         std::string(4, '\0');
}

std::string DiRavorWriter::EncodeOption(uint32_t id, uint32_t aux, uint32_t value) {
  return BigEndian32(id) + BigEndian32(aux) + BigEndian32(value);
}

std::string DiRavorWriter::EncodePath(const Utf8String& path) {
  // Byte length as 4 big-endian bytes, then the bytes with no terminator: "d/f" becomes 00000003
  // followed by its three bytes.
  return BigEndian32(path.GetByteLength()) + std::string(path.GetData(), path.GetByteLength());
}

std::string DiRavorWriter::EncodeU32(uint32_t value) { return BigEndian32(value); }

std::string DiRavorWriter::EncodeBlockHeader(const DeltaDataHeaderV2& header, std::size_t size) {
  // Builds the full 60-byte header, with dataSize at 48, auxSize at 52 and newSize at 56, as the
  // tests check.
  std::string bytes = char(header.operation) + RawBytesOf(header.reserved) +
                      RawBytesOf(header.oldDigest) + RawBytesOf(header.newDigest) +
                      char(header.compression) + char(header.attributes) +
                      RawBytesOf(header.reserved2) + BigEndian32(header.dataSize) +
                      BigEndian32(header.auxSize) + BigEndian32(header.newSize);
  // Truncating to 52 drops auxSize and newSize, which gives the version-1 header; a size above the
  // built length keeps all of it.
  bytes.resize(std::min(size, bytes.size()));
  return bytes;
}

uint32_t DiRavorWriter::ChunkChecksum(uint32_t tag, const std::string& payload) {
  // Computed without any file, for callers that frame chunks by hand through the RawChunk overload
  // that takes a checksum.
  Dorn::Crypt::Crc32 crc;
  const std::string tagBytes = BigEndian32(tag);
  crc.Update(tagBytes.data(), tagBytes.size());
  return crc.Update(payload.data(), payload.size());
}

}  // namespace Component::Patch::DiRavor
