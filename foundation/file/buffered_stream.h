#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace Dorn::File {

// The buffered stream under LocalFile, standing in for the C runtime's FILE.
// It keeps the Windows runtime's text mode: in a "t" stream each "\n"
// written becomes CR LF and each CR LF read becomes "\n", so text files
// stay the same on both systems.
class BufferedStream {
 public:
  static constexpr size_t kBufferBytes = 4096;

  BufferedStream() = default;
  ~BufferedStream();
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  // Modes as fopen: "r", "w" or "a", optionally '+', optionally 'b' or 't';
  // with "w", 'x' makes the file fresh (see OpenFresh).
  // Returns 0 or the errno value (EINVAL for a mode it does not know).
  int Open(const char* path, const char* mode);
  // Writes what is buffered and closes: 0, or the first errno value met.
  int Close();
  bool IsOpen() const { return handle_ != Platform::kInvalidFileHandle; }

  // Bytes delivered; fewer than asked at the end of the file or on an error.
  size_t Read(void* buffer, size_t count);
  // Bytes of `buffer` taken; fewer than asked only on an error.
  size_t Write(const void* buffer, size_t count);
  // As fgets: up to capacity - 1 bytes, through the first "\n", then a zero.
  // Returns the length, 0 at the end of the file or on an error.
  size_t ReadLine(char* buffer, size_t capacity);
  // The size of the file on disk (raw bytes, before any text translation).
  bool GetSize(uint64_t* size) const;

  // The errno value of the first failed system call, 0 when none failed.
  int GetError() const { return error_; }

 private:
  enum class Direction { kNone, kReading, kWriting };

  bool PrepareToRead();
  bool PrepareToWrite();
  bool Fill();
  int Flush();
  // The next raw byte, or -1 at the end of the file or on an error.
  int NextRawByte();
  int PeekRawByte();
  // The next byte after text translation, or -1.
  int NextByte();
  bool PutRaw(const char* bytes, size_t count);
  void Fail(int error);

  Platform::FileHandle handle_ = Platform::kInvalidFileHandle;
  bool canRead_ = false;
  bool canWrite_ = false;
  bool text_ = false;
  Direction direction_ = Direction::kNone;
  size_t begin_ = 0;  // reading: next unread byte; writing: unused
  size_t end_ = 0;    // reading: end of valid bytes; writing: bytes waiting
  int error_ = 0;
  char buffer_[kBufferBytes];
};

}  // namespace Dorn::File
