#include "component/patch/diravor/temporary_file_writer.h"

#include <cstring>

namespace Component::Patch::DiRavor {
namespace {
// Big enough that the system calls per byte disappear from the profile.
constexpr uint32_t kBufferSize = 64u << 10;
// How much data gathers in the page cache before its writeback is started.
constexpr uint64_t kWritebackStep = 8u << 20;
}  // namespace

TemporaryFileWriter::TemporaryFileWriter() = default;
TemporaryFileWriter::~TemporaryFileWriter() = default;

void TemporaryFileWriter::Begin(Dorn::File::LargeFile* file, Contents contents) {
  file_ = file;
  contents_ = contents;
  used_ = 0;
  written_ = 0;
  writebackFrom_ = 0;
  sha1_.Reset();
}

bool TemporaryFileWriter::WriteThrough(const void* data, uint32_t length) {
  if (length == 0) return true;
  uint32_t put = 0;
  if (!file_->Write(data, length, &put) || put != length) return false;
  written_ += length;
  if (contents_ == Contents::kScratch) return true;
  sha1_.Input(data, length);
  if (written_ - writebackFrom_ >= kWritebackStep) {
    file_->StartWriteback(writebackFrom_, written_ - writebackFrom_);
    writebackFrom_ = written_;
  }
  return true;
}

bool TemporaryFileWriter::Flush() {
  const uint32_t count = used_;
  used_ = 0;
  return WriteThrough(buffer_.get(), count);
}

bool TemporaryFileWriter::Write(const void* data, uint32_t length) {
  if (length == 0) return true;
  if (used_ + length > kBufferSize && !Flush()) return false;
  if (length >= kBufferSize) return WriteThrough(data, length);
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
  std::memcpy(buffer_.get() + used_, data, length);
  used_ += length;
  return true;
}

bool TemporaryFileWriter::Finish(uint8_t* digest) {
  if (!Flush()) return false;
  if (contents_ == Contents::kNewFile) sha1_.Result(digest);
  return true;
}

}  // namespace Component::Patch::DiRavor
