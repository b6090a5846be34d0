#include "component/patch/diravor/file_digest.h"

#include <memory>

#include "component/patch/diravor/sha1.h"
#include "foundation/file/local_file.h"
#include "platform/thread_port.h"

namespace Component::Patch::DiRavor {

namespace {

// Large pieces keep the calls per byte low; the digest does not depend on
// the piece size and the memory use stays fixed.
constexpr uint32_t kPieceSize = 1u << 20;
// From this size on, reading and hashing overlap: the hash runs at the CPU's
// limit, so the time left to win is the time spent reading.
constexpr int64_t kOverlapSize = 8 * int64_t(kPieceSize);

using Piece = std::unique_ptr<unsigned char[]>;

Piece NewPiece() { return std::make_unique_for_overwrite<unsigned char[]>(kPieceSize); }

struct HashJob {
    Sha1* sha1;
    const unsigned char* bytes;
    uint32_t length;
};

void RunHashJob(void* job) {
    const auto* hash = static_cast<const HashJob*>(job);
    hash->sha1->Input(hash->bytes, hash->length);
}

void HashInTurn(Dorn::File::LocalFile& file, Sha1& sha1) {
    const Piece piece = NewPiece();
    for (uint32_t got; (got = file.Read(piece.get(), kPieceSize)) > 0;) sha1.Input(piece.get(), got);
}

// Each piece is hashed on a helper thread while the next one is read. The
// reads stay on the calling thread, so their errors land in its own record;
// the join orders every use of the digest context.
void HashOverlapped(Dorn::File::LocalFile& file, Sha1& sha1) {
    const Piece pieces[2] = {NewPiece(), NewPiece()};
    uint32_t got = file.Read(pieces[0].get(), kPieceSize);
    for (int current = 0; got > 0; current ^= 1) {
        HashJob job{&sha1, pieces[current].get(), got};
        Platform::ThreadHandle helper;
        uint32_t helperId = 0;
        const bool started = Platform::CreateThread(helper, helperId, 0, RunHashJob, &job);
        if (!started) RunHashJob(&job);
        got = file.Read(pieces[current ^ 1].get(), kPieceSize);
        if (started) Platform::JoinThread(helper);
    }
}

}  // namespace

bool FileDigest(const Dorn::Misc::Utf8String& path, uint8_t digest[20]) {
    Dorn::File::LocalFile file;
    if (!file.Open(path, "rb", 0)) return false;
    Sha1 sha1;
    if (file.GetSize() >= kOverlapSize)
        HashOverlapped(file, sha1);
    else
        HashInTurn(file, sha1);
    sha1.Result(digest);
    file.Close();
    return true;
}

}  // namespace Component::Patch::DiRavor
