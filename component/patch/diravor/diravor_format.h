#pragma once
// Byte layout of a DiRavor patch file: magic, chunk tags, record structs and
// the big-endian helpers used to read and write them.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Component::Patch::DiRavor {

inline constexpr std::size_t kMagicSize = 12;
inline constexpr uint8_t kMagic[kMagicSize] = {0x91, 'D', 'I',  'R',  'A',  'V',
                                               'O',  'R', 0x0D, 0x0A, 0x1A, 0x0A};

// Chunk tags as the big-endian value of their four ASCII letters.
constexpr uint32_t MakeTag(const char (&text)[5]) {
  return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
         (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}
inline constexpr uint32_t kTagFileHeader = MakeTag("FHDR");
inline constexpr uint32_t kTagFreeSpace = MakeTag("APFS");
inline constexpr uint32_t kTagOption = MakeTag("APLY");
inline constexpr uint32_t kTagEntry = MakeTag("ETRY");
inline constexpr uint32_t kTagAddDirectory = MakeTag("ADIR");
inline constexpr uint32_t kTagDeleteDirectory = MakeTag("DELD");
// The publisher's signature, after the last chunk of a signed patch; readers
// that do not check signatures pass over it like any chunk they do not know.
inline constexpr uint32_t kTagSignature = MakeTag("SIGN");

// Chunk framing: length (4), tag (4), payload, checksum (4).
inline constexpr std::size_t kChunkHeaderSize = 8;
inline constexpr std::size_t kChecksumSize = 4;

inline constexpr std::size_t kFileHeaderSize = 20;        // largest "FHDR" payload
inline constexpr std::size_t kFreeSpacePayloadSize = 20;  // "APFS": two i64 and 4 spare bytes
inline constexpr std::size_t kOptionPayloadSize = 12;     // "APLY": id, aux, value
inline constexpr std::size_t kDirectoryTrailerSize = 8;   // spare bytes after an "ADIR"/"DELD" path
inline constexpr std::size_t kBlockHeaderSizeV1 = 52;
inline constexpr std::size_t kBlockHeaderSizeV2 = 60;
inline constexpr uint32_t kMaxPathLength = 0x300000;
inline constexpr std::size_t kDigestSize = 20;
// "SIGN" payload: key id (8), Ed25519 signature (64).
inline constexpr std::size_t kKeyIdSize = 8;
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kSignaturePayloadSize = kKeyIdSize + kSignatureSize;
inline constexpr std::size_t kSignatureChunkSize =
    kChunkHeaderSize + kSignaturePayloadSize + kChecksumSize;

inline constexpr uint32_t kOptionIgnoreMissing = 1;
inline constexpr uint32_t kOptionIgnoreMismatch = 2;

inline constexpr uint8_t kOperationAdd = 'A';
inline constexpr uint8_t kOperationDelete = 'D';
inline constexpr uint8_t kOperationModify = 'M';
inline constexpr uint8_t kCompressionNone = 'N';
inline constexpr uint8_t kCompressionZlib = 'Z';
inline constexpr uint8_t kAttributeExecutable = 0x01;
inline constexpr uint8_t kAttributeReadOnly = 0x02;
// Any non-zero value is a request for both attributes; this bit alone asks for
// a file that is neither executable nor read-only (0 leaves the file alone).
inline constexpr uint8_t kAttributeRequest = 0x04;

// "FHDR" payload. leadWord and rawWord stay as stored; the other u32 fields
// are host order once read.
struct FileHeaderV2 {
  uint16_t leadWord;
  uint8_t version;
  uint8_t trailByte;
  uint32_t rawWord;
  uint32_t entryCount;
  uint32_t valueB;
  uint32_t valueC;
};
static_assert(sizeof(FileHeaderV2) == kFileHeaderSize);

// "APFS" record.
struct ApplyFreeSpace {
  int64_t sizeA;
  int64_t sizeB;
};

// Block header of an "ETRY" chunk; a version-1 file stores only the first 52
// bytes. Numbers are host order once read.
struct DeltaDataHeaderV2 {
  uint8_t operation;
  uint8_t reserved[3];
  uint8_t oldDigest[kDigestSize];
  uint8_t newDigest[kDigestSize];
  uint8_t compression;
  uint8_t attributes;
  uint8_t reserved2[2];
  uint32_t dataSize;
  uint32_t auxSize;
  uint32_t newSize;
};
static_assert(sizeof(DeltaDataHeaderV2) == kBlockHeaderSizeV2);
static_assert(offsetof(DeltaDataHeaderV2, dataSize) == 48);
static_assert(offsetof(DeltaDataHeaderV2, auxSize) == kBlockHeaderSizeV1);

// Block header size for a file header version; 0 for an invalid version.
constexpr std::size_t BlockHeaderSizeForVersion(uint8_t version) {
  return version == 1 ? kBlockHeaderSizeV1 : version == 2 ? kBlockHeaderSizeV2 : 0;
}

inline uint32_t LoadBe32(const uint8_t* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
         uint32_t(bytes[3]);
}

inline uint64_t LoadBe64(const uint8_t* bytes) {
  return (uint64_t(LoadBe32(bytes)) << 32) | LoadBe32(bytes + 4);
}

inline void StoreBe32(uint8_t* bytes, uint32_t value) {
  bytes[0] = uint8_t(value >> 24);
  bytes[1] = uint8_t(value >> 16);
  bytes[2] = uint8_t(value >> 8);
  bytes[3] = uint8_t(value);
}

inline void StoreBe64(uint8_t* bytes, uint64_t value) {
  StoreBe32(bytes, uint32_t(value >> 32));
  StoreBe32(bytes + 4, uint32_t(value));
}

// Converts a u32 that was copied raw from the file into host order (and back:
// the conversion is its own inverse).
inline uint32_t SwapBigEndian32(uint32_t raw) {
  uint8_t bytes[4];
  std::memcpy(bytes, &raw, 4);
  return LoadBe32(bytes);
}

}  // namespace Component::Patch::DiRavor
