#include "component/patch/diravor/piece_reader.h"

#include "platform/clock.h"

namespace Component::Patch::DiRavor {

namespace {

// A hand-over between the threads normally comes within a piece's time, far
// below a millisecond, which a sleep would overshoot: a waiting thread
// yields at first. Past this it sleeps instead, so that a slow disk or a
// slow caller does not keep a core busy.
constexpr uint32_t kSpinMilliseconds = 2;

void Pause(uint32_t waitingSince) {
  if (Platform::TickCount() - waitingSince < kSpinMilliseconds) {
    Dorn::Thread::Thread::Yield();
  } else {
    Platform::SleepMilliseconds(1);
  }
}

}  // namespace

PieceReader::PieceReader(Dorn::File::LocalFile& file, bool readAhead)
    : Thread(false, "read ahead"),
      file_(file),
      slotCount_(readAhead ? kRingSize : 1),
      ring_(std::make_unique_for_overwrite<unsigned char[]>(size_t(slotCount_) * kPieceSize)) {
  readAhead_ = readAhead && Start(0);
}

// The thread may still be reading into the ring: it must be gone first.
PieceReader::~PieceReader() { Stop(); }

unsigned char* PieceReader::Slot(uint64_t piece) const {
  return ring_.get() + piece % slotCount_ * kPieceSize;
}

std::span<const unsigned char> PieceReader::Next() {
  {
    Dorn::Thread::MutexGuard guard(mutex_);
    released_ = taken_;
  }
  if (!readAhead_) ReadPiece();
  for (const uint32_t since = Platform::TickCount();; Pause(since)) {
    Dorn::Thread::MutexGuard guard(mutex_);
    if (read_ > taken_) {
      const uint64_t piece = taken_++;
      return {Slot(piece), sizes_[piece % slotCount_]};
    }
    if (ended_) return {};
  }
}

int PieceReader::RunOnce() {
  for (const uint32_t since = Platform::TickCount(); !HasFreeSlot(); Pause(since)) {
    if (GetState() != kRunning) return 0;  // asked to stop: the work loop ends
  }
  return ReadPiece() ? 0 : 1;
}

bool PieceReader::HasFreeSlot() {
  Dorn::Thread::MutexGuard guard(mutex_);
  return read_ - released_ < slotCount_;
}

bool PieceReader::ReadPiece() {
  if (ended_) return false;
  const uint32_t got = file_.Read(Slot(read_), kPieceSize);
  sizes_[read_ % slotCount_] = got;
  // After a failed read the rest could not make the content whole.
  const bool more = got > 0 && file_.GetError() == 0;
  Dorn::Thread::MutexGuard guard(mutex_);
  if (got > 0) ++read_;
  ended_ = !more;
  return more;
}

}  // namespace Component::Patch::DiRavor
