#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog_view.h"

namespace Platform::Ui {

// What the console shows of the dialog: the message line, the two bars with
// their percentage labels and, when set, a line of the keys that work, as
// text lines. A fresh frame shows an empty message and bars at " 0.0 %".
class ConsoleFrame {
 public:
  static constexpr int kBarCells = 40;

  void SetMessage(const std::string& text) { message_ = text; }
  void SetRange(DialogView::Bar bar, int low, int high);
  void SetPosition(DialogView::Bar bar, int position) { Get(bar).position = position; }
  void SetPercent(DialogView::Bar bar, const std::string& text) { Get(bar).percent = text; }
  void SetKeys(const std::string& text) { keys_ = text; }

  // Message, check bar, apply bar and the keys line unless it is empty; each
  // cut to `columns` characters.
  std::vector<std::string> Lines(int columns) const;

 private:
  struct BarState {
    int low = 0;
    int high = 100;
    int position = 0;
    std::string percent = " 0.0 %";
  };

  BarState& Get(DialogView::Bar bar) { return bar == DialogView::Bar::Check ? check_ : apply_; }
  static std::string BarLine(const BarState& bar);

  std::string message_;
  std::string keys_;
  BarState check_;
  BarState apply_;
};

// The first `columns` characters of a UTF-8 text.
std::string CutToColumns(const std::string& text, int columns);

}  // namespace Platform::Ui
