/*
 * Keeps a per-thread stack of error codes: each thread gets its own ring from a ThreadMemory
 * table, and every function here works on the calling thread's ring. Set variants clear the ring
 * before adding, Add variants push, and Throw variants push and then throw the int code. A code
 * with a detail pushes the detail first, so the code is newest and PopError returns the code and
 * then the detail. A system code is either replaced by a network code of its own or pushed as the
 * system marker with the system code as detail.
 */
#include "foundation/error/error.h"

#include "foundation/error/error_codes.h"

#include "foundation/data/thread_memory.h"
#include "platform/system_error_text.h"

namespace Dorn::Error {
namespace {

ErrorRing& Ring() {
  // The function-local static is built on first use with thread-safe initialisation, and Get then
  // picks the calling thread's ring.
  static Dorn::Data::ThreadMemory<ErrorRing> table;
  return table.Get();
}

// Network failures that have codes of their own; 0 when unmapped.
int MappedSystemError(int systemCode) {
  switch (systemCode) {
    case 12002:
      return kNetworkTimeout;
    case 12005:
      return kNetworkInvalidUrl;
    case 12007:
      return kNetworkNameNotResolved;
    default:
      return 0;
  }
}

// Pushes a system error and returns the code that stands for it on top.
int PushSystemError(int systemCode) {
  const int mapped = MappedSystemError(systemCode);
  if (mapped != 0) {
    Ring().Push(mapped);
    return mapped;
  }
  AddError(kSystemErrorMarker, systemCode);
  return kSystemErrorMarker;
}

}  // namespace

void ClearErrors() { Ring().Clear(); }

void SetError(int code) {
  ClearErrors();
  AddError(code);
}

void SetError(int code, int detail) {
  ClearErrors();
  AddError(code, detail);
}

void AddError(int code) { Ring().Push(code); }

void AddError(int code, int detail) {
  ErrorRing& ring = Ring();
  ring.Push(detail);
  ring.Push(code);
}

void ThrowError(int code) {
  AddError(code);
  throw code;
}

void ThrowError(int code, int detail) {
  AddError(code, detail);
  throw code;
}

void SetAndThrowError(int code, int detail) {
  ClearErrors();
  ThrowError(code, detail);
}

void SetSystemError(int systemCode) {
  ClearErrors();
  PushSystemError(systemCode);
}

void AddSystemError(int systemCode) { PushSystemError(systemCode); }

void ThrowSystemError(int systemCode) {
  ClearErrors();
  AddAndThrowSystemError(systemCode);
}

// Throws whatever ended up on top, so a mapped network failure throws its own code and any other
// the marker.
void AddAndThrowSystemError(int systemCode) { throw PushSystemError(systemCode); }

void SetRuntimeError(int runtimeError) { SetError(kRuntimeErrorMarker, runtimeError); }

void AddRuntimeError(int runtimeError) { AddError(kRuntimeErrorMarker, runtimeError); }

void ThrowRuntimeError(int runtimeError) { SetAndThrowError(kRuntimeErrorMarker, runtimeError); }

int PopError() { return Ring().Pop(); }

int GetErrorCount() { return Ring().Count(); }

bool HasError() { return !Ring().IsEmpty(); }

bool ContainsError(int code) { return Ring().Contains(code); }

int GetNewestError() { return Ring().Last(); }

void CopyErrors(std::deque<int>& codes, bool newestFirst) {
  codes.clear();
  eachcopyfunc copy;
  Ring().Each(copy, &codes, newestFirst);
}

void RestoreErrors(const std::deque<int>& codes) {
  ErrorRing& ring = Ring();
  ring.Clear();
  // Codes are pushed in deque order, so a deque filled by CopyErrors with newestFirst false comes
  // back in its original order.
  for (int code : codes) ring.Push(code);
}

// Returns the first code of the list, in list order, that the ring holds, not the newest one; 0
// when the ring is empty or nothing matches.
int FindAnyError(const int* first, const int* last) {
  const ErrorRing& ring = Ring();
  if (ring.IsEmpty()) return 0;
  for (const int* code = first; code != last; ++code) {
    if (ring.Contains(*code)) return *code;
  }
  return 0;
}

// The ring is copied here and assigned back in the destructor, so errors added or popped in
// between are discarded.
ScopedKeepErrors::ScopedKeepErrors() : saved_(Ring()) {}

ScopedKeepErrors::~ScopedKeepErrors() { Ring() = saved_; }

bool eachprintfunc::Visit(int*, void*) { return true; }

bool eachcopyfunc::Visit(int* code, void* context) {
  static_cast<std::deque<int>*>(context)->push_back(*code);
  return true;
}

}  // namespace Dorn::Error

namespace Dorn::Error {

std::string DescribeErrorCode(int number) {
  std::string text = "Error " + std::to_string(number);
  if (const ErrorCodeInfo* info = FindErrorCode(number)) return text + ": " + info->meaning;
  // Only numbers from 1 to just below the system marker are looked up on the platform, and an
  // empty answer falls back to the bare text.
  if (number > 0 && number < kSystemErrorMarker) {
    const std::string meaning = Platform::SystemErrorText(number);
    if (!meaning.empty()) return text + ": " + meaning;
  }
  return text;
}

}  // namespace Dorn::Error
