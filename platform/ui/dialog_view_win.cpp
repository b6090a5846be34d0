#include "platform/ui/dialog_view_win.h"

#include <windows.h>
// windows.h first: the common controls header needs its types.
#include <commctrl.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/ui/dialog_resources_win.h"
#include "platform/ui/preset_answer.h"
#include "platform/wide_text_win.h"

namespace Platform::Ui {
namespace {

std::wstring Wide(const Dorn::Misc::Utf8String& text) { return ToWide(text.ToStdString()); }

constexpr UINT_PTR kTimerId = 333;
constexpr wchar_t kTemplateFace[] = L"MS UI Gothic";
// Where the template's face is missing (Wine, a system without Japanese fonts),
// the face the system's own dialogs use, at the same size.
constexpr wchar_t kFallbackFace[] = L"MS Shell Dlg 2";
// The widest text a percentage label ever shows ("% 3.1f %%" of 100).
constexpr wchar_t kWidestPercent[] = L" 100.0 %";
// Below this character height (pixels) a label would no longer be legible.
constexpr LONG kSmallestHeight = 6;

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceInstalled(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

SIZE TextExtent(HWND window, HFONT font, const wchar_t* text) {
  SIZE size{};
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size;
}

class Win32DialogView : public DialogView {
 public:
  ~Win32DialogView() override {
    if (window_ != nullptr) DestroyWindow(window_);
    for (HFONT font : {dialogFont_, percentFont_}) {
      if (font != nullptr) DeleteObject(font);
    }
  }

  bool Create(DialogEvents& events) override {
    events_ = &events;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    window_ =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(HALCYON_IDD_MAIN), nullptr,
                           &Win32DialogView::Procedure, reinterpret_cast<LPARAM>(this));
    return window_ != nullptr;
  }

  void Show() override {
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
  }

  int RunLoop() override {
    MSG message;
    while (!ended_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
      // Keyboard navigation: Escape presses Cancel, Tab moves the focus.
      if (window_ != nullptr && IsDialogMessageW(window_, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return endCode_;
  }

  void EndLoop(int code) override {
    endCode_ = code;
    ended_ = true;
    if (window_ != nullptr) DestroyWindow(window_);
    PostQuitMessage(code);
  }

  void SetTitle(const Dorn::Misc::Utf8String& text) override {
    SetWindowTextW(window_, Wide(text).c_str());
  }
  void SetCancelText(const Dorn::Misc::Utf8String& text) override {
    SetDlgItemTextW(window_, IDCANCEL, Wide(text).c_str());
  }
  void SetMessage(const Dorn::Misc::Utf8String& text) override {
    SetDlgItemTextW(window_, HALCYON_IDC_MESSAGE, Wide(text).c_str());
  }
  void SetBarRange(Bar bar, int low, int high) override {
    SendDlgItemMessageW(window_, BarId(bar), PBM_SETRANGE32, static_cast<WPARAM>(low),
                        static_cast<LPARAM>(high));
  }
  void SetBarPosition(Bar bar, int position) override {
    SendDlgItemMessageW(window_, BarId(bar), PBM_SETPOS, static_cast<WPARAM>(position), 0);
  }
  void SetPercentText(Bar bar, const Dorn::Misc::Utf8String& text) override {
    SetDlgItemTextW(window_,
                    bar == Bar::Check ? HALCYON_IDC_CHECK_PERCENT : HALCYON_IDC_APPLY_PERCENT,
                    Wide(text).c_str());
  }

  void StartTimer(unsigned periodMs) override { SetTimer(window_, kTimerId, periodMs, nullptr); }
  void StopTimer() override {
    if (window_ != nullptr) KillTimer(window_, kTimerId);
  }

  bool AskYesNo(const Dorn::Misc::Utf8String& text,
                const Dorn::Misc::Utf8String& caption) override {
    if (std::optional<bool> preset = PresetAnswer()) return *preset;
    return MessageBoxW(window_, Wide(text).c_str(), Wide(caption).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  }
  void ShowError(const Dorn::Misc::Utf8String& text,
                 const Dorn::Misc::Utf8String& caption) override {
    // Without owner: the report may follow the window's destruction.
    MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), MB_OK | MB_ICONERROR);
  }

 private:
  static int BarId(Bar bar) {
    return bar == Bar::Check ? HALCYON_IDC_CHECK_BAR : HALCYON_IDC_APPLY_BAR;
  }

  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      auto* view = reinterpret_cast<Win32DialogView*>(lParam);
      view->window_ = window;
      view->InitWindow();
      view->events_->OnInitDialog();
      return TRUE;
    }
    auto* view = reinterpret_cast<Win32DialogView*>(GetWindowLongPtrW(window, DWLP_USER));
    if (view == nullptr) return FALSE;
    switch (message) {
      case WM_TIMER:
        if (wParam != kTimerId) return FALSE;
        view->events_->OnTimer();
        return TRUE;
      case WM_COMMAND:
        // IDCANCEL: the button, Escape and the close box; IDOK (Enter) does nothing.
        if (LOWORD(wParam) == IDCANCEL) view->events_->OnCancel();
        return TRUE;
      case WM_DESTROY:
        view->events_->OnDestroy();
        view->window_ = nullptr;
        SetWindowLongPtrW(window, DWLP_USER, 0);
        return TRUE;
      default:
        return FALSE;
    }
  }

  void InitWindow() {
    ChooseFonts();
    CenterOnWorkArea();
    SetIcons();
  }

  // The template asks for MS UI Gothic; where the system lacks it, the font
  // mapper would pick any face of the character set, so take the system
  // dialog face at the template's size instead.
  void ChooseFonts() {
    HFONT templateFont = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    LOGFONTW face{};
    if (templateFont == nullptr || GetObjectW(templateFont, sizeof(face), &face) == 0) return;
    HFONT labelBase = templateFont;
    if (!FaceInstalled(kTemplateFace)) {
      face.lfCharSet = DEFAULT_CHARSET;
      lstrcpynW(face.lfFaceName, kFallbackFace, LF_FACESIZE);
      dialogFont_ = CreateFontIndirectW(&face);
      if (dialogFont_ != nullptr) {
        for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
          SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(dialogFont_), FALSE);
        }
        labelBase = dialogFont_;
      }
    }
    FitPercentLabels(labelBase);
  }

  // The labels keep the template's 22 units, which at 9 points hold less
  // than " 100.0 %": a right-aligned static cuts such text on the left
  // ("00.0 %"). Measure the widest text and, where it does not fit, use the
  // same face just small enough that it does.
  void FitPercentLabels(HFONT base) {
    HWND label = GetDlgItem(window_, HALCYON_IDC_CHECK_PERCENT);
    RECT client{};
    LOGFONTW face{};
    if (!GetClientRect(label, &client) || GetObjectW(base, sizeof(face), &face) == 0) return;
    HFONT font = base;
    for (LONG height = std::labs(face.lfHeight);
         TextExtent(label, font, kWidestPercent).cx > client.right && height > kSmallestHeight;) {
      face.lfHeight = -(--height);
      face.lfWidth = 0;
      HFONT smaller = CreateFontIndirectW(&face);
      if (smaller == nullptr) break;
      if (percentFont_ != nullptr) DeleteObject(percentFont_);
      percentFont_ = font = smaller;
    }
    if (percentFont_ == nullptr) return;
    for (int id : {HALCYON_IDC_CHECK_PERCENT, HALCYON_IDC_APPLY_PERCENT}) {
      SendDlgItemMessageW(window_, id, WM_SETFONT, reinterpret_cast<WPARAM>(percentFont_), TRUE);
    }
  }

  // No owner: centred on the work area of the primary screen.
  void CenterOnWorkArea() {
    RECT work{}, frame{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window_, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Icon 128 at the system's large and small icon sizes.
  void SetIcons() {
    HINSTANCE module = GetModuleHandleW(nullptr);
    const std::array<std::array<int, 3>, 2> kinds = {{
        {ICON_BIG, SM_CXICON, SM_CYICON},
        {ICON_SMALL, SM_CXSMICON, SM_CYSMICON},
    }};
    for (const auto& [kind, cx, cy] : kinds) {
      // Shared icons from the module's resources need no destruction.
      HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(HALCYON_IDI_APP), IMAGE_ICON,
                               GetSystemMetrics(cx), GetSystemMetrics(cy), LR_SHARED);
      if (icon != nullptr) {
        SendMessageW(window_, WM_SETICON, static_cast<WPARAM>(kind),
                     reinterpret_cast<LPARAM>(icon));
      }
    }
  }

  DialogEvents* events_ = nullptr;
  HWND window_ = nullptr;        // null before Create and after destruction
  HFONT dialogFont_ = nullptr;   // the fallback face, when the template's is missing
  HFONT percentFont_ = nullptr;  // a smaller face for the labels, when needed
  bool ended_ = false;
  int endCode_ = 0;
};

}  // namespace

std::unique_ptr<DialogView> MakeWin32DialogView() { return std::make_unique<Win32DialogView>(); }

}  // namespace Platform::Ui
