#include "component/patch/diravor/temporary_file_writer.h"

#include <algorithm>
#include <cstring>

namespace Component::Patch::DiRavor {
namespace {
// Big enough that the system calls per byte disappear from the profile.
constexpr uint32_t kBufferSize = 64u << 10;
// How much data gathers in the page cache before its writeback is started.
constexpr uint64_t kWritebackStep = 8u << 20;
}  // namespace

TemporaryFileWriter::TemporaryFileWriter(Digesting digesting) : digesting_(digesting) {}
TemporaryFileWriter::~TemporaryFileWriter() = default;

void TemporaryFileWriter::Begin(Dorn::File::LargeFile* file, Contents contents) {
  if (ring_) {
    // A file left unfinished may still be hashing into sha1_.
    ring_->Drain();
    ring_->Reset();
  } else if (digesting_ == Digesting::kBehind && contents == Contents::kNewFile) {
    // Hashing never fails, so neither does a piece.
    ring_ = std::make_unique<Dorn::Thread::PieceRing>(
        "digest behind", kBufferSize, [this](uint64_t, const unsigned char* data, uint32_t size) {
          sha1_.Input(data, size);
          return true;
        });
  }
  file_ = file;
  contents_ = contents;
  gathering_ = nullptr;
  used_ = 0;
  written_ = 0;
  writebackFrom_ = 0;
  sha1_.Reset();
}

unsigned char* TemporaryFileWriter::Gathering() {
  if (gathering_ == nullptr) {
    if (HashingBehind()) {
      // Waits while every slot is still being hashed.
      gathering_ = ring_->NextSlot();
    } else {
      if (!buffer_) buffer_ = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
      gathering_ = buffer_.get();
    }
  }
  return gathering_;
}

bool TemporaryFileWriter::WriteThrough(const void* data, uint32_t length) {
  if (length == 0) return true;
  uint32_t put = 0;
  if (!file_->Write(data, length, &put) || put != length) return false;
  written_ += length;
  if (contents_ == Contents::kScratch) return true;
  if (written_ - writebackFrom_ >= kWritebackStep) {
    file_->StartWriteback(writebackFrom_, written_ - writebackFrom_);
    writebackFrom_ = written_;
  }
  return true;
}

bool TemporaryFileWriter::Flush() {
  const uint32_t count = used_;
  used_ = 0;
  if (count == 0) return true;
  if (!WriteThrough(gathering_, count)) return false;
  if (HashingBehind()) {
    ring_->Queue(count);
    gathering_ = nullptr;
  } else if (contents_ == Contents::kNewFile) {
    sha1_.Input(gathering_, count);
  }
  return true;
}

bool TemporaryFileWriter::Write(const void* data, uint32_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (length >= kBufferSize && !HashingBehind()) {
    if (!Flush() || !WriteThrough(bytes, length)) return false;
    if (contents_ == Contents::kNewFile) sha1_.Input(bytes, length);
    return true;
  }
  while (length > 0) {
    const uint32_t take = std::min(length, kBufferSize - used_);
    std::memcpy(Gathering() + used_, bytes, take);
    used_ += take;
    bytes += take;
    length -= take;
    if (used_ == kBufferSize && !Flush()) return false;
  }
  return true;
}

bool TemporaryFileWriter::Finish(uint8_t* digest) {
  if (HashingBehind()) {
    // The last piece is hashed here, once the ring is idle: a small file
    // then never waits for the other thread to wake.
    const uint32_t count = used_;
    used_ = 0;
    if (count > 0 && !WriteThrough(gathering_, count)) return false;
    ring_->Drain();
    if (count > 0) sha1_.Input(gathering_, count);
  } else if (!Flush()) {
    return false;
  }
  if (contents_ == Contents::kNewFile) sha1_.Result(digest);
  return true;
}

}  // namespace Component::Patch::DiRavor
