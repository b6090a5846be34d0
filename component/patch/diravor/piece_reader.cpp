#include "component/patch/diravor/piece_reader.h"

namespace Component::Patch::DiRavor {

PieceReader::PieceReader(Dorn::File::LocalFile& file, bool readAhead)
    : Thread(false, "read ahead"),
      file_(file),
      slotCount_(readAhead ? kRingSize : 1),
      ring_(std::make_unique_for_overwrite<unsigned char[]>(size_t(slotCount_) * kPieceSize)) {
  readAhead_ = readAhead && Start(0);
}

// The thread may still be reading into the ring, or waiting for a slot: it
// is woken and must be gone first.
PieceReader::~PieceReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  slotFreed_.notify_one();
  Stop();
}

unsigned char* PieceReader::Slot(uint64_t piece) const {
  return ring_.get() + piece % slotCount_ * kPieceSize;
}

uint32_t PieceReader::FreeSlots() const { return slotCount_ - uint32_t(read_ - released_); }

std::span<const unsigned char> PieceReader::Next() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    released_ = taken_;
    wake = FreeSlots() >= kRefill;
  }
  if (!readAhead_) {
    ReadPiece();
  } else if (wake) {
    slotFreed_.notify_one();
  }
  std::unique_lock lock(mutex_);
  pieceRead_.wait(lock, [this] { return read_ > taken_ || ended_; });
  if (read_ == taken_) return {};
  const uint64_t piece = taken_++;
  return {Slot(piece), sizes_[piece % slotCount_]};
}

int PieceReader::RunOnce() {
  {
    std::unique_lock lock(mutex_);
    if (FreeSlots() == 0)
      slotFreed_.wait(lock, [this] { return FreeSlots() >= kRefill || stopping_; });
    if (stopping_) return 1;  // the owner is going: the work loop ends
  }
  return ReadPiece() ? 0 : 1;
}

bool PieceReader::ReadPiece() {
  if (ended_) return false;
  const uint32_t got = file_.Read(Slot(read_), kPieceSize);
  sizes_[read_ % slotCount_] = got;
  // After a failed read the rest could not make the content whole.
  const bool more = got > 0 && file_.GetError() == 0;
  {
    std::lock_guard lock(mutex_);
    if (got > 0) ++read_;
    ended_ = !more;
  }
  pieceRead_.notify_one();
  return more;
}

}  // namespace Component::Patch::DiRavor
