#pragma once

#include <cstdint>

#include "foundation/file/buffered_stream.h"
#include "foundation/misc/utf8_string.h"

namespace Dorn::File {

// A buffered stream for small files: settings, lists, logs and copies.
// Modes "rb", "rt", "wb", "wt" (and the other fopen modes); in text mode
// "\n" is CR LF on disk.
class LocalFile {
 public:
  static constexpr uint32_t kWorkBufferBytes = 8192;

  LocalFile() = default;
  virtual ~LocalFile();
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  // A busy, writable existing file is tried again every 100 ms up to
  // `retryCount` more times. A failure records the errno value followed by
  // kRuntimeErrorMarker. In read mode the file's size is measured.
  bool Open(const Misc::Utf8String& path, const char* mode, int retryCount);
  // 0 when closed cleanly or when nothing was open; -1 when buffered bytes
  // could not be written or the close failed.
  int Close();
  bool IsOpen() const { return stream_.IsOpen(); }
  // The size measured by Open in read mode, else 0.
  int64_t GetSize() const { return size_; }

  // Without an open stream these record kStreamNotOpen and return 0; so does a write
  // of nothing or from a null buffer.
  uint32_t Read(void* buffer, uint32_t count);
  uint32_t Write(const void* buffer, uint32_t count);
  // As ferror: tells a failed read from the end of the file. The errno value
  // of the first failed system call since Open, 0 when none failed.
  int GetError() const { return stream_.GetError(); }

  // Text mode only: one line as fgets reads it (at most 8191 bytes, the
  // "\n" kept when it fits). False at the end of the file, on an error, or
  // when the stream is not open in text mode; records nothing.
  bool ReadLine(Misc::Utf8String& line);
  // Text mode only: printf-style text of at most 8191 bytes. False when the
  // stream is not open in text mode or the text could not be written whole.
  bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Copies the rest of this open file into a new file at `destination`.
  // False with kStreamNotOpen when this file is not open, false when the destination
  // cannot be opened (its open records the error) or a read or write fails
  // (the errno value followed by kSystemErrorMarker).
  bool CopyTo(const Misc::Utf8String& destination);

 private:
  BufferedStream stream_;
  int64_t size_ = 0;
  bool readMode_ = false;
  bool textMode_ = false;
  char work_[kWorkBufferBytes];
};

}  // namespace Dorn::File
