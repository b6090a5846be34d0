#pragma once
// Thin wrapper around a zlib inflate stream for compressed ("Z") blocks.
// Failures record the zlib status with 19903 on top in the error ring.

#include <zlib.h>

namespace Component::Patch::DiRavor {

class InflateStream {
 public:
  InflateStream();
  ~InflateStream();
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  // Starts a zlib (RFC 1950) stream writing into the given buffer.
  bool Init(unsigned char* output, unsigned outputSize);
  // Refused while earlier input is still pending.
  bool SetInput(const unsigned char* input, unsigned length);
  // One inflate step without flushing; returns zlib's status.
  int Inflate();
  unsigned AvailableInput() const { return stream_.avail_in; }
  unsigned AvailableOutput() const { return stream_.avail_out; }
  void ResetOutput(unsigned char* output, unsigned outputSize);
  void End();

 private:
  z_stream stream_;
  bool initialised_ = false;
};

}  // namespace Component::Patch::DiRavor
