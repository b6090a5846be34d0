#include <process.h>
#include <windows.h>

#include "platform/thread_port.h"
#include "platform/thread_start.h"
#include "platform/wide_text_win.h"

// Present in kernel32 since Windows 10 1607 and in mingw's import library, but
// not declared by its headers.
extern "C" HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);
extern "C" HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description);

namespace Platform {
namespace {

unsigned __stdcall Trampoline(void* block) {
  ThreadStart::Run(block);
  return 0;
}

}  // namespace

bool CreateThread(ThreadHandle& handle, uint32_t& id, uint32_t stackSize, ThreadEntry entry,
                  void* arg) {
  ThreadStart::Block* start = ThreadStart::New(entry, arg);
  const uint32_t newId = start->id;
  // The runtime's own thread start, so the C runtime is set up for the thread.
  const uintptr_t thread = _beginthreadex(nullptr, stackSize, Trampoline, start, 0, nullptr);
  if (thread == 0) {
    delete start;
    return false;
  }
  handle.thread = reinterpret_cast<void*>(thread);
  handle.open = true;
  id = newId;
  return true;
}

bool JoinThread(ThreadHandle& handle) {
  if (!handle.open || WaitForSingleObject(handle.thread, INFINITE) != WAIT_OBJECT_0) return false;
  if (!CloseHandle(handle.thread)) return false;
  handle = ThreadHandle{};
  return true;
}

void SetCurrentThreadName(const char* name) {
  SetThreadDescription(GetCurrentThread(), ToWide(name).c_str());
}

std::string CurrentThreadName() {
  PWSTR description = nullptr;
  if (FAILED(GetThreadDescription(GetCurrentThread(), &description))) return {};
  std::string name = FromWide(description);
  LocalFree(description);
  return name;
}

bool YieldThread() { return SwitchToThread() != FALSE; }

void AllowAllProcessors() {
  // The system keeps only the processors of the process mask.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    SetThreadAffinityMask(GetCurrentThread(), process);
  }
}

bool PinCurrentThread(unsigned processor) {
  const unsigned n = processor % 32;
  SetThreadIdealProcessor(GetCurrentThread(), n);
  return SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << n) != 0;
}

}  // namespace Platform
