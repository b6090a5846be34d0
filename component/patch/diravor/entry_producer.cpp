#include "component/patch/diravor/entry_producer.h"

#include "component/patch/diravor/apply_common.h"
#include "foundation/error/error.h"
#include "foundation/file/directory.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/file_move.h"
#include "foundation/file/path.h"

namespace Component::Patch::DiRavor {
namespace {

namespace Error = Dorn::Error;
namespace File = Dorn::File;
using Contents = TemporaryFileWriter::Contents;

// Compressed blocks up to this size are held in memory and inflated from
// there: a first temporary file made and deleted for every small file costs
// more than inflating it.
constexpr uint32_t kHeldBlockLimit = 256u << 10;

}  // namespace

EntryProducer::EntryProducer() = default;
EntryProducer::~EntryProducer() = default;

void EntryProducer::CloseFirstFile() {
  if (firstFile_.IsOpen()) firstFile_.Close();
}

void EntryProducer::BeginEntry(const Utf8String& targetPath) {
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

void EntryProducer::OpenFirstFile() {
  if (firstFile_.Open(firstPath_, kTemporaryWriteMode, kFileRetries)) return;
  if (!File::SetFileReadOnly(firstPath_, false)) {
    File::CreateDirectoryRecursive(File::GetDirectory(firstPath_));
  }
  if (!firstFile_.Open(firstPath_, kTemporaryWriteMode, kFileRetries)) {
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
      if (!File::MoveFileReplace(firstPath_, secondPath_, true, kFileRetries)) {
        Error::ThrowError(Error::kStoredMoveFailed);
      }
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
  File::LargeFile inflated;
  if (!compressed.Open(firstPath_, "rb", kFileRetries))
    Error::ThrowError(Error::kCompressedOpenFailed);
  if (!inflated.Open(secondPath_, kTemporaryWriteMode, kFileRetries))
    Error::ThrowError(Error::kInflatedOpenFailed);
  uint64_t size = 0;
  if (!compressed.GetSize(&size)) Error::ThrowError(Error::kCompressedSizeFailed);
  if (size >= kFourGiB) {
    Error::ClearErrors();
    Error::ThrowError(Error::kCompressedTooLarge);
  }
  newFileBehind_.Begin(&inflated, Contents::kNewFile);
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
  inflated.Close();
  if (!File::DeleteFile(firstPath_, true, kFileRetries))
    Error::ThrowError(Error::kCompressedDeleteFailed);
}

void EntryProducer::InflateHeldBlock() {
  File::LargeFile inflated;
  if (!inflated.Open(secondPath_, kTemporaryWriteMode, kFileRetries))
    Error::ThrowError(Error::kInflatedOpenFailed);
  newFileWriter_.Begin(&inflated, Contents::kNewFile);
  inflater_.InflateHeld(heldBlock_, newFileWriter_);
  if (!newFileWriter_.Finish(digest_)) Error::ThrowError(Error::kInflatedWriteFailed);
  inflated.Close();
}

uint32_t EntryProducer::MeasureNewFile() const {
  uint64_t size = 0;
  {
    File::LargeFile produced;
    if (!produced.Open(secondPath_, "rb", 0)) Error::ThrowError(Error::kNewSizeUnavailable);
    if (!produced.GetSize(&size)) Error::ThrowError(Error::kNewSizeUnavailable);
  }
  if (size >= kFourGiB) Error::ThrowError(Error::kNewFileTooLarge);
  return static_cast<uint32_t>(size);
}

void EntryProducer::Discard() {
  CloseFirstFile();
  if (!pending_) return;
  pending_ = false;
  Error::ScopedKeepErrors keep;
  for (const Utf8String* path : {&firstPath_, &secondPath_}) {
    if (File::IsFile(*path)) File::DeleteFile(*path, true, 0);
  }
}

}  // namespace Component::Patch::DiRavor
