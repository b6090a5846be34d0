#include <windows.h>

#include <atomic>

#include "platform/ui/cancel_signals.h"

namespace Platform::Ui {
namespace {

std::atomic<HANDLE> g_event{nullptr};
// What the handler saw since the last Take: a stop outranks a Cancel.
std::atomic<int> g_request{0};

// Runs on a thread of its own. After closing the console, log-off and
// shut-down the system ends the process soon after this returns, whatever the
// loop does meanwhile: the stop must be noted at once.
BOOL WINAPI OnControl(DWORD type) {
  HANDLE event = g_event.load();
  if (event == nullptr) return FALSE;
  const bool cancel = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
  const int request =
      static_cast<int>(cancel ? CancelSignals::Request::kCancel : CancelSignals::Request::kStop);
  int seen = g_request.load();
  while (seen < request && !g_request.compare_exchange_weak(seen, request)) {
  }
  SetEvent(event);
  return TRUE;
}

}  // namespace

CancelSignals::CancelSignals() {
  event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event_ == nullptr) return;
  g_request.store(0);
  g_event.store(static_cast<HANDLE>(event_));
  SetConsoleCtrlHandler(OnControl, TRUE);
}

CancelSignals::~CancelSignals() {
  if (event_ == nullptr) return;
  SetConsoleCtrlHandler(OnControl, FALSE);
  g_event.store(nullptr);
  CloseHandle(static_cast<HANDLE>(event_));
}

void CancelSignals::Wait(int milliseconds) {
  if (event_ == nullptr) {
    Sleep(milliseconds < 0 ? 100 : static_cast<DWORD>(milliseconds));  // look again now and then
    return;
  }
  WaitForSingleObject(static_cast<HANDLE>(event_),
                      milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
}

CancelSignals::Request CancelSignals::Take() {
  if (event_ == nullptr) return Request::kNone;
  ResetEvent(static_cast<HANDLE>(event_));
  return static_cast<Request>(g_request.exchange(0));
}

}  // namespace Platform::Ui
