#pragma once
// Abstract applier of one patch to an install directory. The owner binds the
// listener slots to follow progress, answer questions and cancel.

#include "component/patch/apply_check_result.h"
#include "foundation/misc/function.h"
#include "foundation/misc/utf8_string.h"

namespace Component::Patch {

class Apply {
 public:
  using Utf8String = Dorn::Misc::Utf8String;

  // ignoreMissing / ignoreMismatch: 0 or 1 force the option, -1 lets the
  // patch decide.
  Apply(const Utf8String& patchPath, const Utf8String& installDirectory, int ignoreMissing,
        int ignoreMismatch);
  virtual ~Apply();
  Apply(const Apply&) = delete;
  Apply& operator=(const Apply&) = delete;

  // Modes of Run: apply in one pass, or check the whole patch first and
  // apply only when the check passes.
  static constexpr int kModeApplyOnly = 0;
  static constexpr int kModeCheckThenApply = 1;

  virtual bool Run(int mode, void* userData) = 0;

  // True asks to stop before the next entry.
  Dorn::Misc::Function1<bool, void*> onCancelQuery;
  Dorn::Misc::Function2<bool, unsigned, void*> onPatchHeader;
  Dorn::Misc::Function2<bool, const Utf8String&, void*> onEntryApply;
  // (path, resolved, current size, file-size change, disk-size change, user data)
  Dorn::Misc::Function6<void, const Utf8String&, bool, unsigned long long, long long, long long,
                        void*>
      onEntryApplied;
  Dorn::Misc::Function2<bool, const Utf8String&, void*> onEntryCheck;
  Dorn::Misc::Function6<void, const Utf8String&, bool, unsigned long long, long long, long long,
                        void*>
      onEntryChecked;
  // False keeps the applier from going on to the apply pass.
  Dorn::Misc::Function2<bool, const ApplyCheckResult&, void*> onCheckResult;

  const Utf8String& GetPatchPath() const { return patchPath_; }
  // Ends in "/" and holds no "\"; empty when given empty, which names no
  // directory (never the root).
  const Utf8String& GetInstallDirectory() const { return installDirectory_; }

 protected:
  Utf8String patchPath_;
  Utf8String installDirectory_;
  int mode_ = 0;
  void* userData_ = nullptr;
  int ignoreMissing_;
  int ignoreMismatch_;
};

}  // namespace Component::Patch
