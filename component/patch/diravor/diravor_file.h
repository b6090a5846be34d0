#pragma once
// The patch file as the reader and writer see it: a LargeFile whose reads and
// writes feed a running CRC-32, so chunk checksums come for free.

#include <cstdint>

#include "foundation/crypt/crc32.h"
#include "foundation/file/large_file.h"

namespace Component::Patch::DiRavor {

class DiRavorFile : public Dorn::File::LargeFile {
public:
    DiRavorFile() = default;
    ~DiRavorFile() override = default;

    // LargeFile's read and write, feeding exactly the transferred bytes into the CRC.
    bool Read(void* buffer, uint32_t count, uint32_t* bytesRead) override;
    bool Write(const void* buffer, uint32_t count, uint32_t* bytesWritten) override;

    void ResetCrc();
    uint32_t GetCrc() const;

    // Reads without feeding the CRC, then moves back by the bytes read.
    bool Peek(void* buffer, uint32_t count, uint32_t* bytesRead);

    // Reads and checksums `count` bytes in pieces of at most 4096. Reaching the
    // end of the file before `count` bytes is a failure.
    bool Skip(uint64_t count);

private:
    Dorn::Crypt::Crc32 crc_;
};

}  // namespace Component::Patch::DiRavor
