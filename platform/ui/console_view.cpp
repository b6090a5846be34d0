#include "platform/ui/console_view.h"

#include <algorithm>
#include <cctype>

#include "foundation/error/error_codes.h"
#include "platform/clock.h"
#include "platform/ui/console_port.h"
#include "platform/ui/preset_answer.h"

namespace Platform::Ui {
namespace {

constexpr int kUnlimitedColumns = 1 << 20;

// Message-box texts use CR LF; a terminal wants plain line feeds.
std::string WithUnixLineEnds(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// A report's "Error N" lines get the code's meaning after them; a terminal
// has room for it, unlike the message box.
std::string WithMeanings(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::string digits = line.rfind("Error ", 0) == 0 ? line.substr(6) : "";
    const bool code = !digits.empty() && digits.size() < 10 &&
                      std::all_of(digits.begin(), digits.end(),
                                  [](unsigned char c) { return std::isdigit(c) != 0; });
    out += code ? Dorn::Error::DescribeErrorCode(std::stoi(digits)) : line;
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

bool IsYes(std::string answer) {
  answer.erase(std::remove_if(answer.begin(), answer.end(),
                              [](unsigned char c) { return std::isspace(c) != 0; }),
               answer.end());
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The English, German and French words for yes.
  for (const char* yes : {"y", "yes", "j", "ja", "o", "oui"}) {
    if (answer == yes) return true;
  }
  return false;
}

}  // namespace

ConsoleView::ConsoleView(int output, int input)
    : output_(output), input_(input), terminal_(PrepareTerminal(output)) {}

bool ConsoleView::Create(DialogEvents& events) {
  events_ = &events;
  events.OnInitDialog();
  return true;
}

void ConsoleView::Show() {
  if (ended_ || visible_) return;
  visible_ = true;
  PrintBlock(title_);
  frame_.SetKeys(KeysLine());
  Draw();
}

int ConsoleView::RunLoop() {
  while (!ended_) {
    Draw();
    signals_.Wait(WaitMilliseconds());
    const CancelSignals::Request request = signals_.Take();
    if (request == CancelSignals::Request::kStop) {
      events_->OnStopRequest();
    } else if (request == CancelSignals::Request::kCancel) {
      events_->OnCancel();
    } else if (timerRunning_ && static_cast<int32_t>(TickCount() - nextTick_) >= 0) {
      nextTick_ = TickCount() + periodMs_;
      events_->OnTimer();
    }
  }
  return code_;
}

void ConsoleView::EndLoop(int code) {
  if (ended_) return;
  ended_ = true;
  code_ = code;
  timerRunning_ = false;
  frame_.SetKeys("");  // no key does anything any more
  Draw();
  if (events_ != nullptr) events_->OnDestroy();
}

void ConsoleView::SetTitle(const Dorn::Misc::Utf8String& text) { title_ = text.ToStdString(); }

void ConsoleView::SetCancelText(const Dorn::Misc::Utf8String& text) {
  cancelText_ = text.ToStdString();
}

void ConsoleView::SetMessage(const Dorn::Misc::Utf8String& text) {
  frame_.SetMessage(text.ToStdString());
}

void ConsoleView::SetCancelAvailable(bool available) {
  cancelAvailable_ = available;
  frame_.SetKeys(KeysLine());
}

// Ctrl-C is only offered while it does something; a stop always works.
std::string ConsoleView::KeysLine() const {
  const std::string stop = "Ctrl-\\: stop the update";
  return cancelAvailable_ ? "Ctrl-C: " + cancelText_ + "   " + stop : stop;
}

void ConsoleView::SetBarRange(Bar bar, int low, int high) { frame_.SetRange(bar, low, high); }

void ConsoleView::SetBarPosition(Bar bar, int position) { frame_.SetPosition(bar, position); }

void ConsoleView::SetPercentText(Bar bar, const Dorn::Misc::Utf8String& text) {
  frame_.SetPercent(bar, text.ToStdString());
}

void ConsoleView::StartTimer(unsigned periodMs) {
  timerRunning_ = true;
  periodMs_ = periodMs;
  nextTick_ = TickCount() + periodMs;
}

void ConsoleView::StopTimer() { timerRunning_ = false; }

bool ConsoleView::AskYesNo(const Dorn::Misc::Utf8String& text,
                           const Dorn::Misc::Utf8String& caption) {
  const std::string question =
      caption.ToStdString() + ": " + WithUnixLineEnds(text.ToStdString()) + " [y/N] ";
  bool yes;
  if (const std::optional<bool> preset = PresetAnswer()) {
    yes = *preset;
    PrintBlock(question + (yes ? "yes" : "no"));
  } else {
    Draw();
    Write(question);
    yes = IsYes(ReadAnswerLine());
    shown_.clear();
  }
  // Ctrl-C pressed while the question was open does not press Cancel again;
  // a stop asked meanwhile answers Yes.
  if (signals_.Take() == CancelSignals::Request::kStop || stopDuringQuestion_) yes = true;
  stopDuringQuestion_ = false;
  return yes;
}

void ConsoleView::ShowError(const Dorn::Misc::Utf8String& text,
                            const Dorn::Misc::Utf8String& caption) {
  PrintBlock(caption.ToStdString() + "\n" + WithMeanings(WithUnixLineEnds(text.ToStdString())));
}

void ConsoleView::Draw() {
  if (!visible_) return;
  int columns = kUnlimitedColumns;
  const int width = terminal_ ? TerminalColumns(output_) : 0;
  if (width > 1) columns = width - 1;  // never reach the last column, so lines do not wrap
  std::vector<std::string> lines = frame_.Lines(columns);
  // In a log the two bars share one line, so that each line says which bar is which.
  if (!terminal_) {
    std::vector<std::string> joined = {lines[0], lines[1] + "  " + lines[2]};
    joined.insert(joined.end(), lines.begin() + 3, lines.end());
    lines = joined;
  }
  if (lines == shown_) return;
  std::string text;
  if (terminal_ && !shown_.empty()) text = "\x1b[" + std::to_string(shown_.size()) + "F";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (terminal_) {
      text += "\x1b[2K" + lines[i] + "\n";
    } else if (i >= shown_.size() || lines[i] != shown_[i]) {
      text += lines[i] + "\n";
    }
  }
  // A frame that lost its keys line leaves nothing of it below.
  if (terminal_) text += "\x1b[J";
  Write(text);
  shown_ = lines;
}

void ConsoleView::PrintBlock(const std::string& text) {
  Write(text.empty() || text.back() != '\n' ? text + "\n" : text);
  if (terminal_) shown_.clear();
}

void ConsoleView::Write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const long n = WriteSome(output_, text.data() + done, text.size() - done);
    if (n <= 0) return;  // nowhere to draw: the dialog goes on without a screen
    done += static_cast<size_t>(n);
  }
}

std::string ConsoleView::ReadAnswerLine() {
  std::string line;
  char c;
  for (;;) {
    const long n = ReadSome(input_, &c, 1);
    if (n == kReadInterrupted) {
      if (signals_.Take() != CancelSignals::Request::kStop) continue;
      stopDuringQuestion_ = true;
      Write("\n");
      return line;
    }
    if (n <= 0) {
      Write("\n");  // end of input answers with the default
      return line;
    }
    if (c == '\n') return line;
    line += c;
  }
}

int ConsoleView::WaitMilliseconds() const {
  if (!timerRunning_) return -1;
  return std::max(0, static_cast<int32_t>(nextTick_ - TickCount()));
}

}  // namespace Platform::Ui
