#pragma once
// Writes one of the applier's temporary files in large pieces: small writes
// are gathered in a fixed buffer. For a new file the SHA-1 of everything
// written is kept on the way, so the file need not be read back to be
// checked, and the system may start putting the data on the disk as it
// comes, so the sync before the move into place waits for little.
//
// A writer made to digest on a second thread hands each gathered piece,
// once written, to that thread for the SHA-1: the caller reads and writes
// the next piece on one core while the other hashes. The pieces wait in a
// small ring of buffers, so the memory stays flat whatever the file's size.

#include <cstdint>
#include <memory>

#include "component/patch/diravor/byte_sink.h"
#include "component/patch/diravor/sha1.h"
#include "foundation/file/large_file.h"
#include "foundation/thread/piece_ring.h"

namespace Component::Patch::DiRavor {

class TemporaryFileWriter final : public ByteSink {
 public:
  // Where the SHA-1 of a new file is taken.
  enum class Digesting {
    // On the caller's thread: for a caller that runs on a second thread
    // already.
    kInline,
    // On a thread of the writer's own, started at the first new file.
    kBehind,
  };

  explicit TemporaryFileWriter(Digesting digesting = Digesting::kInline);
  ~TemporaryFileWriter() override;
  TemporaryFileWriter(const TemporaryFileWriter&) = delete;
  TemporaryFileWriter& operator=(const TemporaryFileWriter&) = delete;

  // What the bytes written are.
  enum class Contents {
    // A new file: digest taken, writeback started as the data comes.
    kNewFile,
    // Data that is read back once and then deleted: neither.
    kScratch,
  };

  // Starts a file on `file`, which the caller has opened for writing and
  // keeps open until Finish.
  void Begin(Dorn::File::LargeFile* file, Contents contents);
  // False when a write failed or was short; the error ring tells why.
  bool Write(const void* data, uint32_t length) override;
  // Writes out what is gathered. For a new file it stores the SHA-1 of all
  // bytes written in `digest`; for scratch data `digest` is null. Returns
  // once the digesting thread, if any, is idle.
  bool Finish(uint8_t* digest);

 private:
  bool HashingBehind() const { return contents_ == Contents::kNewFile && ring_ != nullptr; }
  // The buffer that gathers the next bytes: a slot of the ring when the
  // digest is taken behind, else buffer_.
  unsigned char* Gathering();
  bool WriteThrough(const void* data, uint32_t length);
  bool Flush();

  const Digesting digesting_;
  Dorn::File::LargeFile* file_ = nullptr;  // open for writing from Begin to Finish
  Contents contents_ = Contents::kScratch;
  std::unique_ptr<unsigned char[]> buffer_;  // made at the first gathered write
  unsigned char* gathering_ = nullptr;       // what Gathering() gave, until it is queued
  uint32_t used_ = 0;                        // bytes gathered in gathering_, not yet written
  uint64_t written_ = 0;                     // bytes written to the file since Begin
  uint64_t writebackFrom_ = 0;               // the first written byte not yet sent to the disk
  // Of the written_ bytes, for a new file. With the digest taken behind, the
  // ring's thread alone touches it from a piece's queueing until Finish
  // drains the ring.
  Sha1 sha1_;
  // Pieces written and waiting for their digest (kBehind, from the first
  // new file on); null otherwise. Last, so that its thread ends before
  // sha1_ goes.
  std::unique_ptr<Dorn::Thread::PieceRing> ring_;
};

}  // namespace Component::Patch::DiRavor
