#pragma once
// Writes one of the applier's temporary files in large pieces: small writes
// are gathered in a fixed buffer. For a new file the SHA-1 of everything
// written is kept on the way, so the file need not be read back to be
// checked, and the system may start putting the data on the disk as it
// comes, so the sync before the move into place waits for little.

#include <cstdint>
#include <memory>

#include "component/patch/diravor/byte_sink.h"
#include "component/patch/diravor/sha1.h"
#include "foundation/file/large_file.h"

namespace Component::Patch::DiRavor {

class TemporaryFileWriter final : public ByteSink {
 public:
  TemporaryFileWriter();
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
  // bytes written in `digest`; for scratch data `digest` is null.
  bool Finish(uint8_t* digest);

 private:
  bool WriteThrough(const void* data, uint32_t length);
  bool Flush();

  Dorn::File::LargeFile* file_ = nullptr;  // open for writing from Begin to Finish
  Contents contents_ = Contents::kScratch;
  std::unique_ptr<unsigned char[]> buffer_;  // made at the first gathered write
  uint32_t used_ = 0;                        // bytes gathered in buffer_, not yet written
  uint64_t written_ = 0;                     // bytes written to the file since Begin
  uint64_t writebackFrom_ = 0;               // the first written byte not yet sent to the disk
  Sha1 sha1_;                                // of the written_ bytes, for a new file
};

}  // namespace Component::Patch::DiRavor
