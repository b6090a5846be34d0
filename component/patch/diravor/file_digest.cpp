#include "component/patch/diravor/file_digest.h"

#include "component/patch/diravor/piece_reader.h"
#include "component/patch/diravor/sha1.h"
#include "foundation/error/error.h"
#include "foundation/file/local_file.h"

namespace Component::Patch::DiRavor {

bool FileDigest(const Dorn::Misc::Utf8String& path, uint8_t digest[20]) {
  Dorn::File::LocalFile file;
  if (!file.Open(path, "rb", 0)) return false;
  Sha1 sha1;
  {
    PieceReader pieces(file, file.GetSize() >= kDigestReadAheadBytes);
    for (auto piece = pieces.Next(); !piece.empty(); piece = pieces.Next())
      sha1.Input(piece.data(), piece.size());
  }
  // Reading stops early on an error too: that digest would be of a part.
  // The reading thread is gone, so its error is recorded here, where the
  // caller looks for it.
  const int error = file.GetError();
  file.Close();
  if (error != 0) {
    Dorn::Error::SetSystemError(error);
    return false;
  }
  sha1.Result(digest);
  return true;
}

}  // namespace Component::Patch::DiRavor
