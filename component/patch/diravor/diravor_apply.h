#pragma once
// Applies a DiRavor patch to an install directory. Mode 1 reads the patch
// twice: a check pass that projects every entry through its chain of versions
// without touching the disk, then, when the owner agrees and the volume has
// room, an apply pass that writes each new file through ".tmp" / ".tmp2" and
// moves it into place only after its digest is verified. The moves wait in a
// batch that is made durable with one flush of the disk; they all happen
// before Run returns, failed or not. Mode 0 applies in one pass.

#include <memory>
#include <optional>
#include <string>

#include "component/patch/apply.h"
#include "component/patch/diravor/check_projection.h"
#include "component/patch/diravor/digest_ahead.h"
#include "component/patch/diravor/diravor_format.h"
#include "component/patch/diravor/diravor_reader.h"
#include "component/patch/diravor/entry_producer.h"
#include "component/patch/diravor/entry_projection.h"
#include "component/patch/diravor/replacement_batch.h"
#include "component/patch/diravor/signature_gate.h"
#include "platform/confined_tree.h"

namespace Component::Patch::DiRavor {

class DiRavorApply : public Apply {
 public:
  DiRavorApply(const Utf8String& patchPath, const Utf8String& installDirectory, int ignoreMissing,
               int ignoreMismatch);
  ~DiRavorApply() override;

  // Mode 0: apply in one pass; mode 1: check, report, apply; any other mode
  // returns false without reading the patch. Failures leave their codes in
  // the calling thread's error ring.
  bool Run(int mode, void* userData) override;

 private:
  // Reader handlers: header, options and directories (diravor_apply.cpp).
  int OnFileHeader(const Utf8String& patchPath, const FileHeaderV2& header, void* userData);
  int OnOption1(bool value, void* userData);
  int OnOption2(bool value, void* userData);
  int OnOptionsEnd(void* userData);
  int OnFreeSpace(const ApplyFreeSpace& space, void* userData);
  int OnAddDirectory(const Utf8String& path, void* userData);
  int OnDeleteDirectory(const Utf8String& path, void* userData);
  // Reader handlers: entry files (diravor_apply_entry.cpp).
  int OnEntryBegin(const Utf8String& path, unsigned blockCount, void* userData);
  int OnBlockHeader(const DeltaDataHeaderV2& header, void* userData);
  int OnBlockData(const unsigned char* data, unsigned length, unsigned remaining, void* userData);
  int OnEntryEnd(const Utf8String& path, void* userData);

  bool RunCheckThenApply();
  // Refuses a run that cannot meet the trusted keys; otherwise sets up the
  // signature gate when keys are installed.
  bool PrepareSignatureGate();
  bool ReadPatch();

  // `ahead` is the look-ahead's state for the entry, when it had one.
  FileState StartingState(const Utf8String& path, const std::optional<FileState>& ahead);
  // For the check pass of mode 1, which changes nothing on disk.
  void StartDigestAhead();
  void Advance(const DeltaDataHeaderV2& header);
  void ApplyDelete(const DeltaDataHeaderV2& header, bool last);
  int JudgeUnresolvedEntry();
  void ReplaceTarget();
  NewFileMode ModeOfNewFile() const;
  void CommitReplacements();
  const char* CheckPrefix() const { return checkPass_ ? "CHECK " : ""; }
  // 0, or why the folder of `path` cannot be reached (a folder on the way
  // is missing or is a file); throws 20711 for a path that must not be used.
  int RequireInstallPath(const Utf8String& path) const;
  void ReachInstallPath(const Utf8String& path) const;
  bool IsFolder(const Utf8String& path) const;
  bool RemoveFolder(const Utf8String& path) const;
  bool IsFileAt(const std::string& path) const;

  DiRavorReader reader_;
  // Set for a run under trusted keys; the reader shows it every byte.
  std::unique_ptr<SignatureGate> signatureGate_;
  // The header of the pass being read; its version says whether block
  // headers carry the new file's size.
  FileHeaderV2 fileHeader_{};
  // True while the check pass of mode 1 runs, which changes nothing on disk.
  bool checkPass_ = false;
  // Bytes free to the caller on the install volume, taken once per run.
  int64_t freeSpace_ = 0;
  CheckProjection check_;
  // While the check pass of mode 1 runs: the targets' states, read ahead.
  std::unique_ptr<DigestAhead> digestAhead_;
  // The install, held open for the run: every name below it is resolved
  // from this folder, one real folder at a time, so no link planted or
  // swapped in leads anywhere. Declared before the parts that use it.
  Platform::ConfinedTree tree_;
  // The entry being read: its target (the entry path, relative to the
  // install), its projected state and the making of its new file.
  std::string targetPath_;
  EntryProjection entry_;
  EntryProducer producer_;
  // New files, complete and verified, waiting for their move onto their
  // targets; empty whenever a pass ends.
  ReplacementBatch replacements_;
};

}  // namespace Component::Patch::DiRavor
