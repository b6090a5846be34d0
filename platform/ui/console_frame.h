#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog_view.h"

namespace Platform::Ui {

// What the console shows of the dialog: the message line and the two bars
// with their percentage labels, as text lines. Labels start with the
// window's own template text until the dialog replaces them.
class ConsoleFrame {
 public:
  static constexpr int kBarCells = 40;

  void SetMessage(const std::string& text) { message_ = text; }
  void SetRange(DialogView::Bar bar, int low, int high);
  void SetPosition(DialogView::Bar bar, int position) { Get(bar).position = position; }
  void SetPercent(DialogView::Bar bar, const std::string& text) { Get(bar).percent = text; }

  // Message, check bar, apply bar; each cut to `columns` characters.
  std::vector<std::string> Lines(int columns) const;

 private:
  struct BarState {
    int low = 0;
    int high = 100;
    int position = 0;
    std::string percent = "100.0 %";
  };

  BarState& Get(DialogView::Bar bar) { return bar == DialogView::Bar::Check ? check_ : apply_; }
  static std::string BarLine(const BarState& bar);

  std::string message_ = "ProgressMessage";
  BarState check_;
  BarState apply_;
};

// The first `columns` characters of a UTF-8 text.
std::string CutToColumns(const std::string& text, int columns);

}  // namespace Platform::Ui
