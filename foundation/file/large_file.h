#pragma once

#include <cstdint>
#include <string>

#include "foundation/misc/utf8_string.h"
#include "platform/confined_tree.h"
#include "platform/file_system.h"

namespace Dorn::File {

// A binary file on an operating-system handle with 64-bit sizes and
// positions. Derived classes (the patch reader's file) replace Read and
// Write; the two copies call whichever Read and Write the objects have. A
// derived class that keeps its own position (a read-ahead) also replaces
// Open, Close and Seek, so that a caller holding a LargeFile& cannot pass by
// it; Tell is a Seek.
class LargeFile {
 public:
  static constexpr uint32_t kCopyChunkBytes = 4096;

  LargeFile() = default;
  virtual ~LargeFile();
  LargeFile(const LargeFile&) = delete;
  LargeFile& operator=(const LargeFile&) = delete;

  // One read of up to `count` bytes; fewer is not an error, 0 is the end of
  // the file. Null pointers record 10710, a failing read the errno value
  // followed by 19900.
  virtual bool Read(void* buffer, uint32_t count, uint32_t* bytesRead);
  // Copies up to `count` bytes from `source`, stopping early at its end.
  virtual bool Copy(LargeFile& source, uint64_t count, uint64_t* bytesCopied);
  // Copies everything from the source's position to its end.
  virtual bool CopyAll(LargeFile& source, uint64_t* bytesCopied);
  // Writes `count` bytes; the errors are recorded as for Read.
  virtual bool Write(const void* buffer, uint32_t count, uint32_t* bytesWritten);

  // Mode letters, the first found wins: 'r' opens an existing file for
  // reading ("r+" reading and writing); 'w' creates or empties the file for
  // writing ("w+" also reading); 'a' opens or creates it for writing ("a+"
  // also reading) positioned at its end. 'w' and 'a' create a missing parent
  // directory chain. An 'x' with 'w' makes a fresh file: whatever sits at
  // the name is removed first (a symbolic link itself, never what it points
  // to) and the file is created anew, never through a link. A busy,
  // writable existing file is tried again every 100 ms up to `retryCount`
  // more times. Records nothing.
  virtual bool Open(const Misc::Utf8String& path, const char* mode, int retryCount);
  // The same below a confined tree (the install): `path` is relative to its
  // root and nothing is reached through a link, on the way or at the name;
  // 'w' and 'a' make missing folders as real folders. Only regular files open.
  bool Open(const Platform::ConfinedTree& tree, const std::string& path, const char* mode,
            int retryCount);
  // 1 when the handle was closed cleanly, 0 when closing reported an error,
  // -1 when nothing was open.
  virtual int Close();
  bool IsOpen() const { return handle_ != Platform::kInvalidFileHandle; }

  // These record nothing; the caller decides what to report.
  bool GetSize(uint64_t* size) const;
  // The open file's type and permission bits, and a change of the bits made
  // on the open file itself (nothing is looked up by name).
  bool GetStatus(Platform::FileStatus* status) const;
  bool SetPermissions(uint32_t permissions);
  // origin 0, 1, 2: from the start, the current position, the end.
  virtual bool Seek(int64_t offset, int origin, uint64_t* position);
  bool Tell(uint64_t* position);

  // Hints to the system that change no outcome (and record nothing): the
  // file will be read from start to end; the bytes written in [offset,
  // offset + length) may go to the disk now rather than at a later sync.
  void AdviseSequential();
  void StartWriteback(uint64_t offset, uint64_t length);

 private:
  int OpenOnce(const Misc::Utf8String& path, unsigned flags);

  Platform::FileHandle handle_ = Platform::kInvalidFileHandle;
};

}  // namespace Dorn::File
