/*
 * Provides the 100 ms wait between attempts and the check that decides whether a failed open
 * deserves another try.
 */
#include "foundation/file/file_retry.h"

#include "foundation/file/file_attributes.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace Dorn::File {

void WaitBeforeRetry() { Platform::SleepMilliseconds(kRetryIntervalMilliseconds); }

bool MayRetryOpen(const Misc::Utf8String& path, int error) {
  return Platform::IsRetryableError(error) && IsFile(path) && !IsReadOnlyFile(path);
}

}  // namespace Dorn::File
