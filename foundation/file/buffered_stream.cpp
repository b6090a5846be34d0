/*
 * Wraps a platform file handle in one buffer of kBufferBytes that serves either reading or
 * writing, switching roles on demand, with optional CR LF translation in text mode. Open turns an
 * fopen-style mode into platform flags. Read, ReadLine and Write first call PrepareToRead or
 * PrepareToWrite, which flush pending output or step the file back over read-ahead before the
 * buffer changes role. begin_ and end_ mark the unread bytes when reading and the pending bytes
 * when writing. The first failed system call is kept in error_ and returned by Close.
 */
#include "foundation/file/buffered_stream.h"

#include <algorithm>
#include <cstring>

#include "foundation/file/fresh_open.h"

namespace Dorn::File {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

// fopen's mode grammar: one of r/w/a first, then '+', 'b', 't' (and 'x' after
// 'w') in any order.
bool ParseMode(const char* mode, unsigned* flags, bool* text) {
  if (mode == nullptr) return false;
  switch (mode[0]) {
    case 'r':
      *flags = Platform::kOpenRead;
      break;
    case 'w':
      *flags = Platform::kOpenWrite | Platform::kOpenCreate | Platform::kOpenTruncate;
      break;
    case 'a':
      *flags = Platform::kOpenWrite | Platform::kOpenCreate | Platform::kOpenAppend;
      break;
    default:
      return false;
  }
  *text = false;
  for (const char* c = mode + 1; *c != '\0'; ++c) {
    if (*c == '+') {
      *flags |= Platform::kOpenRead | Platform::kOpenWrite;
    } else if (*c == 't') {
      *text = true;
    } else if (*c == 'x' && mode[0] == 'w') {
      *flags |= Platform::kOpenExclusive;
    } else if (*c != 'b') {
      return false;
    }
  }
  return true;
}

}  // namespace

// Close flushes pending writes; its result is dropped here.
BufferedStream::~BufferedStream() { Close(); }

int BufferedStream::Open(const char* path, const char* mode) {
  // Reopening closes any earlier file first, flushing its buffer.
  Close();
  unsigned flags = 0;
  bool text = false;
  if (!ParseMode(mode, &flags, &text)) return Platform::kErrorInvalid;
  int error = OpenFresh(path, flags, &handle_);
  if (error != 0) return error;
  canRead_ = (flags & Platform::kOpenRead) != 0;
  canWrite_ = (flags & Platform::kOpenWrite) != 0;
  text_ = text;
  // No direction yet, so the first Read or Write picks one; the previous file's error is
  // forgotten.
  direction_ = Direction::kNone;
  begin_ = end_ = 0;
  error_ = 0;
  return 0;
}

int BufferedStream::Close() {
  if (!IsOpen()) return 0;
  // Pending bytes go out before the handle closes; a flush error is recorded first and so wins
  // over a close error.
  Flush();
  int error = Platform::GetFileSystem().Close(handle_);
  if (error_ == 0) error_ = error;
  handle_ = Platform::kInvalidFileHandle;
  direction_ = Direction::kNone;
  // The first error over the stream's life, not just this call's.
  return error_;
}

void BufferedStream::Fail(int error) {
  // Only the first error is kept; later ones are dropped.
  if (error_ == 0) error_ = error;
}

int BufferedStream::Flush() {
  if (direction_ != Direction::kWriting || end_ == 0) return 0;
  size_t done = 0;
  int error = Platform::GetFileSystem().Write(handle_, buffer_, end_, &done);
  // A short write without an error still loses the rest of the buffer.
  if (error == 0 && done < end_) error = Platform::kErrorNoSpace;
  // Cleared even on error, so the unwritten bytes are discarded and later writes start with an
  // empty buffer.
  end_ = 0;
  if (error != 0) Fail(error);
  return error;
}

bool BufferedStream::PrepareToRead() {
  if (!IsOpen() || !canRead_) return false;
  // Pending output must reach the file before reading from the same position.
  if (direction_ == Direction::kWriting && Flush() != 0) return false;
  if (direction_ != Direction::kReading) {
    direction_ = Direction::kReading;
    // Only on a switch; a stream already reading keeps its buffered bytes.
    begin_ = end_ = 0;
  }
  return true;
}

bool BufferedStream::PrepareToWrite() {
  if (!IsOpen() || !canWrite_) return false;
  if (direction_ == Direction::kReading) {
    // Bytes read ahead but not delivered: step the file back over them so
    // that the write lands where the reader stopped.
    if (end_ > begin_) {
      uint64_t position;
      // Example: after a fill of 4096 bytes with 100 delivered, the file is 3996 bytes past where
      // the reader stopped, so it seeks back by 3996.
      int error = Platform::GetFileSystem().Seek(handle_, -static_cast<int64_t>(end_ - begin_),
                                                 Platform::kSeekCurrent, &position);
      if (error != 0) {
        Fail(error);
        return false;
      }
    }
    begin_ = end_ = 0;
  }
  // Also reached when already writing, which keeps the pending bytes in end_.
  direction_ = Direction::kWriting;
  return true;
}

bool BufferedStream::Fill() {
  size_t done = 0;
  // Fill is reached only when begin_ == end_, so overwriting the whole buffer loses no unread
  // byte.
  int error = Platform::GetFileSystem().Read(handle_, buffer_, kBufferBytes, &done);
  begin_ = 0;
  end_ = error == 0 ? done : 0;
  if (error != 0) Fail(error);
  // False both at end of file and on error; the error is recorded as well.
  return end_ > 0;
}

int BufferedStream::NextRawByte() {
  if (begin_ == end_ && !Fill()) return -1;
  // Through unsigned char so that byte 0xFF returns 255, keeping -1 for end of file.
  return static_cast<unsigned char>(buffer_[begin_++]);
}

int BufferedStream::PeekRawByte() {
  if (begin_ == end_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[begin_]);
}

int BufferedStream::NextByte() {
  int c = NextRawByte();
  // A lone CR, or a CR as the last byte of the file, passes through unchanged. The peek may refill
  // the buffer, which is harmless because the CR was already consumed.
  if (text_ && c == kCarriageReturn && PeekRawByte() == kLineFeed) {
    // Consumes the LF that the peek left in place.
    ++begin_;
    return kLineFeed;
  }
  return c;
}

size_t BufferedStream::Read(void* buffer, size_t count) {
  if (!PrepareToRead()) return 0;
  char* out = static_cast<char*>(buffer);
  size_t delivered = 0;
  if (text_) {
    // Byte by byte through NextByte so that a CR LF pair split across two fills still collapses.
    for (int c; delivered < count && (c = NextByte()) >= 0;)
      out[delivered++] = static_cast<char>(c);
    return delivered;
  }
  while (delivered < count) {
    // Direct only when nothing is buffered; otherwise buffered bytes would be skipped.
    if (begin_ == end_ && count - delivered >= kBufferBytes) {
      // As stdio does: a request of a whole buffer or more skips the copy.
      size_t done = 0;
      int error =
          Platform::GetFileSystem().Read(handle_, out + delivered, count - delivered, &done);
      if (error != 0) Fail(error);
      // A zero-byte read is the end of the file.
      if (error != 0 || done == 0) break;
      delivered += done;
      continue;
    }
    if (begin_ == end_ && !Fill()) break;
    // Example: 100 asked with 10 buffered copies 10, refills, then copies 90.
    size_t piece = std::min(count - delivered, end_ - begin_);
    std::memcpy(out + delivered, buffer_ + begin_, piece);
    begin_ += piece;
    delivered += piece;
  }
  return delivered;
}

size_t BufferedStream::ReadLine(char* buffer, size_t capacity) {
  // Zero capacity leaves no room for the terminating zero, so nothing is stored.
  if (capacity == 0 || !PrepareToRead()) return 0;
  size_t length = 0;
  // The length + 1 test keeps one byte for the zero; with capacity 1 only an empty string is
  // stored.
  for (int c; length + 1 < capacity && (c = NextByte()) >= 0;) {
    buffer[length++] = static_cast<char>(c);
    if (c == kLineFeed) break;
  }
  buffer[length] = '\0';
  return length;
}

bool BufferedStream::PutRaw(const char* bytes, size_t count) {
  while (count > 0) {
    // Flush only when full; Flush empties end_, so the next copy starts at the buffer's front.
    if (end_ == kBufferBytes && Flush() != 0) return false;
    size_t piece = std::min(count, kBufferBytes - end_);
    std::memcpy(buffer_ + end_, bytes, piece);
    end_ += piece;
    bytes += piece;
    count -= piece;
  }
  return true;
}

size_t BufferedStream::Write(const void* buffer, size_t count) {
  if (!PrepareToWrite()) return 0;
  const char* in = static_cast<const char*>(buffer);
  // Binary mode reports all bytes or none.
  if (!text_) return PutRaw(in, count) ? count : 0;
  static const char kLineEnd[] = {kCarriageReturn, kLineFeed};
  size_t taken = 0;
  while (taken < count) {
    // Example: "ab\ncd" buffers "ab", CR LF, then "cd" and returns 5, counting only the caller's
    // bytes, not the added CR.
    const void* found = std::memchr(in + taken, kLineFeed, count - taken);
    size_t line = found ? static_cast<const char*>(found) - (in + taken) : count - taken;
    if (!PutRaw(in + taken, line)) return taken;
    taken += line;
    if (found == nullptr) break;
    if (!PutRaw(kLineEnd, sizeof kLineEnd)) return taken;
    ++taken;
  }
  return taken;
}

bool BufferedStream::GetSize(uint64_t* size) const {
  // Asks the handle, so bytes still waiting in the buffer are not counted.
  return IsOpen() && Platform::GetFileSystem().GetSize(handle_, size) == 0;
}

}  // namespace Dorn::File
