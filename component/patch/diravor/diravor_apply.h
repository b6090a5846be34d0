#pragma once
// Applies a DiRavor patch to an install directory. Mode 1 reads the patch
// twice: a check pass that projects every entry through its chain of versions
// without touching the disk, then, when the owner agrees and the volume has
// room, an apply pass that writes each new file through ".tmp" / ".tmp2" and
// moves it into place only after its digest is verified. The moves wait in a
// batch that is made durable with one flush of the disk; they all happen
// before Run returns, failed or not. Mode 0 applies in one pass.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "component/patch/apply.h"
#include "component/patch/diravor/diravor_format.h"
#include "component/patch/diravor/diravor_reader.h"
#include "component/patch/diravor/replacement_batch.h"
#include "component/patch/diravor/signature_gate.h"
#include "component/patch/diravor/temporary_file_writer.h"
#include "foundation/file/large_file.h"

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
  struct FileState {
    uint32_t size = 0;
    bool exists = false;
    uint8_t digest[kDigestSize] = {};
  };

  // Reader handlers: header, options and directories.
  int OnFileHeader(const Utf8String& patchPath, const FileHeaderV2& header, void* userData);
  int OnOption1(bool value, void* userData);
  int OnOption2(bool value, void* userData);
  int OnOptionsEnd(void* userData);
  int OnFreeSpace(const ApplyFreeSpace& space, void* userData);
  int OnAddDirectory(const Utf8String& path, void* userData);
  int OnDeleteDirectory(const Utf8String& path, void* userData);
  // Reader handlers: entry files.
  int OnEntryBegin(const Utf8String& path, unsigned blockCount, void* userData);
  int OnBlockHeader(const DeltaDataHeaderV2& header, void* userData);
  int OnBlockData(const unsigned char* data, unsigned length, unsigned remaining, void* userData);
  int OnEntryEnd(const Utf8String& path, void* userData);

  bool RunCheckThenApply();
  // Refuses a run that cannot meet the trusted keys; otherwise sets up the
  // signature gate when keys are installed.
  bool PrepareSignatureGate();
  void FillCheckResult(bool result, int64_t required, ApplyCheckResult* record) const;
  bool ReadPatch();

  void EstablishProjection();
  void ApplyDelete(const DeltaDataHeaderV2& header, bool last);
  void Advance(const DeltaDataHeaderV2& header);
  void RecordSizeChange(uint32_t oldSize, uint32_t newSize);
  void RecordBlockRequirement(const DeltaDataHeaderV2& header);
  void OpenFirstTemporary();
  bool ProduceSecondTemporary();
  void InflateFirstTemporary();
  void InflateHeldBlock();
  void InflateInto(Dorn::File::LargeFile& inflated, Dorn::File::LargeFile* compressed,
                   uint64_t left);
  void ReplaceTarget();
  void ApplyAttributeRequest(const Utf8String& path);
  void CommitReplacements();
  void DiscardTemporaryFiles();
  void CountDiskChange(int64_t change);
  uint64_t ClusterCeil(uint64_t bytes) const;
  const char* CheckPrefix() const { return checkPass_ ? "CHECK " : ""; }
  Utf8String InstallPath(const Utf8String& relative) const;
  void RequireInstallPath(const Utf8String& path) const;

  DiRavorReader reader_;
  // Set for a run under trusted keys; the reader shows it every byte.
  std::unique_ptr<SignatureGate> signatureGate_;
  FileHeaderV2 fileHeader_{};
  std::map<Utf8String, FileState> fileStateMap_;

  int64_t totalFileSize_ = 0;
  int64_t totalDiskSize_ = 0;
  int64_t maxDiskSize_ = 0;
  int64_t largestBlockRequirement_ = 0;
  uint32_t entryFiles_ = 0;
  uint32_t directoriesCreated_ = 0;
  uint32_t directoriesRemoved_ = 0;

  Utf8String entryPath_;
  uint32_t blockCount_ = 0;
  uint32_t blocksSeen_ = 0;
  Utf8String targetPath_;
  Utf8String firstTemporaryPath_;
  Utf8String secondTemporaryPath_;
  uint8_t compression_ = 0;
  uint8_t operation_ = 0;
  bool absent_ = false;
  uint32_t currentSize_ = 0;
  int64_t entryFileSizeChange_ = 0;
  int64_t entryDiskSizeChange_ = 0;
  Dorn::File::LargeFile temporaryFile_;
  TemporaryFileWriter temporaryWriter_;
  // Kept from one block to the next: freeing and taking them again for
  // every small file costs more than inflating it.
  TemporaryFileWriter inflatedWriter_;
  std::unique_ptr<unsigned char[]> inflateBuffers_;
  // A small compressed block, kept here instead of in the first temporary file.
  bool holdingBlock_ = false;
  std::vector<unsigned char> heldBlock_;
  // The SHA-1 of the second temporary file, taken while it was written.
  uint8_t producedDigest_[kDigestSize] = {};
  uint8_t currentDigest_[kDigestSize] = {};
  uint8_t targetDigest_[kDigestSize] = {};
  uint8_t attributeFlags_ = 0;
  bool resolved_ = false;
  bool checkPass_ = false;
  uint32_t clusterSize_ = 0;
  int64_t freeSpace_ = 0;
  ReplacementBatch replacements_;
  // Set while the current entry's temporary files may exist, so that a
  // failed patch does not leave them in the install directory.
  bool temporaryFilesPending_ = false;
};

}  // namespace Component::Patch::DiRavor
