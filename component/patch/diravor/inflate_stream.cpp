/*
 * Inflates a zlib stream with zlib itself. Init ends any earlier stream and starts a fresh one on
 * the given output, SetInput takes new input only once the last is used up, and each Inflate runs
 * one Z_NO_FLUSH step. A failure leaves zlib's status in the error ring, with
 * kCompressionStatusMark added after it.
 */
#include "component/patch/diravor/inflate_stream.h"

#include <cstring>

#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {
namespace {
constexpr int kCompressionStatusMark = 19903;
}

InflateStream::InflateStream() { std::memset(&stream_, 0, sizeof(stream_)); }

InflateStream::~InflateStream() { End(); }

bool InflateStream::Init(unsigned char* output, unsigned outputSize) {
  End();
  std::memset(&stream_, 0, sizeof(stream_));
  Dorn::Error::ClearErrors();
  const int status = inflateInit(&stream_);
  if (status != Z_OK) {
    Dorn::Error::AddError(status);
    Dorn::Error::AddError(kCompressionStatusMark);
    return false;
  }
  initialised_ = true;
  ResetOutput(output, outputSize);
  return true;
}

bool InflateStream::SetInput(const unsigned char* input, unsigned length) {
  if (stream_.avail_in != 0) return false;
  stream_.next_in = const_cast<unsigned char*>(input);
  stream_.avail_in = length;
  return true;
}

int InflateStream::Inflate() {
  Dorn::Error::ClearErrors();
  const int status = inflate(&stream_, Z_NO_FLUSH);
  if (status < 0) {
    Dorn::Error::AddError(status);
    Dorn::Error::AddError(kCompressionStatusMark);
  }
  return status;
}

void InflateStream::ResetOutput(unsigned char* output, unsigned outputSize) {
  stream_.next_out = output;
  stream_.avail_out = outputSize;
}

void InflateStream::End() {
  // Guards inflateEnd, so the destructor after a failed Init or a second End skips it.
  if (!initialised_) return;
  inflateEnd(&stream_);
  initialised_ = false;
}

}  // namespace Component::Patch::DiRavor
