#include "component/patch/diravor/file_digest.h"

#include "component/patch/diravor/sha1.h"
#include "foundation/file/local_file.h"

namespace Component::Patch::DiRavor {

namespace {
constexpr uint32_t kPieceSize = 2048;
}

bool FileDigest(const Dorn::Misc::Utf8String& path, uint8_t digest[20]) {
    Dorn::File::LocalFile file;
    if (!file.Open(path, "rb", 0)) return false;
    Sha1 sha1;
    unsigned char piece[kPieceSize];
    for (uint32_t got; (got = file.Read(piece, kPieceSize)) > 0;) sha1.Input(piece, got);
    sha1.Result(digest);
    file.Close();
    return true;
}

}  // namespace Component::Patch::DiRavor
