#include "component/patch/diravor/diravor_apply.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "component/patch/diravor/debug_print.h"
#include "component/patch/diravor/entry_path.h"
#include "component/patch/diravor/file_digest.h"
#include "component/patch/diravor/inflate_stream.h"
#include "foundation/error/error.h"
#include "foundation/file/directory.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/file_move.h"
#include "foundation/file/local_dir.h"
#include "foundation/file/path.h"
#include "foundation/file/volume.h"

namespace Component::Patch::DiRavor {
namespace {

namespace Error = Dorn::Error;
namespace File = Dorn::File;
using Utf8String = Dorn::Misc::Utf8String;

constexpr uint64_t kFourGiB = 0x100000000ull;
constexpr int kFileRetries = 10;
constexpr unsigned kInflateBufferSize = 64u << 10;
// Compressed blocks up to this size are held in memory and inflated from
// there: a first temporary file made and deleted for every small file costs
// more than inflating it.
constexpr uint32_t kHeldBlockLimit = 256u << 10;
// New files waiting for one flush of the disk: enough that the flush costs
// little per file, few enough to keep the list small.
constexpr size_t kReplacementBatchSize = 4096;
// The temporary files are made fresh: a link planted at their names must
// not lead the writes out of the install directory.
constexpr const char* kTemporaryWriteMode = "wbx";

// Codes of this applier.
enum : int {
  kPatchHeaderRefused = 20550,
  kEntryApplyRefused = 20551,
  kDigestUnavailable = 20552,
  kEntryCheckRefused = 20553,
  kTargetTooLarge = 20554,
  kClusterSizeUnavailable = 20555,
  kFreeSpaceUnavailable = 20556,
  kNotEnoughSpace = 20557,
  kCheckFailed = 20558,
  kCheckResultRefused = 20559,
  kUnknownFailure = 20600,
  kCancelled = 20601,
  kStoredMoveFailed = 20603,
  kUnknownCompression = 20604,
  kCompressedOpenFailed = 20605,
  kInflatedOpenFailed = 20606,
  kCompressedSizeFailed = 20607,
  kCompressedTooLarge = 20608,
  kInflateInitFailed = 20609,
  kCompressedReadFailed = 20610,
  kInflateInputRefused = 20611,
  kInflatedWriteFailed = 20612,
  kInflateFailed = 20613,
  kConversionFailed = 20614,
  kCompressedDeleteFailed = 20615,
  kTemporaryOpenFailed = 20616,
  kTemporaryWriteFailed = 20617,
  kReplaceFailed = 20618,
  kNewDigestMismatch = 20619,
  kOldFileMissing = 20620,
  kInstallDirectoryMissing = 20621,
  kPatchFileMissing = 20622,
  kModifyMismatch = 20623,
  kDeleteFailed = 20624,
  kRestoreAttributesFailed = 20625,
  kAttributeRequestFailed = 20626,
  kDeleteMismatch = 20627,
  kUnsafePath = 20711,
  kNewSizeUnavailable = 20709,
  kNewFileTooLarge = 20710,
};

[[noreturn]] void ThrowNewest() { throw static_cast<int>(Error::GetNewestError()); }

std::string ForLog(const Utf8String& path) {
  std::string text;
  path.ToAnsi(text);
  return text;
}

bool SameDigest(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kDigestSize) == 0; }

}  // namespace

DiRavorApply::DiRavorApply(const Utf8String& patchPath, const Utf8String& installDirectory,
                           int ignoreMissing, int ignoreMismatch)
    : Apply(patchPath, installDirectory, ignoreMissing, ignoreMismatch),
      replacements_(kReplacementBatchSize) {
  reader_.onFileHeader.Bind(this, &DiRavorApply::OnFileHeader);
  reader_.onFreeSpace.Bind(this, &DiRavorApply::OnFreeSpace);
  reader_.onOption1.Bind(this, &DiRavorApply::OnOption1);
  reader_.onOption2.Bind(this, &DiRavorApply::OnOption2);
  reader_.onOptionsEnd.Bind(this, &DiRavorApply::OnOptionsEnd);
  reader_.onDeleteDirectory.Bind(this, &DiRavorApply::OnDeleteDirectory);
  reader_.onAddDirectory.Bind(this, &DiRavorApply::OnAddDirectory);
  reader_.onEntryBegin.Bind(this, &DiRavorApply::OnEntryBegin);
  reader_.onBlockHeader.Bind(this, &DiRavorApply::OnBlockHeader);
  reader_.onEntryEnd.Bind(this, &DiRavorApply::OnEntryEnd);
  reader_.onBlockData.Bind(this, &DiRavorApply::OnBlockData);
}

DiRavorApply::~DiRavorApply() = default;

// ---------------------------------------------------------------- Run

bool DiRavorApply::Run(int mode, void* userData) {
  Error::ClearErrors();
  if (!File::IsDirectory(installDirectory_)) {
    Error::SetError(kInstallDirectoryMissing);
    return false;
  }
  if (!File::IsFile(patchPath_)) {
    Error::SetError(kPatchFileMissing);
    return false;
  }
  uint32_t clusterSize = 0;
  // A zero cluster would divide by zero in the size arithmetic.
  if (!File::GetClusterSize(installDirectory_, &clusterSize) || clusterSize == 0) {
    Error::AddError(kClusterSizeUnavailable);
    return false;
  }
  uint64_t freeSpace = 0;
  if (!File::GetFreeSpace(installDirectory_, &freeSpace)) {
    Error::AddError(kFreeSpaceUnavailable);
    return false;
  }
  clusterSize_ = clusterSize;
  freeSpace_ = static_cast<int64_t>(std::min<uint64_t>(freeSpace, INT64_MAX));
  mode_ = mode;
  userData_ = userData;
  if (!PrepareSignatureGate()) return false;
  if (mode == 0) {
    checkPass_ = false;
    return ReadPatch();
  }
  if (mode != 1) return false;
  return RunCheckThenApply();
}

bool DiRavorApply::PrepareSignatureGate() {
  const TrustedKeys& keys = TrustedKeys::Installed();
  if (keys.IsUnusable()) {
    Error::SetError(Error::kTrustedKeysUnusable);
    return false;
  }
  signatureGate_.reset();
  reader_.SetSegmentObserver(nullptr);
  if (keys.IsEmpty()) return true;
  // One pass would act on bytes before their signature is known.
  if (mode_ != 1) {
    Error::SetError(Error::kSignatureNeedsCheckPass);
    return false;
  }
  signatureGate_ = std::make_unique<SignatureGate>(keys);
  reader_.SetSegmentObserver(signatureGate_.get());
  return true;
}

bool DiRavorApply::RunCheckThenApply() {
  checkPass_ = true;
  if (signatureGate_) signatureGate_->BeginCheck();
  bool result = ReadPatch();
  if (result && signatureGate_ && !signatureGate_->EndCheck()) result = false;
  maxDiskSize_ += largestBlockRequirement_;
  int64_t required = 0;
  if (result && maxDiskSize_ > freeSpace_) {
    Error::AddError(kNotEnoughSpace);
    required = maxDiskSize_;
    result = false;
  } else if (!result && !Error::HasError()) {
    Error::AddError(kCheckFailed);
  }

  ApplyCheckResult record;
  FillCheckResult(result, required, &record);
  DebugPrint(
      "APPLY CHECK RESULT\n    Apply result: %s\n    Num of apply entry files: %u\n"
      "    Num of create directories: %u\n    Num of remove directories: %u\n"
      "    Total incremental file size: %lld\n    Total incremental disk size: %lld\n"
      "    Total incremental max disk size: %lld\n\n",
      record.applyResult ? "true" : "false", record.numApplyEntryFiles, record.numCreateDirectories,
      record.numRemoveDirectories, static_cast<long long>(record.totalIncrementalFileSize),
      static_cast<long long>(record.totalIncrementalDiskSize),
      static_cast<long long>(record.totalIncrementalMaxDiskSize));

  const bool answer = onCheckResult(record, userData_);
  if (!answer && !Error::HasError()) Error::AddError(kCheckResultRefused);
  if (answer && result) {
    checkPass_ = false;
    if (signatureGate_) signatureGate_->BeginApply();
    result = ReadPatch();
  } else {
    result = false;
  }
  fileStateMap_.clear();
  return result;
}

void DiRavorApply::FillCheckResult(bool result, int64_t required, ApplyCheckResult* record) const {
  record->applyResult = result;
  record->numApplyEntryFiles = entryFiles_;
  record->numCreateDirectories = directoriesCreated_;
  record->numRemoveDirectories = directoriesRemoved_;
  record->totalIncrementalFileSize = totalFileSize_;
  record->totalIncrementalDiskSize = totalDiskSize_;
  record->totalIncrementalMaxDiskSize = maxDiskSize_;
  record->requiredDiskSize = required;
}

bool DiRavorApply::ReadPatch() {
  bool result = reader_.Read(patchPath_, userData_);
  // The entries that went through take their places even when a later one
  // failed, as they would have had each been moved at once.
  if (result) {
    if (!replacements_.Commit(kFileRetries)) {
      Error::AddError(kReplaceFailed);
      result = false;
    }
  } else {
    std::deque<int> codes;
    Error::CopyErrors(codes);
    replacements_.Commit(kFileRetries);
    Error::RestoreErrors(codes);
  }
  DiscardTemporaryFiles();
  return result;
}

// ------------------------------------------------- header, options, space

int DiRavorApply::OnFileHeader(const Utf8String&, const FileHeaderV2& header, void*) {
  fileHeader_ = header;
  entryFiles_ = 0;
  directoriesCreated_ = 0;
  directoriesRemoved_ = 0;
  totalFileSize_ = 0;
  totalDiskSize_ = 0;
  maxDiskSize_ = 0;
  largestBlockRequirement_ = 0;
  if ((mode_ == 0 || checkPass_) && !onPatchHeader(header.entryCount, userData_)) {
    Error::ThrowError(kPatchHeaderRefused);
  }
  return 0;
}

int DiRavorApply::OnOption1(bool value, void*) {
  if (ignoreMissing_ == -1) ignoreMissing_ = value ? 1 : 0;
  return 0;
}

int DiRavorApply::OnOption2(bool value, void*) {
  if (ignoreMismatch_ == -1) ignoreMismatch_ = value ? 1 : 0;
  return 0;
}

int DiRavorApply::OnOptionsEnd(void*) {
  if (ignoreMissing_ == -1) ignoreMissing_ = 0;
  if (ignoreMismatch_ == -1) ignoreMismatch_ = 0;
  return 0;
}

// The decision rests on the totals of the check pass, not on this record.
int DiRavorApply::OnFreeSpace(const ApplyFreeSpace&, void*) { return 0; }

// ------------------------------------------------------------ directories

int DiRavorApply::OnAddDirectory(const Utf8String& path, void*) {
  RequireInstallPath(path);
  DebugPrint("%sADD DIRECTORY %s\n", CheckPrefix(), ForLog(path).c_str());
  const Utf8String fullPath = InstallPath(path);
  if (File::IsDirectory(fullPath)) {
    DebugPrint("    Already directory exists\n");
  } else {
    CountDiskChange(clusterSize_);
    if (checkPass_ || File::CreateDirectoryRecursive(fullPath)) {
      DebugPrint("    SUCCESS\n");
      ++directoriesCreated_;
    } else {
      DebugPrint("    ERROR\n");
    }
  }
  DebugPrint("\n");
  return 0;
}

int DiRavorApply::OnDeleteDirectory(const Utf8String& path, void*) {
  RequireInstallPath(path);
  DebugPrint("%sDELETE DIRECTORY %s\n", CheckPrefix(), ForLog(path).c_str());
  // New files waiting to move into the folder would keep it from going.
  if (!checkPass_) CommitReplacements();
  const Utf8String fullPath = InstallPath(path);
  if (File::IsDirectory(fullPath)) {
    totalDiskSize_ -= clusterSize_;
    if (checkPass_ || File::LocalDir::RemoveDirectory(fullPath, false, nullptr, nullptr)) {
      DebugPrint("    SUCCESS\n");
      ++directoriesRemoved_;
    } else {
      DebugPrint("    ERROR\n");
    }
  } else {
    DebugPrint("    Already directory not exists\n");
  }
  DebugPrint("\n");
  return 0;
}

// ------------------------------------------------------------ entry files

int DiRavorApply::OnEntryBegin(const Utf8String& path, unsigned blockCount, void*) {
  if (temporaryFile_.IsOpen()) temporaryFile_.Close();
  RequireInstallPath(path);
  entryPath_ = path;
  blockCount_ = blockCount;
  blocksSeen_ = 0;
  targetPath_ = InstallPath(path);
  firstTemporaryPath_ = targetPath_ + ".tmp";
  secondTemporaryPath_ = targetPath_ + ".tmp2";
  // An earlier entry's new file for the same target must be in place
  // before this entry looks at the target.
  if (replacements_.Holds(targetPath_)) CommitReplacements();
  entryFileSizeChange_ = 0;
  entryDiskSizeChange_ = 0;
  attributeFlags_ = 0;
  resolved_ = false;
  // No block of an earlier entry may decide this one.
  operation_ = 0;
  std::memset(targetDigest_, 0, kDigestSize);
  EstablishProjection();

  DebugPrint(checkPass_ ? "CHECK ENTRY FILE %s\n" : "ENTRY FILE %s\n", ForLog(path).c_str());
  Error::ClearErrors();
  const bool accepted = checkPass_ ? onEntryCheck(path, userData_) : onEntryApply(path, userData_);
  if (!accepted) {
    if (!Error::HasError()) Error::AddError(checkPass_ ? kEntryCheckRefused : kEntryApplyRefused);
    ThrowNewest();
  }
  Error::ClearErrors();
  if (onCancelQuery(userData_)) {
    if (Error::HasError()) ThrowNewest();
    Error::ClearErrors();
    Error::ThrowError(kCancelled);
  }
  return 0;
}

void DiRavorApply::EstablishProjection() {
  if (mode_ == 1 && !checkPass_) {
    const auto found = fileStateMap_.find(entryPath_);
    if (found == fileStateMap_.end()) Error::ThrowError(kDigestUnavailable);
    std::memcpy(currentDigest_, found->second.digest, kDigestSize);
    absent_ = !found->second.exists;
    currentSize_ = found->second.size;
    return;
  }
  Dorn::File::LargeFile target;
  if (!target.Open(targetPath_, "rb", 0)) {
    std::memset(currentDigest_, 0, kDigestSize);
    absent_ = true;
    currentSize_ = 0;
  } else {
    uint64_t size = 0;
    const bool sized = target.GetSize(&size);
    target.Close();
    if (!sized) Error::ThrowError(kDigestUnavailable);
    if (size >= kFourGiB) Error::ThrowError(kTargetTooLarge);
    if (!FileDigest(targetPath_, currentDigest_)) Error::ThrowError(kDigestUnavailable);
    absent_ = false;
    currentSize_ = static_cast<uint32_t>(size);
  }
  if (checkPass_) {
    FileState state;
    state.size = currentSize_;
    state.exists = !absent_;
    std::memcpy(state.digest, currentDigest_, kDigestSize);
    fileStateMap_.emplace(entryPath_, state);
  }
}

int DiRavorApply::OnBlockHeader(const DeltaDataHeaderV2& header, void*) {
  ++blocksSeen_;
  const bool last = blocksSeen_ == blockCount_;
  compression_ = header.compression;
  operation_ = header.operation;
  std::memcpy(targetDigest_, header.newDigest, kDigestSize);
  if (header.attributes != 0) attributeFlags_ = header.attributes;
  const bool fits = SameDigest(header.oldDigest, currentDigest_);
  bool write = false;
  switch (header.operation) {
    case kOperationModify:
      if (!fits) break;
      DebugPrint("    MODIFY");
      if (!last) {
        Advance(header);
        DebugPrint("  SKIP\n");
      } else if (checkPass_) {
        Advance(header);
        resolved_ = true;
        DebugPrint("  SUCCESS\n");
      } else {
        write = true;
      }
      break;
    case kOperationDelete:
      if (fits) {
        DebugPrint("    DELETE");
        ApplyDelete(header, last);
      } else if (last && absent_) {
        DebugPrint("    Already file not exist\n");
      }
      break;
    case kOperationAdd:
      if (!last) {
        Advance(header);
        DebugPrint("    ADD  SKIP\n");
        absent_ = false;
      } else if (!SameDigest(header.newDigest, currentDigest_)) {
        if (checkPass_) {
          Advance(header);
          resolved_ = true;
          DebugPrint("    ADD  SUCCESS\n");
          absent_ = false;
        } else {
          DebugPrint("    ADD");
          write = true;
        }
      }
      break;
    default:
      break;
  }
  RecordBlockRequirement(header);
  if (write) {
    temporaryFilesPending_ = true;
    heldBlock_.clear();
    holdingBlock_ = compression_ == kCompressionZlib && header.dataSize <= kHeldBlockLimit;
    if (!holdingBlock_) {
      OpenFirstTemporary();
      // Stored data becomes the new file as it is; compressed data is only
      // read back once, so only the former is worth sending to the disk early.
      temporaryWriter_.Begin(&temporaryFile_, compression_ == kCompressionNone);
    }
  }
  return write ? 0 : 1;
}

void DiRavorApply::ApplyDelete(const DeltaDataHeaderV2& header, bool last) {
  if (checkPass_) {
    Advance(header);
    absent_ = true;
    DebugPrint("  SUCCESS\n");
  } else if (File::IsFile(targetPath_)) {
    if (!File::DeleteFile(targetPath_, true, kFileRetries)) {
      DebugPrint("  FAILED\n");
      Error::ThrowError(kDeleteFailed);
    }
    Advance(header);
    absent_ = true;
    DebugPrint("  SUCCESS\n");
  } else {
    DebugPrint("  Already file not exist\n");
    Advance(header);
  }
  if (last) resolved_ = true;
}

int DiRavorApply::OnEntryEnd(const Utf8String& path, void*) {
  int failure = 0;
  const bool reachedTarget = SameDigest(currentDigest_, targetDigest_);
  if (resolved_) {
    ++entryFiles_;
    totalFileSize_ += entryFileSizeChange_;
    CountDiskChange(entryDiskSizeChange_);
  } else if (blocksSeen_ == 0) {
    // An entry without blocks asks for nothing.
    resolved_ = true;
  } else if (operation_ == kOperationAdd) {
    if (reachedTarget) {
      resolved_ = true;
      DebugPrint("    Already newest version\n");
    }
  } else if (operation_ == kOperationDelete) {
    if (reachedTarget) {
      resolved_ = true;
    } else {
      DebugPrint("    Old file invalid hash\n");
      Error::SetError(kDeleteMismatch);
      if (ignoreMismatch_ == 0) failure = kDeleteMismatch;
    }
  } else if (operation_ == kOperationModify) {
    if (absent_) {
      DebugPrint("    Old file missing\n");
      if (ignoreMissing_ != 0) {
        resolved_ = true;
      } else {
        Error::SetError(kOldFileMissing);
        failure = kOldFileMissing;
      }
    } else if (reachedTarget) {
      resolved_ = true;
      DebugPrint("    Already newest version\n");
    } else {
      DebugPrint("    Old file invalid hash\n");
      Error::SetError(kModifyMismatch);
      if (ignoreMismatch_ == 0) failure = kModifyMismatch;
    }
  }
  DebugPrint("\n");
  auto& listener = checkPass_ ? onEntryChecked : onEntryApplied;
  listener(path, resolved_, currentSize_, entryFileSizeChange_, entryDiskSizeChange_, userData_);
  if (failure != 0) {
    // A listener may have recorded a code of its own: the newest code is
    // the one thrown, the entry's own only when the listener left none.
    const int newest = Error::PopError();
    Error::ThrowError(newest != 0 ? newest : failure);
  }
  Error::ClearErrors();
  return 0;
}

// -------------------------------------------------- projection arithmetic

void DiRavorApply::Advance(const DeltaDataHeaderV2& header) {
  std::memcpy(currentDigest_, header.newDigest, kDigestSize);
  if (fileHeader_.version == 2) {
    RecordSizeChange(currentSize_, header.newSize);
    currentSize_ = header.newSize;
  }
}

uint64_t DiRavorApply::ClusterCeil(uint64_t bytes) const {
  return (bytes + clusterSize_ - 1) / clusterSize_ * clusterSize_;
}

void DiRavorApply::RecordSizeChange(uint32_t oldSize, uint32_t newSize) {
  entryFileSizeChange_ += static_cast<int64_t>(newSize) - static_cast<int64_t>(oldSize);
  entryDiskSizeChange_ +=
      static_cast<int64_t>(ClusterCeil(newSize)) - static_cast<int64_t>(ClusterCeil(oldSize));
}

void DiRavorApply::RecordBlockRequirement(const DeltaDataHeaderV2& header) {
  const int64_t requirement =
      static_cast<int64_t>(ClusterCeil(header.newSize) + ClusterCeil(header.dataSize));
  largestBlockRequirement_ = std::max(largestBlockRequirement_, requirement);
}

void DiRavorApply::CountDiskChange(int64_t change) {
  totalDiskSize_ += change;
  maxDiskSize_ = std::max(maxDiskSize_, totalDiskSize_);
}

Utf8String DiRavorApply::InstallPath(const Utf8String& relative) const {
  return installDirectory_ + relative;
}

// Runs in the check pass as well, so a hostile path fails the patch before
// anything is written.
void DiRavorApply::RequireInstallPath(const Utf8String& path) const {
  if (!IsRelativeEntryPath(path) || !ParentsStayInside(installDirectory_, path)) {
    Error::ThrowError(kUnsafePath);
  }
}

// ------------------------------------------------ block data, replacement

void DiRavorApply::OpenFirstTemporary() {
  if (temporaryFile_.Open(firstTemporaryPath_, kTemporaryWriteMode, kFileRetries)) return;
  if (!File::SetFileReadOnly(firstTemporaryPath_, false)) {
    File::CreateDirectoryRecursive(File::GetDirectory(firstTemporaryPath_));
  }
  if (!temporaryFile_.Open(firstTemporaryPath_, kTemporaryWriteMode, kFileRetries)) {
    Error::ThrowError(kTemporaryOpenFailed);
  }
}

int DiRavorApply::OnBlockData(const unsigned char* data, unsigned length, unsigned remaining,
                              void*) {
  if (holdingBlock_) {
    heldBlock_.insert(heldBlock_.end(), data, data + length);
    if (remaining != 0) return 0;
  } else {
    if (!temporaryWriter_.Write(data, length)) Error::ThrowError(kTemporaryWriteFailed);
    if (remaining != 0) return 0;
    if (!temporaryWriter_.Finish(producedDigest_)) Error::ThrowError(kTemporaryWriteFailed);
    temporaryFile_.Close();
  }
  if (!ProduceSecondTemporary()) Error::ThrowError(kConversionFailed);
  ReplaceTarget();
  if (blocksSeen_ == blockCount_) resolved_ = true;
  DebugPrint("  SUCCESS\n");
  return 0;
}

void DiRavorApply::ReplaceTarget() {
  // The digest was taken while the file was written: the same bytes, one
  // pass over them less.
  if (!SameDigest(producedDigest_, targetDigest_)) {
    DebugPrint("  ERROR\n");
    Error::ThrowError(kNewDigestMismatch);
  }
  std::memcpy(currentDigest_, producedDigest_, kDigestSize);
  uint64_t newSize = 0;
  {
    Dorn::File::LargeFile produced;
    if (!produced.Open(secondTemporaryPath_, "rb", 0)) Error::ThrowError(kNewSizeUnavailable);
    if (!produced.GetSize(&newSize)) Error::ThrowError(kNewSizeUnavailable);
  }
  if (newSize >= kFourGiB) Error::ThrowError(kNewFileTooLarge);
  // The attributes go onto the new file before it moves: the move carries
  // them, and a failure leaves the old target untouched.
  uint32_t savedAttributes = 0;
  if (File::GetFileAttributes(targetPath_, &savedAttributes) &&
      !File::SetFileAttributes(secondTemporaryPath_, savedAttributes)) {
    Error::ThrowError(kRestoreAttributesFailed);
  }
  if (attributeFlags_ != 0) ApplyAttributeRequest(secondTemporaryPath_);
  replacements_.Add(secondTemporaryPath_, targetPath_);
  temporaryFilesPending_ = false;
  if (replacements_.IsFull()) CommitReplacements();
  RecordSizeChange(currentSize_, static_cast<uint32_t>(newSize));
  currentSize_ = static_cast<uint32_t>(newSize);
}

// Durable, so that a crash of the machine leaves the old or the new target,
// never an empty one.
void DiRavorApply::CommitReplacements() {
  if (!replacements_.Commit(kFileRetries)) Error::ThrowError(kReplaceFailed);
}

void DiRavorApply::ApplyAttributeRequest(const Utf8String& path) {
  const bool executable = (attributeFlags_ & kAttributeExecutable) != 0;
  const bool readOnly = (attributeFlags_ & kAttributeReadOnly) != 0;
  if (!File::SetFileExecutable(path, executable) || !File::SetFileReadOnly(path, readOnly)) {
    Error::ThrowError(kAttributeRequestFailed);
  }
}

bool DiRavorApply::ProduceSecondTemporary() {
  try {
    if (compression_ == kCompressionNone) {
      if (!File::MoveFileReplace(firstTemporaryPath_, secondTemporaryPath_, true, kFileRetries)) {
        Error::ThrowError(kStoredMoveFailed);
      }
    } else if (compression_ == kCompressionZlib) {
      if (holdingBlock_) {
        InflateHeldBlock();
      } else {
        InflateFirstTemporary();
      }
    } else {
      Error::ClearErrors();
      Error::ThrowError(kUnknownCompression);
    }
    return true;
  } catch (int) {
    return false;
  } catch (...) {
    Error::SetError(kUnknownFailure);
    return false;
  }
}

void DiRavorApply::InflateFirstTemporary() {
  Dorn::File::LargeFile compressed;
  Dorn::File::LargeFile inflated;
  if (!compressed.Open(firstTemporaryPath_, "rb", kFileRetries))
    Error::ThrowError(kCompressedOpenFailed);
  if (!inflated.Open(secondTemporaryPath_, kTemporaryWriteMode, kFileRetries))
    Error::ThrowError(kInflatedOpenFailed);
  uint64_t left = 0;
  if (!compressed.GetSize(&left)) Error::ThrowError(kCompressedSizeFailed);
  if (left >= kFourGiB) {
    Error::ClearErrors();
    Error::ThrowError(kCompressedTooLarge);
  }
  InflateInto(inflated, &compressed, left);
  compressed.Close();
  inflated.Close();
  if (!File::DeleteFile(firstTemporaryPath_, true, kFileRetries))
    Error::ThrowError(kCompressedDeleteFailed);
}

void DiRavorApply::InflateHeldBlock() {
  Dorn::File::LargeFile inflated;
  if (!inflated.Open(secondTemporaryPath_, kTemporaryWriteMode, kFileRetries))
    Error::ThrowError(kInflatedOpenFailed);
  InflateInto(inflated, nullptr, 0);
  inflated.Close();
}

// Reads `left` bytes of `compressed`, or the held block when there is no file.
void DiRavorApply::InflateInto(Dorn::File::LargeFile& inflated, Dorn::File::LargeFile* compressed,
                               uint64_t left) {
  // Larger than zlib needs: fewer system calls and longer runs of its fast loop.
  if (!inflateBuffers_)
    inflateBuffers_ = std::make_unique_for_overwrite<unsigned char[]>(2 * kInflateBufferSize);
  unsigned char* const input = inflateBuffers_.get();
  unsigned char* const output = input + kInflateBufferSize;
  InflateStream stream;
  if (!stream.Init(output, kInflateBufferSize)) Error::ThrowError(kInflateInitFailed);
  if (compressed == nullptr &&
      !stream.SetInput(heldBlock_.data(), static_cast<unsigned>(heldBlock_.size()))) {
    Error::ThrowError(kInflateInputRefused);
  }
  TemporaryFileWriter& writer = inflatedWriter_;
  writer.Begin(&inflated, true);
  // A small stream can inflate to any size: stop once the result could no
  // longer be accepted rather than fill the volume.
  uint64_t produced = 0;
  auto flush = [&](uint32_t count) {
    produced += count;
    if (produced >= kFourGiB) Error::ThrowError(kNewFileTooLarge);
    if (!writer.Write(output, count)) Error::ThrowError(kInflatedWriteFailed);
  };
  for (;;) {
    if (stream.AvailableInput() == 0) {
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, kInflateBufferSize));
      uint32_t got = 0;
      if (want > 0 && !compressed->Read(input, want, &got))
        Error::ThrowError(kCompressedReadFailed);
      left -= got;
      if (!stream.SetInput(input, got)) Error::ThrowError(kInflateInputRefused);
    }
    const int status = stream.Inflate();
    if (status == Z_STREAM_END) {
      flush(kInflateBufferSize - stream.AvailableOutput());
      break;
    }
    if (status != Z_OK) Error::ThrowError(kInflateFailed);
    if (stream.AvailableOutput() == 0) {
      flush(kInflateBufferSize);
      stream.ResetOutput(output, kInflateBufferSize);
    }
  }
  if (!writer.Finish(producedDigest_)) Error::ThrowError(kInflatedWriteFailed);
  stream.End();
}

void DiRavorApply::DiscardTemporaryFiles() {
  if (temporaryFile_.IsOpen()) temporaryFile_.Close();
  if (!temporaryFilesPending_) return;
  temporaryFilesPending_ = false;
  // Cleaning up must not hide why the patch failed.
  std::deque<int> codes;
  Error::CopyErrors(codes);
  for (const Utf8String* path : {&firstTemporaryPath_, &secondTemporaryPath_}) {
    if (File::IsFile(*path)) File::DeleteFile(*path, true, 0);
  }
  Error::RestoreErrors(codes);
}

}  // namespace Component::Patch::DiRavor
