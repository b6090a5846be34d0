// DiRavorApply's handling of entry files: establishing each target's state,
// walking the chain of blocks, replacing the target and judging the entry.

#include <cstring>

#include "component/patch/diravor/apply_common.h"
#include "component/patch/diravor/debug_print.h"
#include "component/patch/diravor/diravor_apply.h"
#include "component/patch/diravor/file_digest.h"
#include "foundation/error/error.h"
#include "foundation/file/large_file.h"

namespace Component::Patch::DiRavor {
namespace {

namespace Error = Dorn::Error;
namespace File = Dorn::File;

// The target as it is on disk: size, digest, or missing. A name that is no
// regular file (a link, a FIFO) counts as missing.
FileState ReadFileState(const Platform::ConfinedTree& tree, const Dorn::Misc::Utf8String& install,
                        const std::string& path) {
  FileState state;
  File::LargeFile target;
  if (!target.Open(tree, path, "rb", 0)) return state;
  uint64_t size = 0;
  const bool sized = target.GetSize(&size);
  target.Close();
  if (!sized) Error::ThrowError(Error::kDigestUnavailable);
  if (size >= kFourGiB) Error::ThrowError(Error::kTargetTooLarge);
  // Read by name: the old content only decides which version the file is
  // taken for, never where anything is written.
  if (!FileDigest(install + path, state.digest)) Error::ThrowError(Error::kDigestUnavailable);
  state.exists = true;
  state.size = static_cast<uint32_t>(size);
  return state;
}

}  // namespace

int DiRavorApply::OnEntryBegin(const Utf8String& path, unsigned blockCount, void*) {
  producer_.CloseFirstFile();
  // The look-ahead checked the path as it read the target, and throws its
  // refusal here as this entry's own: no second walk for the same path.
  std::optional<FileState> ahead;
  if (checkPass_ && digestAhead_) ahead = digestAhead_->Take(path);
  if (!ahead) ReachInstallPath(path);
  targetPath_ = path.ToStdString();
  producer_.BeginEntry(targetPath_);
  // An earlier entry's new file for the same target must be in place
  // before this entry looks at the target; and a name the batch will still
  // move (its own ".tmp2" files) must not be written or deleted under it.
  if (replacements_.Claims(targetPath_)) {
    CommitReplacements();
  }
  entry_.Begin(blockCount, StartingState(path, ahead));

  DebugPrint(checkPass_ ? "CHECK ENTRY FILE %s\n" : "ENTRY FILE %s\n", ForLog(path).c_str());
  Error::ClearErrors();
  const bool accepted = checkPass_ ? onEntryCheck(path, userData_) : onEntryApply(path, userData_);
  if (!accepted) {
    if (!Error::HasError())
      Error::AddError(checkPass_ ? Error::kEntryCheckRefused : Error::kEntryApplyRefused);
    ThrowNewest();
  }
  Error::ClearErrors();
  if (onCancelQuery(userData_)) {
    if (Error::HasError()) ThrowNewest();
    Error::ClearErrors();
    Error::ThrowError(Error::kApplyCancelled);
  }
  return 0;
}

// The apply pass of mode 1 takes what the check pass found, so every target
// is read once.
FileState DiRavorApply::StartingState(const Utf8String& path,
                                      const std::optional<FileState>& ahead) {
  if (mode_ == 1 && !checkPass_) {
    const FileState* known = check_.Find(path);
    if (known == nullptr) Error::ThrowError(Error::kDigestUnavailable);
    return *known;
  }
  const FileState state = ahead ? *ahead : ReadFileState(tree_, installDirectory_, targetPath_);
  if (checkPass_) check_.Remember(path, state);
  return state;
}

void DiRavorApply::StartDigestAhead() {
  // The same checks and reads as StartingState's, only earlier: nothing
  // changes on disk until the check pass is over.
  digestAhead_ = std::make_unique<DigestAhead>(patchPath_, [this](const Utf8String& path) {
    // A target whose folder cannot be reached is missing: no second walk.
    if (RequireInstallPath(path) != 0) return FileState{};
    return ReadFileState(tree_, installDirectory_, path.ToStdString());
  });
}

int DiRavorApply::OnBlockHeader(const DeltaDataHeaderV2& header, void*) {
  const bool last = entry_.TakeBlock(header);
  const bool fits = entry_.Fits(header);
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
        entry_.Resolve();
        DebugPrint("  SUCCESS\n");
      } else {
        write = true;
      }
      break;
    case kOperationDelete:
      if (fits) {
        DebugPrint("    DELETE");
        ApplyDelete(header, last);
      } else if (last && !entry_.Current().exists) {
        DebugPrint("    Already file not exist\n");
      }
      break;
    case kOperationAdd:
      if (!last) {
        Advance(header);
        DebugPrint("    ADD  SKIP\n");
        entry_.SetExists(true);
      } else if (!SameDigest(header.newDigest, entry_.Current().digest)) {
        if (checkPass_) {
          Advance(header);
          entry_.Resolve();
          DebugPrint("    ADD  SUCCESS\n");
          entry_.SetExists(true);
        } else {
          DebugPrint("    ADD");
          write = true;
        }
      }
      break;
    default:
      break;
  }
  check_.CountBlock(header);
  if (write) producer_.BeginBlock(header.compression, header.dataSize);
  return write ? 0 : 1;
}

void DiRavorApply::Advance(const DeltaDataHeaderV2& header) {
  entry_.MoveTo(header.newDigest);
  if (fileHeader_.version == 2) entry_.Resize(header.newSize, check_.Clusters());
}

void DiRavorApply::ApplyDelete(const DeltaDataHeaderV2& header, bool last) {
  if (checkPass_) {
    Advance(header);
    entry_.SetExists(false);
    DebugPrint("  SUCCESS\n");
  } else if (IsFileAt(targetPath_)) {
    if (!DeleteBelowInstall(tree_, targetPath_)) {
      DebugPrint("  FAILED\n");
      Error::ThrowError(Error::kDeleteFailed);
    }
    Advance(header);
    entry_.SetExists(false);
    DebugPrint("  SUCCESS\n");
  } else {
    DebugPrint("  Already file not exist\n");
    Advance(header);
  }
  if (last) entry_.Resolve();
}

int DiRavorApply::OnBlockData(const unsigned char* data, unsigned length, unsigned remaining,
                              void*) {
  producer_.Write(data, length);
  if (remaining != 0) return 0;
  producer_.Finish();
  ReplaceTarget();
  if (entry_.AtLastBlock()) entry_.Resolve();
  DebugPrint("  SUCCESS\n");
  return 0;
}

void DiRavorApply::ReplaceTarget() {
  // The digest was taken while the new file was written: the same bytes,
  // one pass over them less.
  if (!SameDigest(producer_.Digest(), entry_.TargetDigest())) {
    DebugPrint("  ERROR\n");
    Error::ThrowError(Error::kNewDigestMismatch);
  }
  entry_.MoveTo(producer_.Digest());
  const uint32_t newSize = producer_.SealNewFile(ModeOfNewFile());
  replacements_.Add(producer_.NewFilePath(), targetPath_);
  producer_.HandOver();
  if (replacements_.IsFull()) CommitReplacements();
  entry_.Resize(newSize, check_.Clusters());
}

NewFileMode DiRavorApply::ModeOfNewFile() const {
  NewFileMode mode;
  Platform::FileStatus replaced;
  if (tree_.GetStatus(targetPath_, &replaced) == 0 && replaced.isRegular) {
    mode.replacesRegularFile = true;
    mode.replacedPermissions = replaced.permissions;
  }
  mode.attributeFlags = entry_.AttributeFlags();
  return mode;
}

int DiRavorApply::OnEntryEnd(const Utf8String& path, void*) {
  int failure = 0;
  if (entry_.IsResolved()) {
    check_.CountEntry(entry_.Change());
  } else {
    failure = JudgeUnresolvedEntry();
  }
  DebugPrint("\n");
  const FileState& current = entry_.Current();
  const SizeChange& change = entry_.Change();
  auto& listener = checkPass_ ? onEntryChecked : onEntryApplied;
  listener(path, entry_.IsResolved(), current.size, change.fileSize, change.diskSize, userData_);
  if (failure != 0) {
    // A listener may have recorded a code of its own: the newest code is
    // the one thrown, the entry's own only when the listener left none.
    const int newest = Error::PopError();
    Error::ThrowError(newest != 0 ? newest : failure);
  }
  Error::ClearErrors();
  return 0;
}

// An entry whose blocks did not bring it to its newest version may already
// be there, or may be allowed to stay as it is. Returns the entry's failure,
// 0 when it has none; the failure's code is recorded.
int DiRavorApply::JudgeUnresolvedEntry() {
  const bool reachedTarget = entry_.ReachedTarget();
  if (entry_.BlocksSeen() == 0) {
    // An entry without blocks asks for nothing.
    entry_.Resolve();
  } else if (entry_.Operation() == kOperationAdd) {
    if (reachedTarget) {
      entry_.Resolve();
      DebugPrint("    Already newest version\n");
    }
  } else if (entry_.Operation() == kOperationDelete) {
    if (reachedTarget) {
      entry_.Resolve();
    } else {
      DebugPrint("    Old file invalid hash\n");
      Error::SetError(Error::kDeleteMismatch);
      if (ignoreMismatch_ == 0) return Error::kDeleteMismatch;
    }
  } else if (entry_.Operation() == kOperationModify) {
    if (!entry_.Current().exists) {
      DebugPrint("    Old file missing\n");
      if (ignoreMissing_ == 0) {
        Error::SetError(Error::kOldFileMissing);
        return Error::kOldFileMissing;
      }
      entry_.Resolve();
    } else if (reachedTarget) {
      entry_.Resolve();
      DebugPrint("    Already newest version\n");
    } else {
      DebugPrint("    Old file invalid hash\n");
      Error::SetError(Error::kModifyMismatch);
      if (ignoreMismatch_ == 0) return Error::kModifyMismatch;
    }
  }
  return 0;
}

}  // namespace Component::Patch::DiRavor
