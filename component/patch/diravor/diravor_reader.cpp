/*
 * Parses a DiRavor patch in a fixed order: the magic, a required file header chunk, an optional
 * free-space chunk, any option chunks, then a loop over entry, directory and unknown chunks until
 * the file ends cleanly between two chunks. Each step reads through DiRavorFile, whose running
 * checksum restarts at each chunk's tag and is compared after its payload, and hands the decoded
 * record to a handler slot, emptying the thread's error ring first so each handler starts with
 * none. A failing step adds its codes to the ring and returns false; Read then throws that step's
 * code, catches it, closes the file and returns false. Entry chunks nest: onEntryBegin, then
 * onBlockHeader and onBlockData in 2048-byte pieces for each block, then onEntryEnd, with a count
 * of remaining bytes keeping every block inside its chunk.
 */
#include "component/patch/diravor/diravor_reader.h"

#include <algorithm>
#include <cstring>

#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {

namespace {

namespace Error = Dorn::Error;
using Dorn::Misc::Utf8String;

// Bounds the stack buffers of ReadPath and DeliverBlockData, and so the largest length one
// onBlockData call sees: 5000 bytes of data arrive as 2048, 2048 and 904.
constexpr uint32_t kPieceSize = 2048;

// Default handlers: go on, and skip entry data.
int DefaultFileHeader(const Utf8String&, const FileHeaderV2&, void*) { return 0; }
int DefaultOption(bool, void*) { return 0; }
int DefaultOptionsEnd(void*) { return 0; }
int DefaultFreeSpace(const ApplyFreeSpace&, void*) { return 0; }
// Answering 1 skips an entry's whole body after its path and block count, so with the defaults no
// block handler ever runs, yet ReadEntryChunk still reads and compares the chunk's checksum.
int DefaultEntryBegin(const Utf8String&, unsigned, void*) { return 1; }
int DefaultBlockHeader(const DeltaDataHeaderV2&, void*) { return 1; }
int DefaultBlockData(const unsigned char*, unsigned, unsigned, void*) { return 1; }
int DefaultPathHandler(const Utf8String&, void*) { return 0; }

// For slots where only −1 stops: records `code` unless the handler recorded one.
bool Proceeds(int result, int code) {
  // Any result but −1 goes on, 2 included; only the entry, block header and block data slots use
  // ValidChoice instead.
  if (result != -1) return true;
  // A handler that recorded its own code before answering −1 keeps it as the newest code, and the
  // step code that Read throws goes on top of it.
  if (!Error::HasError()) Error::AddError(code);
  return false;
}

// For slots that choose deliver (0) or skip (1): any other result fails.
bool ValidChoice(int result, int code) {
  if (result == 0 || result == 1) return true;
  if (!Error::HasError()) Error::AddError(code);
  return false;
}

}  // namespace

// Every slot starts bound to a default, so Read calls each slot without checking whether its owner
// bound it; a reader left with the defaults walks and checks the whole patch without delivering
// any entry data.
DiRavorReader::DiRavorReader()
    : onFileHeader(&DefaultFileHeader),
      onOption1(&DefaultOption),
      onOption2(&DefaultOption),
      onOptionsEnd(&DefaultOptionsEnd),
      onFreeSpace(&DefaultFreeSpace),
      onEntryBegin(&DefaultEntryBegin),
      onBlockHeader(&DefaultBlockHeader),
      onBlockData(&DefaultBlockData),
      onEntryEnd(&DefaultPathHandler),
      onAddDirectory(&DefaultPathHandler),
      onDeleteDirectory(&DefaultPathHandler) {}

// path_ and userData_ are kept for the whole pass because every handler receives userData_ and
// onFileHeader also receives path_.
bool DiRavorReader::Read(const Utf8String& path, void* userData) {
  path_ = path;
  userData_ = userData;
  try {
    // Each step runs only after the previous one returned true; a failing step's own codes stay in
    // the ring and the thrown step code is added above them.
    if (!file_.Open(path_, "rb", 0)) Error::ThrowError(Error::kPatchUnopenable);
    ReadMagic();
    if (!ReadFileHeaderChunk()) Error::ThrowError(Error::kFileHeaderFailed);
    if (!ReadFreeSpaceChunk()) Error::ThrowError(Error::kFreeSpaceFailed);
    if (!ReadOptionChunks()) Error::ThrowError(Error::kOptionsFailed);
    // Main section: entry and directory chunks may follow in any order and number, and any other
    // tag is passed over.
    for (;;) {
      uint32_t length = 0;
      uint32_t tag = 0;
      if (!ReadChunkHeader(&length, &tag)) {
        // Only a chunk header that yields no byte at all is a clean end; a length cut part way, a
        // cut tag or a read failure ends the read as a missing chunk header.
        if (Error::GetNewestError() != Error::kEndOfFile)
          Error::ThrowError(Error::kChunkHeaderMissing);
        break;
      }
      if (tag == kTagEntry) {
        if (!ReadEntryChunk(length)) Error::ThrowError(Error::kEntryFailed);
      } else if (tag == kTagAddDirectory || tag == kTagDeleteDirectory) {
        if (!ReadDirectoryChunk(length, tag)) {
          Error::ThrowError(tag == kTagAddDirectory ? Error::kAddDirectoryFailed
                                                    : Error::kDeleteDirectoryFailed);
        }
      } else if (!SkipChunkRest(length)) {
        // Any other chunk (a newer writer's, or a misplaced header or
        // option) is passed over with its checksum verified, recording
        // nothing, so an older reader survives a newer writer.
        Error::ThrowError(Error::kUnexpectedTag);
      }
    }
  } catch (int) {
    // Error::ThrowError's exception, from a step here or from a handler, arrives with its codes
    // already in the ring, so only the file is closed; a handler's thrown code is the only one
    // left, since Read's own ThrowError is never reached.
    file_.Close();
    return false;
  } catch (...) {
    // Any other exception, such as a std::runtime_error from a handler, brings no code, so the
    // read-failed code is set for the caller.
    file_.Close();
    Error::SetError(Error::kReadFailed);
    return false;
  }
  // A successful pass leaves the ring empty, including the end-of-file code that the last
  // ReadChunkHeader set.
  Error::ClearErrors();
  file_.Close();
  return true;
}

// Loops because one file_.Read may return fewer bytes than asked; a read of zero bytes means the
// file ended, and the function still returns true with the short count in *got, leaving each
// caller to decide whether a short read is a failure.
bool DiRavorReader::ReadBytes(void* buffer, uint32_t count, uint32_t* got) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  *got = 0;
  while (*got < count) {
    uint32_t piece = 0;
    if (!file_.Read(bytes + *got, count - *got, &piece)) return false;
    if (piece == 0) break;
    *got += piece;
  }
  return true;
}

// Turns a short count into a failure with the read-failed code, for fields that must be complete.
bool DiRavorReader::ReadExact(void* buffer, uint32_t count) {
  uint32_t got = 0;
  if (!ReadBytes(buffer, count, &got)) return false;
  if (got != count) {
    Error::SetError(Error::kReadFailed);
    return false;
  }
  return true;
}

// Adds the field-unreadable code above whatever ReadExact or the file already recorded.
bool DiRavorReader::ReadField(void* buffer, uint32_t count) {
  if (ReadExact(buffer, count)) return true;
  Error::AddError(Error::kFieldUnreadable);
  return false;
}

bool DiRavorReader::ReadU32(uint32_t* value) {
  uint8_t bytes[4];
  if (!ReadField(bytes, sizeof bytes)) return false;
  *value = LoadBe32(bytes);
  return true;
}

// Throws instead of returning, so Read's catch handles it like any failed step.
void DiRavorReader::ReadMagic() {
  uint8_t magic[kMagicSize];
  uint32_t got = 0;
  if (!ReadBytes(magic, kMagicSize, &got)) Error::ThrowError(Error::kMagicUnreadable);
  if (got != kMagicSize) {
    // Cleared first so a file shorter than the magic leaves exactly one code whatever the ring
    // held; three cut files read one after another each show that single code.
    Error::ClearErrors();
    Error::ThrowError(Error::kMagicUnreadable);
  }
  // A full-length magic that differs in any byte gets its own code, separate from a short one.
  if (std::memcmp(magic, kMagic, kMagicSize) != 0) Error::ThrowError(Error::kMagicDiffers);
}

bool DiRavorReader::ReadChunkHeader(uint32_t* length, uint32_t* tag) {
  uint8_t bytes[4];
  uint32_t got = 0;
  if (!ReadBytes(bytes, 4, &got)) {
    Error::AddError(Error::kLengthUnreadable);
    return false;
  }
  // Zero bytes where a length should start is how Read recognises the end of the patch, so it is
  // marked with the end-of-file code and not as a read failure.
  if (got == 0) {
    Error::SetError(Error::kEndOfFile);
    return false;
  }
  if (got != 4) {
    Error::SetError(Error::kReadFailed);
    Error::AddError(Error::kLengthUnreadable);
    return false;
  }
  *length = LoadBe32(bytes);
  // The running checksum restarts after the length and before the tag, so each chunk's stored
  // checksum covers its tag and payload but not its length field; a wrong length with a checksum
  // made over tag and payload is caught only by the framing checks.
  file_.ResetCrc();
  if (!ReadExact(bytes, 4)) {
    Error::AddError(Error::kTagUnreadable);
    return false;
  }
  *tag = LoadBe32(bytes);
  return true;
}

// Looks at the next chunk header without consuming it, so the free-space and option steps can
// leave a chunk with another tag for the step after them.
DiRavorReader::PeekResult DiRavorReader::PeekTag(uint32_t* tag) {
  uint8_t bytes[kChunkHeaderSize];
  uint32_t got = 0;
  if (file_.Peek(bytes, kChunkHeaderSize, &got)) {
    if (got == kChunkHeaderSize) {
      *tag = LoadBe32(bytes + 4);
      return PeekResult::kChunk;
    }
    // Nothing left is a clean end; 1 to 7 bytes is a cut header and fails with the read-failed and
    // peek codes.
    if (got == 0) return PeekResult::kEnd;
    Error::SetError(Error::kReadFailed);
  }
  Error::AddError(Error::kPeekFailed);
  return PeekResult::kFailed;
}

bool DiRavorReader::CheckChecksum() {
  // Taken before the stored checksum is read, so those four bytes do not enter the value compared.
  const uint32_t running = file_.GetCrc();
  uint8_t bytes[kChecksumSize];
  uint32_t got = 0;
  if (!ReadBytes(bytes, kChecksumSize, &got)) {
    Error::AddError(Error::kChecksumUnreadable);
  } else if (got != kChecksumSize) {
    Error::SetError(Error::kReadFailed);
    Error::AddError(Error::kChecksumUnreadable);
  } else if (!skimming_ && LoadBe32(bytes) != running) {
    Error::SetError(Error::kChecksumDiffers);
  } else {
    return true;
  }
  Error::AddError(Error::kChecksumFailed);
  return false;
}

// *consumed counts the 4-byte length field too: the path "data/new" gives 12; callers compare it
// with the chunk's declared length.
bool DiRavorReader::ReadPath(Utf8String* target, uint64_t* consumed) {
  uint8_t lengthBytes[4];
  if (!ReadExact(lengthBytes, sizeof lengthBytes)) return false;
  const uint32_t length = LoadBe32(lengthBytes);
  // Checked before anything is reserved or read, so a huge declared length never allocates; a
  // length within the limit but longer than the file fails later in ReadExact.
  if (length > kMaxPathLength) {
    Error::AddError(Error::kPathTooLong);
    return false;
  }
  target->Clear();
  // Once, up front: grown piece by piece, a long path would be copied over
  // and over (quadratic in its length).
  target->ReserveCapacity(length + 1);
  char piece[kPieceSize];
  // Reads through a fixed kPieceSize buffer; a path cut by the end of the file fails on the piece
  // that comes up short.
  for (uint32_t left = length; left > 0;) {
    const uint32_t want = std::min(left, kPieceSize);
    if (!ReadExact(piece, want)) return false;
    target->Append(piece, want);
    left -= want;
  }
  *consumed = uint64_t(length) + 4;
  return true;
}

// Passes over the rest of a chunk's payload and still checks its checksum; a skip past the end of
// the file fails with the size-mismatch code.
bool DiRavorReader::SkipChunkRest(uint64_t payloadLeft) {
  if (!file_.Skip(payloadLeft)) {
    Error::AddError(Error::kSizeMismatch);
    return false;
  }
  return CheckChecksum();
}

// The first chunk after the magic must be tagged FHDR; anything else fails with the unexpected-tag
// code before any handler runs.
bool DiRavorReader::ReadFileHeaderChunk() {
  uint32_t length = 0;
  uint32_t tag = 0;
  if (!ReadChunkHeader(&length, &tag)) {
    Error::AddError(Error::kChunkHeaderMissing);
    return false;
  }
  if (tag != kTagFileHeader) {
    Error::SetError(Error::kUnexpectedTag);
    return false;
  }
  // Up to 20 payload bytes are accepted; a shorter payload fills the start of the zero-initialised
  // struct and leaves the rest zero, so a two-byte payload leaves version 0 and fails below.
  if (length > kFileHeaderSize) {
    Error::SetError(Error::kFileHeaderTooLong);
    return false;
  }
  FileHeaderV2 header{};
  // The payload is copied raw into the struct, whose layout matches the stored bytes, then only
  // the three u32 counts are swapped to host order.
  if (!ReadField(&header, length) || !CheckChecksum()) return false;
  header.entryCount = SwapBigEndian32(header.entryCount);
  header.valueB = SwapBigEndian32(header.valueB);
  header.valueC = SwapBigEndian32(header.valueC);
  fileHeader_ = header;
  // Version 1 gives 52-byte block headers and version 2 gives 60; any other version gives 0 and
  // stops the read before onFileHeader runs, although fileHeader_ already holds the header.
  blockHeaderSize_ = unsigned(BlockHeaderSizeForVersion(header.version));
  if (blockHeaderSize_ == 0) {
    Error::SetError(Error::kBadVersion);
    return false;
  }
  // Emptied before each handler call so that Proceeds and ValidChoice can tell from HasError
  // whether the handler recorded a code of its own.
  Error::ClearErrors();
  return Proceeds(onFileHeader(path_, fileHeader_, userData_), Error::kFileHeaderRejected);
}

// Optional: only a chunk tagged APFS right after the file header is read here; another tag, or the
// end of the file, is left for the options step.
bool DiRavorReader::ReadFreeSpaceChunk() {
  uint32_t tag = 0;
  const PeekResult peek = PeekTag(&tag);
  if (peek == PeekResult::kEnd) return true;
  if (peek == PeekResult::kFailed) return false;
  if (tag != kTagFreeSpace) return true;
  uint32_t length = 0;
  if (!ReadChunkHeader(&length, &tag)) {
    Error::AddError(Error::kChunkHeaderMissing);
    return false;
  }
  // The record is 20 bytes whatever the length field says.
  uint8_t payload[kFreeSpacePayloadSize];
  // The length field is not consulted: 16 bytes give the two big-endian 8-byte sizes, and the last
  // 4 are the spare bytes, read only to reach the checksum.
  if (!ReadField(payload, 16) || !ReadField(payload + 16, 4) || !CheckChecksum()) return false;
  freeSpace_.sizeA = int64_t(LoadBe64(payload));
  freeSpace_.sizeB = int64_t(LoadBe64(payload + 8));
  Error::ClearErrors();
  return Proceeds(onFreeSpace(freeSpace_, userData_), Error::kFreeSpaceRejected);
}

// Consumes APLY chunks while they come one after another; the first chunk with another tag, or the
// end of the file, ends the options, and onOptionsEnd runs once even when there were none.
bool DiRavorReader::ReadOptionChunks() {
  for (;;) {
    uint32_t tag = 0;
    const PeekResult peek = PeekTag(&tag);
    if (peek == PeekResult::kEnd) break;
    if (peek == PeekResult::kFailed) return false;
    if (tag != kTagOption) break;
    uint32_t length = 0;
    if (!ReadChunkHeader(&length, &tag)) {
      Error::AddError(Error::kChunkHeaderMissing);
      return false;
    }
    uint32_t id = 0;
    uint32_t aux = 0;
    if (!ReadU32(&id) || !ReadU32(&aux)) return false;
    if (id != kOptionIgnoreMissing && id != kOptionIgnoreMismatch) {
      // An option this reader does not know: passed over, recording nothing.
      if (length < 8) {
        Error::AddError(Error::kSizeMismatch);
        return false;
      }
      if (!SkipChunkRest(length - 8)) return false;
      continue;
    }
    // Known options are 12 bytes whatever the length field says.
    uint32_t value = 0;
    if (!ReadU32(&value) || !CheckChecksum()) return false;
    Error::ClearErrors();
    // A known option is always 12 bytes; its value reaches the handler as true when non-zero, id 1
    // going to onOption1 and id 2 to onOption2.
    const bool proceeds = id == kOptionIgnoreMissing
                              ? Proceeds(onOption1(value != 0, userData_), Error::kOption1Rejected)
                              : Proceeds(onOption2(value != 0, userData_), Error::kOption2Rejected);
    if (!proceeds) return false;
  }
  Error::ClearErrors();
  return Proceeds(onOptionsEnd(userData_), Error::kOptionsEndRejected);
}

bool DiRavorReader::ReadChunkPath(uint32_t length, Utf8String* path, uint64_t* consumed) {
  if (!ReadPath(path, consumed)) {
    Error::AddError(Error::kFieldUnreadable);
    return false;
  }
  // A path running past the chunk's declared length would take bytes of the next chunk, so it
  // fails with the path-too-long code.
  if (*consumed > length) {
    Error::AddError(Error::kPathTooLong);
    return false;
  }
  return true;
}

// Example: path "f" and one version-2 block with 3 bytes of data make a 72-byte payload; consumed
// is 5, remaining 72 − 5 − 4 = 63, the block header takes 60 and its data 3, leaving 0.
bool DiRavorReader::ReadEntryChunk(uint32_t length) {
  Utf8String path;
  uint64_t consumed = 0;
  if (!ReadChunkPath(length, &path, &consumed)) return false;
  uint32_t blockCount = 0;
  if (!ReadU32(&blockCount)) return false;
  // consumed cannot exceed length after ReadChunkPath, so the subtraction cannot wrap; fewer than
  // 4 bytes left means the block count already read lay past the chunk.
  if (length - consumed < 4) {
    Error::AddError(Error::kPathTooLong);
    return false;
  }
  uint64_t remaining = length - consumed - 4;
  Error::ClearErrors();
  const int begin = onEntryBegin(path, blockCount, userData_);
  if (!ValidChoice(begin, Error::kEntryBeginRejected)) return false;
  if (begin == 1) {
    if (!file_.Skip(remaining)) {
      Error::AddError(Error::kSizeMismatch);
      return false;
    }
    remaining = 0;
  } else if (!ReadBlocks(blockCount, &remaining)) {
    return false;
  }
  // Blocks must fill the chunk exactly; bytes left over after the last block fail the entry.
  if (remaining != 0) {
    Error::AddError(Error::kSizeMismatch);
    return false;
  }
  // Compared whether the body was delivered or skipped, so onEntryEnd only runs for a chunk whose
  // checksum matched.
  if (!CheckChecksum()) return false;
  Error::ClearErrors();
  return Proceeds(onEntryEnd(path, userData_), Error::kEntryEndRejected);
}

// *remaining shrinks by each block's header size and dataSize; auxSize and newSize are handed to
// the handler but take no bytes of the chunk.
bool DiRavorReader::ReadBlocks(uint32_t blockCount, uint64_t* remaining) {
  for (uint32_t block = 0; block < blockCount; ++block) {
    // A block that does not fit in what is left of the chunk would take its
    // bytes from the chunks after it: stop before handing any of them out.
    if (*remaining < blockHeaderSize_) {
      Error::AddError(Error::kSizeMismatch);
      return false;
    }
    DeltaDataHeaderV2 header{};
    // A version-1 file reads only 52 bytes here, so auxSize and newSize stay zero.
    if (!ReadField(&header, blockHeaderSize_)) return false;
    header.dataSize = SwapBigEndian32(header.dataSize);
    header.auxSize = SwapBigEndian32(header.auxSize);
    header.newSize = SwapBigEndian32(header.newSize);
    *remaining -= blockHeaderSize_;
    // Checked before onBlockHeader, so a handler never sees a block whose data reaches outside its
    // chunk.
    if (header.dataSize > *remaining) {
      Error::AddError(Error::kSizeMismatch);
      return false;
    }
    Error::ClearErrors();
    const int choice = onBlockHeader(header, userData_);
    if (!ValidChoice(choice, Error::kBlockHeaderRejected)) return false;
    if (choice == 1) {
      if (!file_.Skip(header.dataSize)) {
        Error::AddError(Error::kSizeMismatch);
        return false;
      }
    } else if (!DeliverBlockData(header.dataSize)) {
      return false;
    }
    *remaining -= header.dataSize;
  }
  return true;
}

// A do-while so that a block with dataSize 0 still gets one onBlockData call with length 0 and
// remaining 0; the third argument is what is left after this piece, so 5000 bytes go out as (2048,
// 2952), (2048, 904), (904, 0).
bool DiRavorReader::DeliverBlockData(uint32_t dataSize) {
  unsigned char piece[kPieceSize];
  uint32_t left = dataSize;
  do {
    const uint32_t want = std::min(left, kPieceSize);
    if (!ReadField(piece, want)) return false;
    left -= want;
    Error::ClearErrors();
    const int result = onBlockData(piece, want, left, userData_);
    if (!ValidChoice(result, Error::kBlockDataRejected)) return false;
    // Answer 1 skips the rest of this block only; ReadBlocks still subtracts the whole dataSize
    // and offers the next block.
    if (result == 1) {
      if (!file_.Skip(left)) {
        Error::AddError(Error::kSizeMismatch);
        return false;
      }
      return true;
    }
  } while (left > 0);
  return true;
}

// The payload is a path followed by exactly kDirectoryTrailerSize spare bytes: "dir" gives 7 + 8 =
// 15.
bool DiRavorReader::ReadDirectoryChunk(uint32_t length, uint32_t tag) {
  Utf8String path;
  uint64_t consumed = 0;
  if (!ReadChunkPath(length, &path, &consumed)) return false;
  uint8_t trailer[kDirectoryTrailerSize];
  if (!ReadField(trailer, sizeof trailer)) return false;
  // Checked after the 8 trailer bytes were read, so a chunk with more than 8 bytes after its path
  // fails here with the size-mismatch code.
  if (length - consumed != kDirectoryTrailerSize) {
    Error::AddError(Error::kSizeMismatch);
    return false;
  }
  if (!CheckChecksum()) return false;
  Error::ClearErrors();
  return tag == kTagAddDirectory
             ? Proceeds(onAddDirectory(path, userData_), Error::kAddDirectoryRejected)
             : Proceeds(onDeleteDirectory(path, userData_), Error::kDeleteDirectoryRejected);
}

}  // namespace Component::Patch::DiRavor
