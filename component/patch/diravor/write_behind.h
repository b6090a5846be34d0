#pragma once
// Hands the pieces of a new file to a second thread that takes their SHA-1
// and writes them (TemporaryFileWriter), so that the caller's own work on
// the next pieces (inflating them, reading them from the patch) overlaps
// with it on the other core. At most kSlotCount pieces wait, so the memory
// is the ring, whatever the file's size. The bytes reach the writer in the
// caller's order and nothing else about the file changes: the caller opens
// and closes it, and Finish returns only once every byte is written.

#include <cstdint>

#include "component/patch/diravor/byte_sink.h"
#include "component/patch/diravor/temporary_file_writer.h"
#include "foundation/thread/piece_ring.h"

namespace Component::Patch::DiRavor {

class WriteBehind final : public ByteSink {
 public:
  // The inflater hands on 64 KiB at a time: a piece each, and the ring's
  // 256 KiB stay small beside the rest of the process.
  static constexpr uint32_t kPieceSize = 64u << 10;
  static constexpr uint32_t kSlotCount = Dorn::Thread::PieceRing::kSlotCount;

  // Starts the second thread; when none can be started every piece is
  // written on the caller's thread. `writer` must outlive this object.
  explicit WriteBehind(TemporaryFileWriter& writer);
  // Waits for the second thread to leave; pieces not yet written are
  // dropped (the caller is failing the file anyway).
  ~WriteBehind() override = default;
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Starts a new file through the writer (see TemporaryFileWriter::Begin).
  void Begin(Dorn::File::LargeFile* file, TemporaryFileWriter::Contents contents);
  // Queues a copy of the bytes. False once an earlier piece failed to be
  // written; the error ring then holds the codes the failure recorded.
  bool Write(const void* data, uint32_t length) override;
  // Waits until every queued piece is written, then finishes the writer
  // (see TemporaryFileWriter::Finish). False, with the failure's codes in
  // the ring, when a write failed.
  bool Finish(uint8_t* digest);
  // Waits until every queued piece is written. False, with the failure's
  // codes in the ring, when a write failed: a caller about to fail for a
  // reason of its own reports the earlier write failure instead, as it
  // would have had it written the pieces itself.
  bool Drain();

 private:
  // Puts the failure's codes in the caller's error ring; returns false.
  bool Failed();

  TemporaryFileWriter& writer_;
  uint32_t filled_ = 0;  // bytes in the slot being filled; the caller's
  // Last, so that its thread ends before the writer's other users go.
  Dorn::Thread::PieceRing ring_;
};

}  // namespace Component::Patch::DiRavor
