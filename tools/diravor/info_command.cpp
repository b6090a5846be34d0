// diravor info PATCH: lists every chunk with its framing and checksum, then
// the records the reader decodes from them.

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "component/patch/diravor/diravor_file.h"
#include "component/patch/diravor/diravor_format.h"
#include "component/patch/diravor/diravor_reader.h"
#include "component/patch/diravor/patch_signature.h"
#include "tools/diravor/commands.h"

namespace {

using namespace Component::Patch::DiRavor;
using Dorn::Misc::Utf8String;

// Two lowercase digits per byte, high nibble first, in memory order: 0xAB gives "ab".
std::string Hex(const void* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    const uint8_t byte = static_cast<const uint8_t*>(bytes)[i];
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// A letter as itself, any other byte as \xNN.
std::string CharText(uint8_t byte) {
  // The byte is unsigned, so isprint gets a valid value; a space counts as printable, and 0x01
  // gives "\x01".
  return std::isprint(byte) ? std::string(1, char(byte)) : "\\x" + Hex(&byte, 1);
}

std::string TagText(const uint8_t* tag) {
  return CharText(tag[0]) + CharText(tag[1]) + CharText(tag[2]) + CharText(tag[3]);
}

// Reads exactly `count` bytes unless the file ends or fails first.
uint32_t ReadUpTo(DiRavorFile& file, void* buffer, uint32_t count) {
  // A failed Read or a zero-byte read ends the loop, so a result short of count means the end of
  // the file or a failure, and callers compare it with count.
  uint32_t total = 0;
  while (total < count) {
    uint32_t got = 0;
    if (!file.Read(static_cast<uint8_t*>(buffer) + total, count - total, &got) || got == 0) break;
    total += got;
  }
  return total;
}

// Walks the chunk framing only: offsets, tags, lengths and checksums.
bool ListChunks(const Utf8String& path) {
  // Walks the chunks on its own handle, separate from the reader, so a chunk the reader would
  // refuse is still listed.
  DiRavorFile file;
  if (!file.Open(path, "rb", 0)) {
    std::printf("cannot open the file\n");
    return false;
  }
  uint8_t magic[kMagicSize];
  const uint32_t magicRead = ReadUpTo(file, magic, kMagicSize);
  // A short read or any byte differing from kMagic stops the listing.
  const bool magicOk = magicRead == kMagicSize && std::equal(magic, magic + kMagicSize, kMagic);
  std::printf("magic: %s\n", magicOk ? "ok" : "differs");
  if (!magicOk) return false;
  // Offset marks where each chunk's length field begins; the first chunk starts right after the
  // magic.
  uint64_t offset = kMagicSize;
  for (;;) {
    uint8_t length[4];
    uint8_t tag[4];
    uint8_t checksum[4];
    const uint32_t lengthRead = ReadUpTo(file, length, 4);
    // No bytes where a length would start is the clean end of the chunks; one to three bytes count
    // as a truncated header below.
    if (lengthRead == 0) return true;
    // The CRC is reset after the length and before the tag, so the value read back after Skip
    // spans the tag and payload only, not the length.
    file.ResetCrc();
    if (lengthRead != 4 || ReadUpTo(file, tag, 4) != 4) {
      std::printf("chunk at %" PRIu64 ": truncated header\n", offset);
      return false;
    }
    // The length is big-endian and counts only the payload.
    const uint32_t payloadSize = LoadBe32(length);
    std::printf("chunk at %" PRIu64 ": %s length %" PRIu32, offset, TagText(tag).c_str(),
                payloadSize);
    if (!file.Skip(payloadSize)) {
      std::printf(" truncated\n");
      return false;
    }
    // Taken before the checksum bytes are read, so they do not feed into the value they are
    // compared with.
    const uint32_t running = file.GetCrc();
    if (ReadUpTo(file, checksum, 4) != 4) {
      std::printf(" truncated\n");
      return false;
    }
    const bool checksumOk = LoadBe32(checksum) == running;
    std::printf(" checksum %s\n", checksumOk ? "ok" : "BAD");
    // E.g. FHDR at 12 with length 20: 12 + 8 + 20 + 4 = 44 for the next chunk.
    offset += kChunkHeaderSize + payloadSize + kChecksumSize;
  }
}

// leadWord (2 bytes) and rawWord (4 bytes) are dumped as raw memory in hex; nothing is decoded.
int PrintFileHeader(const Utf8String&, const FileHeaderV2& header, void*) {
  std::printf("  file header (FHDR): format %u, %" PRIu32
              " file entries; stored as is: valueB %" PRIu32 " valueC %" PRIu32
              " leadWord %s trailByte %02x rawWord %s\n",
              header.version, header.entryCount, header.valueB, header.valueC,
              Hex(&header.leadWord, 2).c_str(), header.trailByte, Hex(&header.rawWord, 4).c_str());
  return 0;
}

const char* OperationName(uint8_t operation) {
  switch (operation) {
    case kOperationAdd:
      return "add";
    case kOperationDelete:
      return "delete";
    case kOperationModify:
      return "modify";
    default:
      return "unknown operation";
  }
}

std::string CompressionName(uint8_t compression) {
  if (compression == kCompressionNone) return "stored";
  if (compression == kCompressionZlib) return "zlib";
  // An unknown value shows as its character when printable, otherwise as \xNN.
  return "unknown compression " + CharText(compression);
}

std::string AttributeNames(uint8_t attributes) {
  // Zero means no attribute change. Other values name each set bit, so both bits give "executable,
  // read-only". A value with neither bit set gives the last text.
  if (attributes == 0) return "left as they are";
  std::string names;
  if (attributes & kAttributeExecutable) names += "executable";
  if (attributes & kAttributeReadOnly)
    names += std::string(names.empty() ? "" : ", ") + "read-only";
  return names.empty() ? "neither executable nor read-only" : names;
}

int PrintFreeSpace(const ApplyFreeSpace& space, void*) {
  std::printf("  free-space record (APFS): sizeA %" PRId64 " sizeB %" PRId64 "\n", space.sizeA,
              space.sizeB);
  return 0;
}

int PrintIgnoreMissing(bool value, void*) {
  std::printf("  option (APLY): a missing old file counts as done: %s\n", value ? "on" : "off");
  return 0;
}

int PrintIgnoreMismatch(bool value, void*) {
  std::printf("  option (APLY): an old file of an unknown version is passed over: %s\n",
              value ? "on" : "off");
  return 0;
}

int PrintEntryBegin(const Utf8String& path, unsigned blockCount, void*) {
  std::printf("  file \"%s\" (ETRY): %u block(s)\n", path.GetData(), blockCount);
  return 0;
}

// Prints the header and skips the data.
int PrintBlockHeader(const DeltaDataHeaderV2& header, void*) {
  std::printf(
      "    block: %s, from SHA-1 %s to %s, data %s, %" PRIu32 " bytes in the patch, %" PRIu32
      " bytes once written, attributes %s (aux %" PRIu32 ")\n",
      OperationName(header.operation), Hex(header.oldDigest, kDigestSize).c_str(),
      Hex(header.newDigest, kDigestSize).c_str(), CompressionName(header.compression).c_str(),
      header.dataSize, header.newSize, AttributeNames(header.attributes).c_str(), header.auxSize);
  return 1;
}

int PrintAddDirectory(const Utf8String& path, void*) {
  std::printf("  add folder \"%s\" (ADIR)\n", path.GetData());
  return 0;
}

int PrintDeleteDirectory(const Utf8String& path, void*) {
  std::printf("  remove folder \"%s\" (DELD)\n", path.GetData());
  return 0;
}

}  // namespace

// Prints the raw chunk listing first, then the records as the reader's bound callbacks decode
// them. Only the reader's result decides the exit status.
int Tools::Diravor::InfoCommand(const Arguments& args) {
  if (args.size() != 1) return UsageError("info PATCH");
  const Utf8String path(args[0]);
  std::printf("chunks:\n");
  ListChunks(path);
  std::printf("records:\n");
  DiRavorReader reader;
  reader.onFileHeader.Bind(&PrintFileHeader);
  reader.onFreeSpace.Bind(&PrintFreeSpace);
  reader.onOption1.Bind(&PrintIgnoreMissing);
  reader.onOption2.Bind(&PrintIgnoreMismatch);
  reader.onEntryBegin.Bind(&PrintEntryBegin);
  reader.onBlockHeader.Bind(&PrintBlockHeader);
  reader.onAddDirectory.Bind(&PrintAddDirectory);
  reader.onDeleteDirectory.Bind(&PrintDeleteDirectory);
  SignatureScanner scanner;
  // The scanner sees the segments during Read; Finish is called only after a full, successful
  // read.
  reader.SetSegmentObserver(&scanner);
  // Flushes the chunk listing before the reader runs, so it stays ahead of any error lines when
  // stdout and stderr share one destination.
  std::fflush(stdout);
  // Error lines are tagged with the patch path; there is no install directory here.
  if (!reader.Read(path, nullptr)) return ReportErrors({args[0], ""});
  // Who signed it, as the patch says; whether that key is trusted is for
  // `verify --trusted-key` to tell.
  const SignatureScanner::Result signature = scanner.Finish();
  if (signature.isSigned) {
    std::printf("signature: key %s (not checked)\n", KeyIdText(signature.keyId).c_str());
  } else {
    std::printf("signature: none\n");
  }
  return 0;
}
