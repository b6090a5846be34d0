#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>

#include "component/patch/diravor/inflate_stream.h"
#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {
namespace {

constexpr unsigned kHeaderSize = 2;
constexpr unsigned kDictionaryIdSize = 4;

// The two header bytes as zlib judges them, in zlib's order. ISA-L reads the
// header itself too, but takes window sizes zlib refuses.
int CheckHeader(const unsigned char header[kHeaderSize]) {
  if ((header[0] << 8 | header[1]) % 31 != 0) return Z_DATA_ERROR;
  if ((header[0] & 0x0f) != Z_DEFLATED) return Z_DATA_ERROR;
  if ((header[0] >> 4) + 8 > MAX_WBITS) return Z_DATA_ERROR;
  return Z_OK;
}

bool AsksForDictionary(const unsigned char header[kHeaderSize]) { return (header[1] & 0x20) != 0; }

}  // namespace

// The header is read here; ISA-L inflates the deflate data and checks the
// Adler-32 behind it. A declared window smaller than 32 KiB is not enforced:
// the bytes a longer distance reaches are well defined and the checksum
// covers them (zlib's own verdict on such a stream depends on how its
// output is cut into buffers).
struct InflateStream::Engine {
  inflate_state state;
  unsigned char header[kHeaderSize + kDictionaryIdSize];
  unsigned headerHave;
  // Set once the stream has ended or failed: the answer to every later step.
  int final;
  // ISA-L reads ahead of the input it was given and may judge a block
  // header by zero bits past its end, where zlib waits for more: such a
  // fault is a cut stream (zlib's buffer error) when no more input comes,
  // and bad data when it does.
  bool pendingFault;

  void Reset() {
    isal_inflate_init(&state);
    state.crc_flag = ISAL_ZLIB_NO_HDR_VER;
    headerHave = 0;
    final = Z_OK;
    pendingFault = false;
  }

  // Takes header bytes from the input; Z_OK once the whole header is read
  // or while more of it is awaited.
  int ReadHeader() {
    unsigned want = kHeaderSize;
    for (;;) {
      const unsigned take = std::min(want - std::min(want, headerHave), state.avail_in);
      // An empty input may come with no buffer at all: nothing to copy then.
      if (take > 0) {
        std::memcpy(header + headerHave, state.next_in, take);
        headerHave += take;
        state.next_in += take;
        state.avail_in -= take;
      }
      if (headerHave < want) return Z_OK;
      if (want == kHeaderSize) {
        const int status = CheckHeader(header);
        if (status != Z_OK) return status;
        if (!AsksForDictionary(header)) return Z_OK;
        want += kDictionaryIdSize;
        continue;
      }
      return Z_NEED_DICT;
    }
  }

  bool HeaderRead() const { return headerHave == kHeaderSize && !AsksForDictionary(header); }

  int Step() {
    if (final != Z_OK) return final;
    const unsigned inputBefore = state.avail_in;
    const unsigned outputBefore = state.avail_out;
    if (!HeaderRead()) {
      final = ReadHeader();
      if (final != Z_OK) return final;
    }
    if (pendingFault) {
      // More input after the fault: zlib too would find the data bad.
      return final = state.avail_in != 0 ? Z_DATA_ERROR : Z_BUF_ERROR;
    }
    if (HeaderRead()) {
      if (isal_inflate(&state) < 0) {
        if (state.read_in_length >= 0 || state.avail_in != 0) return final = Z_DATA_ERROR;
        pendingFault = true;
      }
      if (state.block_state == ISAL_BLOCK_FINISH) return final = Z_STREAM_END;
    }
    const bool progress = state.avail_in != inputBefore || state.avail_out != outputBefore;
    return progress ? Z_OK : Z_BUF_ERROR;
  }
};

InflateStream::InflateStream() : engine_(std::make_unique_for_overwrite<Engine>()) {
  engine_->Reset();
}

InflateStream::~InflateStream() = default;

bool InflateStream::Init(unsigned char* output, unsigned outputSize) {
  Dorn::Error::ClearErrors();
  engine_->Reset();
  ResetOutput(output, outputSize);
  return true;
}

bool InflateStream::SetInput(const unsigned char* input, unsigned length) {
  inflate_state& state = engine_->state;
  if (state.avail_in != 0) return false;
  state.next_in = const_cast<unsigned char*>(input);
  state.avail_in = length;
  return true;
}

int InflateStream::Inflate() {
  Dorn::Error::ClearErrors();
  const int status = engine_->Step();
  if (status < 0) {
    Dorn::Error::AddError(status);
    Dorn::Error::AddError(Dorn::Error::kCompressionErrorMarker);
  }
  return status;
}

unsigned InflateStream::AvailableInput() const { return engine_->state.avail_in; }

unsigned InflateStream::AvailableOutput() const { return engine_->state.avail_out; }

void InflateStream::ResetOutput(unsigned char* output, unsigned outputSize) {
  engine_->state.next_out = output;
  engine_->state.avail_out = outputSize;
}

// ISA-L holds nothing outside its state.
void InflateStream::End() {}

}  // namespace Component::Patch::DiRavor
