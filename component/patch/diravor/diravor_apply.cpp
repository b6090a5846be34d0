#include "component/patch/diravor/diravor_apply.h"

#include <algorithm>

#include "component/patch/diravor/apply_common.h"
#include "component/patch/diravor/debug_print.h"
#include "component/patch/diravor/entry_path.h"
#include "foundation/error/error.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/volume.h"

namespace Component::Patch::DiRavor {
namespace {

namespace Error = Dorn::Error;
namespace File = Dorn::File;
using Utf8String = Dorn::Misc::Utf8String;

// New files waiting for one flush of the disk: enough that the flush costs
// little per file, few enough to keep the list small.
constexpr size_t kReplacementBatchSize = 4096;

void LogCheckResult(const ApplyCheckResult& record) {
  DebugPrint(
      "APPLY CHECK RESULT\n    Apply result: %s\n    Num of apply entry files: %u\n"
      "    Num of create directories: %u\n    Num of remove directories: %u\n"
      "    Total incremental file size: %lld\n    Total incremental disk size: %lld\n"
      "    Total incremental max disk size: %lld\n\n",
      record.applyResult ? "true" : "false", record.numApplyEntryFiles, record.numCreateDirectories,
      record.numRemoveDirectories, static_cast<long long>(record.totalIncrementalFileSize),
      static_cast<long long>(record.totalIncrementalDiskSize),
      static_cast<long long>(record.totalIncrementalMaxDiskSize));
}

}  // namespace

DiRavorApply::DiRavorApply(const Utf8String& patchPath, const Utf8String& installDirectory,
                           int ignoreMissing, int ignoreMismatch)
    : Apply(patchPath, installDirectory, ignoreMissing, ignoreMismatch),
      producer_(tree_),
      replacements_(kReplacementBatchSize, tree_, installDirectory_) {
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
  if (!File::IsDirectory(installDirectory_) || tree_.Open(installDirectory_.ToStdString()) != 0) {
    Error::SetError(Error::kInstallDirectoryMissing);
    return false;
  }
  if (!File::IsFile(patchPath_)) {
    Error::SetError(Error::kPatchFileMissing);
    return false;
  }
  uint32_t clusterSize = 0;
  // A zero cluster would divide by zero in the size arithmetic.
  if (!File::GetClusterSize(installDirectory_, &clusterSize) || clusterSize == 0) {
    Error::AddError(Error::kClusterSizeUnavailable);
    return false;
  }
  uint64_t freeSpace = 0;
  if (!File::GetFreeSpace(installDirectory_, &freeSpace)) {
    Error::AddError(Error::kFreeSpaceUnavailable);
    return false;
  }
  check_.SetClusterSize(ClusterSize(clusterSize));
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
  StartDigestAhead();
  bool read = ReadPatch();
  digestAhead_.reset();
  // The look-ahead may have walked on to a later entry's folder after the
  // pass let go of its own.
  tree_.ForgetHeldFolder();
  if (read && signatureGate_ && !signatureGate_->EndCheck()) read = false;
  const ApplyCheckResult& record = check_.Conclude(read, freeSpace_);
  if (read && !record.applyResult) {
    Error::AddError(Error::kNotEnoughSpace);
  } else if (!read && !Error::HasError()) {
    Error::AddError(Error::kCheckFailed);
  }
  LogCheckResult(record);

  bool result = record.applyResult;
  const bool answer = onCheckResult(record, userData_);
  if (!answer && !Error::HasError()) Error::AddError(Error::kCheckResultRefused);
  if (answer && result) {
    checkPass_ = false;
    if (signatureGate_) signatureGate_->BeginApply();
    result = ReadPatch();
  } else {
    result = false;
  }
  check_.ForgetFiles();
  return result;
}

bool DiRavorApply::ReadPatch() {
  bool result = reader_.Read(patchPath_, userData_);
  // The entries that went through take their places even when a later one
  // failed, as they would have had each been moved at once.
  if (result) {
    if (!replacements_.Commit(kFileRetries)) {
      Error::AddError(Error::kReplaceFailed);
      result = false;
    }
  } else {
    Error::ScopedKeepErrors keep;
    replacements_.Commit(kFileRetries);
  }
  producer_.Discard();
  // No folder below the install stays held while the owner is told how the
  // pass went: on Windows a held folder could not be moved or removed.
  tree_.ForgetHeldFolder();
  return result;
}

// Durable, so that a crash of the machine leaves the old or the new target,
// never an empty one.
void DiRavorApply::CommitReplacements() {
  if (!replacements_.Commit(kFileRetries)) Error::ThrowError(Error::kReplaceFailed);
}

// Runs in the check pass as well, so a hostile path fails the patch before
// anything is written. A link on the way, even one that stays inside, is
// refused here already (what it leads to may change before the write). The
// entry's later calls act in the folder reached here, which a link planted
// at its name afterwards does not redirect; the moves into place walk
// afresh and refuse it. A link at the name itself is only a name, replaced
// or removed like a file.
int DiRavorApply::RequireInstallPath(const Utf8String& path) const {
  if (!IsRelativeEntryPath(path)) Error::ThrowError(Error::kUnsafePath);
  const int error = tree_.ReachFolderOf(path.ToStdString());
  if (error == Platform::kErrorLink || error == Platform::kErrorInvalid) {
    Error::ThrowError(Error::kUnsafePath);
  }
  return error;
}

// Each path the patch names is walked afresh from the install, so a link
// planted on its way by then fails it; its folder is then held for the
// calls that follow (see ConfinedTree).
void DiRavorApply::ReachInstallPath(const Utf8String& path) const {
  tree_.ForgetHeldFolder();
  RequireInstallPath(path);
}

// The ring holds the reason of a failure alone, and nothing after a success.
bool DiRavorApply::RemoveFolder(const Utf8String& path) const {
  Error::ClearErrors();
  const int error = tree_.RemoveFolder(path.ToStdString());
  if (error != 0) Error::SetSystemError(error);
  return error == 0;
}

bool DiRavorApply::IsFolder(const Utf8String& path) const {
  Platform::FileStatus status;
  return tree_.GetStatus(path.ToStdString(), &status) == 0 && status.isDirectory;
}

bool DiRavorApply::IsFileAt(const std::string& path) const {
  Platform::FileStatus status;
  return tree_.GetStatus(path, &status) == 0 && !status.isDirectory;
}

// ------------------------------------------------- header, options, space

int DiRavorApply::OnFileHeader(const Utf8String&, const FileHeaderV2& header, void*) {
  fileHeader_ = header;
  check_.ResetTotals();
  if ((mode_ == 0 || checkPass_) && !onPatchHeader(header.entryCount, userData_)) {
    Error::ThrowError(Error::kPatchHeaderRefused);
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
  ReachInstallPath(path);
  DebugPrint("%sADD DIRECTORY %s\n", CheckPrefix(), ForLog(path).c_str());
  if (IsFolder(path)) {
    DebugPrint("    Already directory exists\n");
  } else {
    check_.CountDiskChange(check_.Clusters().Bytes());
    if (checkPass_ || tree_.MakeFolders(path.ToStdString()) == 0) {
      DebugPrint("    SUCCESS\n");
      check_.CountCreatedDirectory();
    } else {
      DebugPrint("    ERROR\n");
    }
  }
  DebugPrint("\n");
  return 0;
}

int DiRavorApply::OnDeleteDirectory(const Utf8String& path, void*) {
  ReachInstallPath(path);
  DebugPrint("%sDELETE DIRECTORY %s\n", CheckPrefix(), ForLog(path).c_str());
  // New files waiting to move into the folder would keep it from going.
  if (!checkPass_) CommitReplacements();
  if (IsFolder(path)) {
    check_.CountDiskChange(-static_cast<int64_t>(check_.Clusters().Bytes()));
    if (checkPass_ || RemoveFolder(path)) {
      DebugPrint("    SUCCESS\n");
      check_.CountRemovedDirectory();
    } else {
      DebugPrint("    ERROR\n");
    }
  } else {
    DebugPrint("    Already directory not exists\n");
  }
  DebugPrint("\n");
  return 0;
}

}  // namespace Component::Patch::DiRavor
