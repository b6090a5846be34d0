#pragma once
// The inflation stage of making a new file: turns a compressed block, read
// from a file or from memory, into the bytes of the new file and hands them
// on to the writer that takes their digest and writes them. It sees plain
// byte pieces on both sides, so it could run on a thread of its own.

#include <cstdint>
#include <memory>
#include <vector>

#include "component/patch/diravor/byte_sink.h"
#include "foundation/file/large_file.h"

namespace Component::Patch::DiRavor {

class BlockInflater {
 public:
  BlockInflater();
  ~BlockInflater();
  BlockInflater(const BlockInflater&) = delete;
  BlockInflater& operator=(const BlockInflater&) = delete;

  // Inflates the `size` bytes of `compressed` from its position on into
  // `out`, which the caller has begun and finishes. Throws the code of a
  // failure: 20609 to 20613, or 20710 once the new file would reach 4 GiB.
  void InflateFile(Dorn::File::LargeFile& compressed, uint64_t size, ByteSink& out);
  // The same for a block held in memory.
  void InflateHeld(const std::vector<unsigned char>& compressed, ByteSink& out);

 private:
  // Reads `left` bytes of `compressed`, or only `held` when there is no file.
  void Inflate(Dorn::File::LargeFile* compressed, uint64_t left,
               const std::vector<unsigned char>* held, ByteSink& out);

  // The input buffer, then the output buffer; made at the first block and
  // kept, since taking them again for every small file costs more than
  // inflating it.
  std::unique_ptr<unsigned char[]> buffers_;
};

}  // namespace Component::Patch::DiRavor
