/*
 * Wraps one zlib inflate stream behind the Engine struct and records each zlib failure in the Dorn
 * error list, followed by kCompressionErrorMarker. Init must run before SetInput and Inflate. The
 * caller feeds input chunks through SetInput, calls Inflate, and watches AvailableInput and
 * AvailableOutput. When the output buffer fills, the caller hands over a new one with ResetOutput.
 * The initialised flag lets End, the destructor and a repeated Init release the zlib state exactly
 * once.
 */
#include <cstring>

#include "component/patch/diravor/inflate_stream.h"
#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {
struct InflateStream::Engine {
  z_stream stream;
  bool initialised = false;
};

InflateStream::InflateStream() : engine_(std::make_unique<Engine>()) {
  // Zeroes the stream so AvailableInput and AvailableOutput read 0, and SetInput accepts input,
  // even before Init.
  std::memset(&engine_->stream, 0, sizeof(engine_->stream));
}

InflateStream::~InflateStream() { End(); }

bool InflateStream::Init(unsigned char* output, unsigned outputSize) {
  // Releasing any earlier stream first lets Init be called again to restart decompression without
  // leaking zlib state.
  End();
  z_stream& stream = engine_->stream;
  std::memset(&stream, 0, sizeof(stream));
  Dorn::Error::ClearErrors();
  const int status = inflateInit(&stream);
  if (status != Z_OK) {
    Dorn::Error::AddError(status);
    Dorn::Error::AddError(Dorn::Error::kCompressionErrorMarker);
    return false;
  }
  engine_->initialised = true;
  ResetOutput(output, outputSize);
  return true;
}

bool InflateStream::SetInput(const unsigned char* input, unsigned length) {
  z_stream& stream = engine_->stream;
  // Input left unconsumed from the last chunk makes this refuse, so the caller must let Inflate
  // drain avail_in to 0 before giving the next chunk.
  if (stream.avail_in != 0) return false;
  stream.next_in = const_cast<unsigned char*>(input);
  stream.avail_in = length;
  return true;
}

int InflateStream::Inflate() {
  Dorn::Error::ClearErrors();
  const int status = inflate(&engine_->stream, Z_NO_FLUSH);
  // Only negative zlib codes are recorded as errors; Z_OK and Z_STREAM_END are returned without
  // touching the error list.
  if (status < 0) {
    Dorn::Error::AddError(status);
    Dorn::Error::AddError(Dorn::Error::kCompressionErrorMarker);
  }
  return status;
}

unsigned InflateStream::AvailableInput() const { return engine_->stream.avail_in; }

unsigned InflateStream::AvailableOutput() const { return engine_->stream.avail_out; }

void InflateStream::ResetOutput(unsigned char* output, unsigned outputSize) {
  engine_->stream.next_out = output;
  engine_->stream.avail_out = outputSize;
}

void InflateStream::End() {
  if (!engine_->initialised) return;
  inflateEnd(&engine_->stream);
  engine_->initialised = false;
}

}  // namespace Component::Patch::DiRavor
