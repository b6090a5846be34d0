#include "component/patch/diravor/file_digest.h"

#include <memory>

#include "component/patch/diravor/sha1.h"
#include "foundation/file/local_file.h"

namespace Component::Patch::DiRavor {

namespace {
// Large pieces keep the calls per byte low while still fitting the CPU's
// second-level cache; the digest does not depend on the piece size and the
// memory use stays fixed.
constexpr uint32_t kPieceSize = 256u << 10;
}

bool FileDigest(const Dorn::Misc::Utf8String& path, uint8_t digest[20]) {
    Dorn::File::LocalFile file;
    if (!file.Open(path, "rb", 0)) return false;
    Sha1 sha1;
    const auto piece = std::make_unique_for_overwrite<unsigned char[]>(kPieceSize);
    for (uint32_t got; (got = file.Read(piece.get(), kPieceSize)) > 0;) sha1.Input(piece.get(), got);
    sha1.Result(digest);
    file.Close();
    return true;
}

}  // namespace Component::Patch::DiRavor
