#include "component/patch/diravor/diravor_file.h"

#include <algorithm>

#include "foundation/error/error.h"

namespace Component::Patch::DiRavor {

namespace {
constexpr uint32_t kSkipPieceSize = 4096;
constexpr int kErrorShortRead = 20600;
}  // namespace

bool DiRavorFile::Read(void* buffer, uint32_t count, uint32_t* bytesRead) {
    const bool ok = LargeFile::Read(buffer, count, bytesRead);
    if (ok && *bytesRead > 0) crc_.Update(buffer, *bytesRead);
    return ok;
}

bool DiRavorFile::Write(const void* buffer, uint32_t count, uint32_t* bytesWritten) {
    const bool ok = LargeFile::Write(buffer, count, bytesWritten);
    if (ok && *bytesWritten > 0) crc_.Update(buffer, *bytesWritten);
    return ok;
}

void DiRavorFile::ResetCrc() { crc_.Update(nullptr, 0); }

uint32_t DiRavorFile::GetCrc() const { return crc_.GetValue(); }

bool DiRavorFile::Peek(void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (!LargeFile::Read(buffer, count, bytesRead)) return false;
    uint64_t position = 0;
    return Seek(-int64_t(*bytesRead), 1, &position);
}

bool DiRavorFile::Skip(uint64_t count) {
    unsigned char piece[kSkipPieceSize];
    while (count > 0) {
        const uint32_t want = uint32_t(std::min<uint64_t>(count, kSkipPieceSize));
        uint32_t got = 0;
        if (!LargeFile::Read(piece, want, &got)) return false;
        // The file ended before the count: a skip never spins on empty reads.
        if (got == 0) {
            Dorn::Error::SetError(kErrorShortRead);
            return false;
        }
        crc_.Update(piece, got);
        count -= got;
    }
    return true;
}

}  // namespace Component::Patch::DiRavor
