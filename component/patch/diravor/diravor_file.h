#pragma once
// The patch file as the reader and writer see it: a LargeFile whose reads and
// writes feed a running CRC-32, so chunk checksums come for free. Reads go
// through a read-ahead buffer, so the reader's small pieces (chunk headers,
// 2048-byte block data) cost a copy instead of a system call each; the CRC
// still covers exactly the bytes handed out.

#include <cstdint>
#include <memory>

#include "foundation/crypt/crc32.h"
#include "foundation/file/large_file.h"

namespace Component::Patch::DiRavor {

// Sees the bytes of a file read through a DiRavorFile before any of them is
// handed out: in whole segments of DiRavorFile::kReadAheadSize bytes at
// offsets 0, kReadAheadSize, 2 * kReadAheadSize ... (the last one shorter),
// each once, in order. A file that ends on a segment boundary shows an empty
// segment there, once per read that meets the end. False refuses the
// segment, and the read that needed it fails; the observer records why.
class SegmentObserver {
 public:
  virtual ~SegmentObserver() = default;
  virtual bool OnSegment(uint64_t offset, const unsigned char* data, uint32_t size) = 0;
};

class DiRavorFile : public Dorn::File::LargeFile {
 public:
  // Large enough that system calls weigh little beside the copy of the data,
  // small enough to stay in the second-level cache while the CRC runs over it.
  static constexpr uint32_t kReadAheadSize = 128u << 10;

  DiRavorFile() = default;
  ~DiRavorFile() override = default;

  // LargeFile's read and write, feeding exactly the transferred bytes into the CRC.
  bool Read(void* buffer, uint32_t count, uint32_t* bytesRead) override;
  bool Write(const void* buffer, uint32_t count, uint32_t* bytesWritten) override;

  // LargeFile's, with the read-ahead dropped or accounted for (and so
  // LargeFile's Tell too).
  bool Open(const Dorn::Misc::Utf8String& path, const char* mode, int retryCount) override;
  int Close() override;
  bool Seek(int64_t offset, int origin, uint64_t* position) override;

  void ResetCrc();
  uint32_t GetCrc() const;

  // Reads without feeding the CRC and without moving on; at most the
  // read-ahead's size.
  bool Peek(void* buffer, uint32_t count, uint32_t* bytesRead);

  // Reads and checksums `count` bytes. Reaching the end of the file before
  // `count` bytes is a failure.
  bool Skip(uint64_t count);

  // From now on Skip moves past the bytes without reading them, so the CRC
  // no longer covers what it passed (see DiRavorReader::SetSkimming).
  void SetSkimming(bool skimming) { skimming_ = skimming; }

  // From the next Open on, every byte read passes `observer` first (null:
  // none). A file with an observer is read from its start to its end: Seek
  // and Write fail.
  void SetSegmentObserver(SegmentObserver* observer) { observer_ = observer; }

 private:
  // Tops the read-ahead up to at least `count` bytes (at most its size)
  // unless the file ends first. False when a read fails.
  bool Fill(uint32_t count);
  // Fill for a file with an observer: whole segments only.
  bool FillSegments(uint32_t count);
  // Moves the file position back to the first byte not yet handed out.
  bool DropReadAhead();
  uint32_t Buffered() const { return end_ - start_; }

  Dorn::Crypt::Crc32 crc_;
  std::unique_ptr<unsigned char[]> readAhead_;
  uint32_t start_ = 0;
  uint32_t end_ = 0;
  SegmentObserver* observer_ = nullptr;
  // The file offset of the next segment the observer is shown.
  uint64_t segmentOffset_ = 0;
  bool skimming_ = false;
};

}  // namespace Component::Patch::DiRavor
