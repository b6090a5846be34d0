#pragma once
// Inflates the zlib (RFC 1950) stream of a compressed ("Z") block. Two engines
// sit behind it, chosen when the tree is configured: ISA-L where the build
// finds it (several times faster), zlib elsewhere. Both answer in zlib's
// status codes, so the log and the error ring read the same whichever runs:
// a stream cut short is Z_BUF_ERROR, bad data or a bad checksum Z_DATA_ERROR.
// Failures record the status with kCompressionErrorMarker on top in the error ring.

#include <zlib.h>

#include <memory>

namespace Component::Patch::DiRavor {

class InflateStream {
 public:
  InflateStream();
  ~InflateStream();
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  // Starts a stream writing into the given buffer.
  bool Init(unsigned char* output, unsigned outputSize);
  // Refused while earlier input is still pending.
  bool SetInput(const unsigned char* input, unsigned length);
  // One inflate step without flushing: Z_OK after progress, Z_STREAM_END
  // once the stream and its checksum are complete, Z_BUF_ERROR when no
  // progress is possible (no input left, or no room for output), Z_NEED_DICT
  // for a stream that asks for a preset dictionary, Z_DATA_ERROR for bad
  // data or checksum.
  int Inflate();
  unsigned AvailableInput() const;
  unsigned AvailableOutput() const;
  void ResetOutput(unsigned char* output, unsigned outputSize);
  void End();

 private:
  struct Engine;
  // Kept off the stack: ISA-L's state holds its 64 KiB window.
  std::unique_ptr<Engine> engine_;
};

}  // namespace Component::Patch::DiRavor
