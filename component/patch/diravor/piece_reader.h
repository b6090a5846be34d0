#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "foundation/file/local_file.h"
#include "foundation/thread/thread.h"

namespace Component::Patch::DiRavor {

// Hands out an open file's content piece by piece. With read-ahead a second
// thread fills a small ring of pieces while the caller works on the earlier
// ones, so reading and the caller's work overlap on two cores; the memory is
// the ring, whatever the file's size. Reading stops at the end of the file
// or at the first failed read; the file's error tells which once Next has
// returned an empty piece. Nobody else may use the file until this object
// is gone.
class PieceReader final : private Dorn::Thread::Thread {
 public:
  // The whole ring stays in the second-level cache, so the caller finds
  // the bytes there rather than in memory.
  static constexpr uint32_t kPieceSize = 256u << 10;
  static constexpr uint32_t kRingSize = 4;
  // A reading thread that found the ring full sleeps until this many slots
  // are free: waking a sleeping thread costs the caller a system call and
  // the thread a trip through the scheduler, so one wake-up buys several
  // reads rather than one.
  static constexpr uint32_t kRefill = kRingSize / 2;

  // Without read-ahead, or when no thread can be started, each piece is
  // read on the caller's thread when it is asked for.
  PieceReader(Dorn::File::LocalFile& file, bool readAhead);
  ~PieceReader() override;

  // The next piece, empty once reading is over. It stays valid until the
  // next call.
  std::span<const unsigned char> Next();

 private:
  int RunOnce() override;
  // Fills the next slot; false once reading is over.
  bool ReadPiece();
  unsigned char* Slot(uint64_t piece) const;
  // Slots neither read nor held by the caller; with mutex_ held.
  uint32_t FreeSlots() const;

  Dorn::File::LocalFile& file_;
  const uint32_t slotCount_;
  const std::unique_ptr<unsigned char[]> ring_;
  uint32_t sizes_[kRingSize] = {};
  bool readAhead_ = false;
  uint64_t taken_ = 0;  // pieces handed out; the caller's alone

  // Shared by the two threads. Only the reading side writes read_ and
  // ended_; a slot belongs to the reading side until read_ counts it and
  // again once released_ does. Each side sleeps on its condition until the
  // other moves the counts, so waiting costs no processor time.
  std::mutex mutex_;
  std::condition_variable pieceRead_;  // read_ or ended_ changed
  std::condition_variable slotFreed_;  // kRefill slots free, or stopping_ set
  uint64_t read_ = 0;
  uint64_t released_ = 0;
  bool ended_ = false;
  bool stopping_ = false;  // the owner is going: the reading side ends
};

}  // namespace Component::Patch::DiRavor
