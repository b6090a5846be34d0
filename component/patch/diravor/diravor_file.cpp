#include "component/patch/diravor/diravor_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {

namespace {
// With an observer the buffer holds what is left of one segment (less than a
// request, which is at most one segment) and the whole next one.
constexpr uint32_t kBufferSize = 2 * DiRavorFile::kReadAheadSize;
}  // namespace

bool DiRavorFile::Open(const Dorn::Misc::Utf8String& path, const char* mode, int retryCount) {
  start_ = end_ = 0;
  segmentOffset_ = 0;
  if (!LargeFile::Open(path, mode, retryCount)) return false;
  AdviseSequential();
  return true;
}

int DiRavorFile::Close() {
  start_ = end_ = 0;
  return LargeFile::Close();
}

bool DiRavorFile::Seek(int64_t offset, int origin, uint64_t* position) {
  if (position == nullptr || observer_ != nullptr) return false;
  if (origin == 1) offset -= Buffered();
  start_ = end_ = 0;
  return LargeFile::Seek(offset, origin, position);
}

bool DiRavorFile::Fill(uint32_t count) {
  if (!readAhead_) readAhead_ = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
  if (start_ > 0) {
    std::memmove(readAhead_.get(), readAhead_.get() + start_, Buffered());
    end_ -= start_;
    start_ = 0;
  }
  if (observer_ != nullptr) return FillSegments(count);
  while (Buffered() < count) {
    uint32_t got = 0;
    if (!LargeFile::Read(readAhead_.get() + end_, kReadAheadSize - end_, &got)) return false;
    if (got == 0) break;
    end_ += got;
  }
  return true;
}

bool DiRavorFile::FillSegments(uint32_t count) {
  // After a short segment the file has ended for the observer: what a
  // writer appends later is never handed out.
  while (Buffered() < count && segmentOffset_ % kReadAheadSize == 0) {
    // The whole segment before the observer sees it: a short system read is
    // no end of file.
    unsigned char* const segment = readAhead_.get() + end_;
    uint32_t size = 0;
    while (size < kReadAheadSize) {
      uint32_t got = 0;
      if (!LargeFile::Read(segment + size, kReadAheadSize - size, &got)) return false;
      if (got == 0) break;
      size += got;
    }
    if (!observer_->OnSegment(segmentOffset_, segment, size)) return false;
    if (size == 0) break;
    segmentOffset_ += size;
    end_ += size;
  }
  return true;
}

bool DiRavorFile::Read(void* buffer, uint32_t count, uint32_t* bytesRead) {
  if (buffer == nullptr || bytesRead == nullptr) return LargeFile::Read(buffer, count, bytesRead);
  *bytesRead = 0;
  if (Buffered() == 0) {
    // A request the size of the buffer or more goes straight to the caller's memory.
    if (count >= kReadAheadSize && observer_ == nullptr) {
      const bool ok = LargeFile::Read(buffer, count, bytesRead);
      if (ok && *bytesRead > 0) crc_.Update(buffer, *bytesRead);
      return ok;
    }
    // One system read, as without the buffer: a failure shows at the
    // request that meets it, and a short count is no error.
    if (count > 0 && !Fill(1)) return false;
  }
  const uint32_t got = std::min(count, Buffered());
  if (got == 0) return true;
  std::memcpy(buffer, readAhead_.get() + start_, got);
  start_ += got;
  crc_.Update(buffer, got);
  *bytesRead = got;
  return true;
}

bool DiRavorFile::DropReadAhead() {
  if (Buffered() == 0) return true;
  uint64_t position = 0;
  return Seek(0, 1, &position);
}

bool DiRavorFile::Write(const void* buffer, uint32_t count, uint32_t* bytesWritten) {
  if (observer_ != nullptr || !DropReadAhead()) return false;
  const bool ok = LargeFile::Write(buffer, count, bytesWritten);
  if (ok && *bytesWritten > 0) crc_.Update(buffer, *bytesWritten);
  return ok;
}

void DiRavorFile::ResetCrc() { crc_.Update(nullptr, 0); }

uint32_t DiRavorFile::GetCrc() const { return crc_.GetValue(); }

bool DiRavorFile::Peek(void* buffer, uint32_t count, uint32_t* bytesRead) {
  if (buffer == nullptr || bytesRead == nullptr) return LargeFile::Read(buffer, count, bytesRead);
  *bytesRead = 0;
  if (Buffered() < count && !Fill(std::min(count, kReadAheadSize))) return false;
  *bytesRead = std::min(count, Buffered());
  std::memcpy(buffer, readAhead_.get() + start_, *bytesRead);
  return true;
}

bool DiRavorFile::Skip(uint64_t count) {
  if (skimming_ && count > Buffered()) {
    // A seek past the end succeeds: the next read meets the end instead.
    uint64_t position = 0;
    if (count > uint64_t(INT64_MAX) || !Seek(int64_t(count), 1, &position)) {
      Dorn::Error::SetError(Dorn::Error::kReadFailed);
      return false;
    }
    return true;
  }
  while (count > 0) {
    if (Buffered() == 0 && !Fill(1)) return false;
    const uint32_t got = uint32_t(std::min<uint64_t>(count, Buffered()));
    // The file ended before the count: a skip never spins on empty reads.
    if (got == 0) {
      Dorn::Error::SetError(Dorn::Error::kReadFailed);
      return false;
    }
    crc_.Update(readAhead_.get() + start_, got);
    start_ += got;
    count -= got;
  }
  return true;
}

}  // namespace Component::Patch::DiRavor
