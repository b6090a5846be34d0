/*
 * Inflates one compressed block, from a file or from a vector, through a reused pair of 64 KiB
 * buffers into a ByteSink. Inflate refills the input from the file whenever it runs dry. It hands
 * the output buffer on each time it fills and once more at the stream's end, and it throws an
 * error code on any failure.
 */
#include "component/patch/diravor/block_inflater.h"

#include <algorithm>

#include "component/patch/diravor/apply_common.h"
#include "component/patch/diravor/inflate_stream.h"

namespace Component::Patch::DiRavor {
namespace {
// Larger than zlib needs: fewer system calls and longer runs of its fast loop.
constexpr unsigned kBufferSize = 64u << 10;
}  // namespace

BlockInflater::BlockInflater() = default;
BlockInflater::~BlockInflater() = default;

void BlockInflater::InflateFile(Dorn::File::LargeFile& compressed, uint64_t size, ByteSink& out) {
  Inflate(&compressed, size, nullptr, out);
}

void BlockInflater::InflateHeld(const std::vector<unsigned char>& compressed, ByteSink& out) {
  Inflate(nullptr, 0, &compressed, out);
}

void BlockInflater::Inflate(Dorn::File::LargeFile* compressed, uint64_t left,
                            const std::vector<unsigned char>* held, ByteSink& out) {
  namespace Error = Dorn::Error;
  // Uninitialised allocation: both buffers are written before they are read, so zeroing 128 KiB
  // would be wasted work.
  if (!buffers_) buffers_ = std::make_unique_for_overwrite<unsigned char[]>(2 * kBufferSize);
  unsigned char* const input = buffers_.get();
  unsigned char* const output = input + kBufferSize;
  InflateStream stream;
  if (!stream.Init(output, kBufferSize)) Error::ThrowError(Error::kInflateInitFailed);
  if (held != nullptr && !stream.SetInput(held->data(), static_cast<unsigned>(held->size()))) {
    Error::ThrowError(Error::kInflateInputRefused);
  }
  // A small stream can inflate to any size: stop once the result could no
  // longer be accepted rather than fill the volume.
  uint64_t produced = 0;
  auto handOn = [&](uint32_t count) {
    produced += count;
    // Checked before writing: with 64 KiB pieces, the 65,536th full piece brings produced to
    // exactly 4 GiB and throws, so the largest accepted file is one byte short of 4 GiB.
    if (produced >= kFourGiB) Error::ThrowError(Error::kNewFileTooLarge);
    if (!out.Write(output, count)) Error::ThrowError(Error::kInflatedWriteFailed);
  };
  for (;;) {
    if (stream.AvailableInput() == 0) {
      // left caps each read at the block's remaining bytes, so no byte after the block is read.
      // With no file, left is 0, nothing is read, and the held bytes stay the only input.
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, kBufferSize));
      uint32_t got = 0;
      if (want > 0 && !compressed->Read(input, want, &got))
        Error::ThrowError(Error::kCompressedReadFailed);
      left -= got;
      if (!stream.SetInput(input, got)) Error::ThrowError(Error::kInflateInputRefused);
    }
    const int status = stream.Inflate();
    if (status == Z_STREAM_END) {
      // At the stream's end only the filled part of the output goes on.
      handOn(kBufferSize - stream.AvailableOutput());
      break;
    }
    if (status != Z_OK) Error::ThrowError(Error::kInflateFailed);
    if (stream.AvailableOutput() == 0) {
      handOn(kBufferSize);
      stream.ResetOutput(output, kBufferSize);
    }
  }
  stream.End();
}

}  // namespace Component::Patch::DiRavor
