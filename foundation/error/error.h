#pragma once

#include <deque>

#include "foundation/data/ring_memory.h"
#include "foundation/error/error_codes.h"

// Per-thread error records: every thread has a ring of its last 32 codes.
// A detail code is pushed before its main code, so the main code is the
// newest and the detail sits just below it. Throws are `throw int`.
namespace Dorn::Error {

using ErrorRing = Dorn::Data::RingMemory<int, 0, 32>;

void ClearErrors();

void SetError(int code);              // clear, push code
void SetError(int code, int detail);  // clear, push detail, push code
void AddError(int code);
void AddError(int code, int detail);
[[noreturn]] void ThrowError(int code);                    // push, throw code
[[noreturn]] void ThrowError(int code, int detail);        // push both, throw code
[[noreturn]] void SetAndThrowError(int code, int detail);  // clears first

// System errors: a few network codes map to codes of their own; any other
// code is recorded below kSystemErrorMarker.
void SetSystemError(int systemCode);  // clears first
void AddSystemError(int systemCode);
[[noreturn]] void ThrowSystemError(int systemCode);  // clears first
[[noreturn]] void AddAndThrowSystemError(int systemCode);

// Runtime errors are recorded below kRuntimeErrorMarker.
void SetRuntimeError(int runtimeError);  // clears first
void AddRuntimeError(int runtimeError);
[[noreturn]] void ThrowRuntimeError(int runtimeError);  // clears, throws the marker

int PopError();  // the newest code, 0 when none
int GetErrorCount();
bool HasError();
bool ContainsError(int code);
int GetNewestError();  // 0 when none

// Replaces `codes` with the held codes, oldest first unless newestFirst.
void CopyErrors(std::deque<int>& codes, bool newestFirst = false);
// Replaces the ring with `codes`, the last one becoming the newest.
void RestoreErrors(const std::deque<int>& codes);

// The first code of [first, last) that the ring holds, 0 when none.
int FindAnyError(const int* first, const int* last);

// Keeps the calling thread's ring as it is across a scope: whatever the scope
// records, clears or pops is undone when it ends, even by an exception, so
// clean-up work cannot hide why something failed. Made and destroyed on the
// same thread; allocates nothing.
class ScopedKeepErrors {
 public:
  ScopedKeepErrors();
  ~ScopedKeepErrors();
  ScopedKeepErrors(const ScopedKeepErrors&) = delete;
  ScopedKeepErrors& operator=(const ScopedKeepErrors&) = delete;

 private:
  ErrorRing saved_;  // the ring as the scope found it
};

// Visitor that only counts.
class eachprintfunc : public ErrorRing::EachFuncBase {
 public:
  bool Visit(int* code, void* context) override;
};

// Visitor that appends each code to the std::deque<int> given as context.
class eachcopyfunc : public ErrorRing::EachFuncBase {
 public:
  bool Visit(int* code, void* context) override;
};

}  // namespace Dorn::Error
