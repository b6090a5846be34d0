#pragma once
// Writes one of the applier's temporary files in large pieces: small writes
// are gathered in a fixed buffer, and the SHA-1 of everything written is kept
// on the way, so the new file need not be read back to be checked. Asked to,
// it lets the system start putting the data on the disk as it comes, so the
// sync before the move into place waits for little.

#include <cstdint>
#include <memory>

#include "component/patch/diravor/sha1.h"
#include "foundation/file/large_file.h"

namespace Component::Patch::DiRavor {

class TemporaryFileWriter {
 public:
  TemporaryFileWriter();
  ~TemporaryFileWriter();
  TemporaryFileWriter(const TemporaryFileWriter&) = delete;
  TemporaryFileWriter& operator=(const TemporaryFileWriter&) = delete;

  // Starts a new file on `file`, which the caller has opened for writing
  // and keeps open until Finish.
  void Begin(Dorn::File::LargeFile* file, bool startWriteback);
  // False when a write failed or was short; the error ring tells why.
  bool Write(const void* data, uint32_t length);
  // Writes out what is gathered and takes the digest of all bytes written.
  bool Finish(uint8_t digest[Sha1::kDigestSize]);

 private:
  bool WriteThrough(const void* data, uint32_t length);
  bool Flush();

  Dorn::File::LargeFile* file_ = nullptr;
  bool startWriteback_ = false;
  std::unique_ptr<unsigned char[]> buffer_;
  uint32_t used_ = 0;
  uint64_t written_ = 0;
  uint64_t writebackFrom_ = 0;
  Sha1 sha1_;
};

}  // namespace Component::Patch::DiRavor
