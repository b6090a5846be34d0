#include "component/patch/diravor/entry_producer.h"

#include "component/patch/diravor/apply_common.h"
#include "foundation/error/error.h"
#include "foundation/file/file_attributes.h"

namespace Component::Patch::DiRavor {
namespace {

namespace Error = Dorn::Error;
namespace File = Dorn::File;
using Contents = TemporaryFileWriter::Contents;

// Compressed blocks up to this size are held in memory and inflated from
// there: a first temporary file made and deleted for every small file costs
// more than inflating it.
constexpr uint32_t kHeldBlockLimit = 256u << 10;

constexpr uint32_t kPermissionBits = 0777;

}  // namespace

uint32_t NewFilePermissions(uint32_t own, const NewFileMode& mode) {
  uint32_t bits = (mode.replacesRegularFile ? mode.replacedPermissions : own) & kPermissionBits;
  if (mode.attributeFlags != 0) {
    // Executable: every class that may read the file may run it.
    bits = File::ExecutablePermissions(bits, (mode.attributeFlags & kAttributeExecutable) != 0);
    bits = File::ReadOnlyPermissions(bits, (mode.attributeFlags & kAttributeReadOnly) != 0);
  }
  return bits;
}

EntryProducer::EntryProducer(const Platform::ConfinedTree& tree) : tree_(tree) {}
EntryProducer::~EntryProducer() = default;

void EntryProducer::CloseFirstFile() {
  if (firstFile_.IsOpen()) firstFile_.Close();
  if (newFile_.IsOpen()) newFile_.Close();
}

void EntryProducer::BeginEntry(const std::string& targetPath) {
  firstPath_ = targetPath + ".tmp";
  secondPath_ = targetPath + ".tmp2";
}

void EntryProducer::BeginBlock(uint8_t compression, uint32_t dataSize) {
  compression_ = compression;
  pending_ = true;
  heldBlock_.clear();
  holding_ = compression == kCompressionZlib && dataSize <= kHeldBlockLimit;
  if (holding_) return;
  OpenFirstFile();
  // Stored data is the new file as it is; compressed data is only read back
  // once, so neither its digest nor an early trip to the disk is worth it.
  blockWriter_.Begin(&firstFile_,
                     compression == kCompressionNone ? Contents::kNewFile : Contents::kScratch);
}

// Made fresh, its missing folders as real folders; resolved now, not when
// the entry began, so a folder swapped for a link meanwhile is refused.
void EntryProducer::OpenFirstFile() {
  if (!firstFile_.Open(tree_, firstPath_, kTemporaryWriteMode, kFileRetries)) {
    Error::ThrowError(Error::kTemporaryOpenFailed);
  }
}

void EntryProducer::Write(const unsigned char* data, unsigned length) {
  if (holding_) {
    heldBlock_.insert(heldBlock_.end(), data, data + length);
  } else if (!blockWriter_.Write(data, length)) {
    Error::ThrowError(Error::kTemporaryWriteFailed);
  }
}

void EntryProducer::Finish() {
  if (!holding_) {
    const bool stored = compression_ == kCompressionNone;
    if (!blockWriter_.Finish(stored ? digest_ : nullptr))
      Error::ThrowError(Error::kTemporaryWriteFailed);
    firstFile_.Close();
  }
  if (!ProduceNewFile()) Error::ThrowError(Error::kBlockUnpack);
}

// The codes of a failure stay below the 20614 that Finish adds.
bool EntryProducer::ProduceNewFile() {
  try {
    if (compression_ == kCompressionNone) {
      if (!RenameBelowInstall(tree_, firstPath_, secondPath_))
        Error::ThrowError(Error::kStoredMoveFailed);
    } else if (compression_ == kCompressionZlib) {
      if (holding_) {
        InflateHeldBlock();
      } else {
        InflateFirstFile();
      }
    } else {
      Error::ClearErrors();
      Error::ThrowError(Error::kUnknownCompression);
    }
    return true;
  } catch (int) {
    return false;
  } catch (...) {
    Error::SetError(Error::kReadFailed);
    return false;
  }
}

void EntryProducer::InflateFirstFile() {
  File::LargeFile compressed;
  if (!compressed.Open(tree_, firstPath_, "rb", kFileRetries))
    Error::ThrowError(Error::kCompressedOpenFailed);
  if (!newFile_.Open(tree_, secondPath_, kTemporaryWriteMode, kFileRetries))
    Error::ThrowError(Error::kInflatedOpenFailed);
  uint64_t size = 0;
  if (!compressed.GetSize(&size)) Error::ThrowError(Error::kCompressedSizeFailed);
  if (size >= kFourGiB) {
    Error::ClearErrors();
    Error::ThrowError(Error::kCompressedTooLarge);
  }
  newFileBehind_.Begin(&newFile_, Contents::kNewFile);
  try {
    inflater_.InflateFile(compressed, size, newFileBehind_);
  } catch (...) {
    // The second thread must be done with the file before it closes. Had
    // this thread written the pieces, an earlier piece's failed write would
    // have stopped the inflating first: that failure is the one reported.
    if (!newFileBehind_.Drain()) Error::ThrowError(Error::kInflatedWriteFailed);
    throw;
  }
  if (!newFileBehind_.Finish(digest_)) Error::ThrowError(Error::kInflatedWriteFailed);
  compressed.Close();
  if (!DeleteBelowInstall(tree_, firstPath_)) Error::ThrowError(Error::kCompressedDeleteFailed);
}

void EntryProducer::InflateHeldBlock() {
  if (!newFile_.Open(tree_, secondPath_, kTemporaryWriteMode, kFileRetries))
    Error::ThrowError(Error::kInflatedOpenFailed);
  newFileWriter_.Begin(&newFile_, Contents::kNewFile);
  inflater_.InflateHeld(heldBlock_, newFileWriter_);
  if (!newFileWriter_.Finish(digest_)) Error::ThrowError(Error::kInflatedWriteFailed);
}

// The bits go onto the new file before it moves: the move carries them, and
// a failure leaves the old target untouched. An inflated new file is still
// open from its writing: the very file whose digest was taken, with no name
// looked up again.
uint32_t EntryProducer::SealNewFile(const NewFileMode& mode) {
  File::LargeFile reopened;
  File::LargeFile& produced = newFile_.IsOpen() ? newFile_ : reopened;
  uint64_t size = 0;
  if ((!produced.IsOpen() && !produced.Open(tree_, secondPath_, "rb", 0)) ||
      !produced.GetSize(&size)) {
    Error::ThrowError(Error::kNewSizeUnavailable);
  }
  if (size >= kFourGiB) Error::ThrowError(Error::kNewFileTooLarge);
  Platform::FileStatus own;
  if (!produced.GetStatus(&own)) Error::ThrowError(Error::kRestoreAttributesFailed);
  const uint32_t permissions = NewFilePermissions(own.permissions, mode);
  if (permissions != own.permissions && !produced.SetPermissions(permissions)) {
    Error::ThrowError(mode.attributeFlags != 0 ? Error::kAttributeRequestFailed
                                               : Error::kRestoreAttributesFailed);
  }
  produced.Close();
  return static_cast<uint32_t>(size);
}

void EntryProducer::Discard() {
  CloseFirstFile();
  if (!pending_) return;
  pending_ = false;
  Error::ScopedKeepErrors keep;
  // The names themselves go, whatever they are now; a folder stays.
  for (const std::string* path : {&firstPath_, &secondPath_}) tree_.Unlink(*path);
}

}  // namespace Component::Patch::DiRavor
