#pragma once
// Reads a DiRavor patch chunk by chunk, verifying every checksum, and hands
// each record to a handler slot that its owner binds.

#include <cstdint>

#include "component/patch/diravor/diravor_file.h"
#include "component/patch/diravor/diravor_format.h"
#include "foundation/misc/function.h"
#include "foundation/misc/utf8_string.h"

namespace Component::Patch::DiRavor {

class DiRavorReader {
 public:
  using Utf8String = Dorn::Misc::Utf8String;

  DiRavorReader();
  DiRavorReader(const DiRavorReader&) = delete;
  DiRavorReader& operator=(const DiRavorReader&) = delete;

  // Result −1 stops the file. For onEntryBegin, onBlockHeader and onBlockData
  // 0 means deliver what follows, 1 means skip it, anything else fails.
  Dorn::Misc::Function3<int, const Utf8String&, const FileHeaderV2&, void*> onFileHeader;
  Dorn::Misc::Function2<int, bool, void*> onOption1;
  Dorn::Misc::Function2<int, bool, void*> onOption2;
  Dorn::Misc::Function1<int, void*> onOptionsEnd;
  Dorn::Misc::Function2<int, const ApplyFreeSpace&, void*> onFreeSpace;
  Dorn::Misc::Function3<int, const Utf8String&, unsigned, void*> onEntryBegin;
  Dorn::Misc::Function2<int, const DeltaDataHeaderV2&, void*> onBlockHeader;
  Dorn::Misc::Function4<int, const unsigned char*, unsigned, unsigned, void*> onBlockData;
  Dorn::Misc::Function2<int, const Utf8String&, void*> onEntryEnd;
  Dorn::Misc::Function2<int, const Utf8String&, void*> onAddDirectory;
  Dorn::Misc::Function2<int, const Utf8String&, void*> onDeleteDirectory;

  // Walks the whole patch; true when the file ended right after a complete
  // chunk. On false the calling thread's error ring holds the reasons.
  bool Read(const Utf8String& path, void* userData);

  // Every later Read shows the patch's bytes to `observer` before they are
  // parsed (see SegmentObserver); null for none.
  void SetSegmentObserver(SegmentObserver* observer) { file_.SetSegmentObserver(observer); }

  // A skimming reader passes over skipped data without reading it and
  // compares no checksum: for looking ahead at the entries' paths only,
  // never for acting on what it hands out.
  void SetSkimming(bool skimming) {
    skimming_ = skimming;
    file_.SetSkimming(skimming);
  }

  const Utf8String& GetPath() const { return path_; }
  const FileHeaderV2& GetFileHeader() const { return fileHeader_; }
  unsigned GetBlockHeaderSize() const { return blockHeaderSize_; }
  const ApplyFreeSpace& GetFreeSpace() const { return freeSpace_; }

 private:
  enum class PeekResult { kChunk, kEnd, kFailed };

  bool ReadBytes(void* buffer, uint32_t count, uint32_t* got);
  bool ReadExact(void* buffer, uint32_t count);
  bool ReadField(void* buffer, uint32_t count);
  bool ReadU32(uint32_t* value);
  bool ReadChunkHeader(uint32_t* length, uint32_t* tag);
  PeekResult PeekTag(uint32_t* tag);
  bool CheckChecksum();
  bool ReadPath(Utf8String* target, uint64_t* consumed);
  bool SkipChunkRest(uint64_t payloadLeft);

  void ReadMagic();
  bool ReadFileHeaderChunk();
  bool ReadFreeSpaceChunk();
  bool ReadOptionChunks();
  // A chunk's path, which must fit inside the chunk's `length`.
  bool ReadChunkPath(uint32_t length, Utf8String* path, uint64_t* consumed);
  bool ReadEntryChunk(uint32_t length);
  bool ReadBlocks(uint32_t blockCount, uint64_t* remaining);
  bool DeliverBlockData(uint32_t dataSize);
  bool ReadDirectoryChunk(uint32_t length, uint32_t tag);

  Utf8String path_;
  void* userData_ = nullptr;
  DiRavorFile file_;
  FileHeaderV2 fileHeader_{};
  unsigned blockHeaderSize_ = 0;
  ApplyFreeSpace freeSpace_{};
  bool skimming_ = false;
};

}  // namespace Component::Patch::DiRavor
