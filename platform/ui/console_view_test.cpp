/*
 * Runs ConsoleView against real descriptors and signals. Output goes to a file in a temporary
 * directory, answers come from another file or a pipe, and scripted dialog events decide when the
 * loop ends. Because a file is not a terminal, the view prints the log layout, which Output reads
 * back byte for byte.
 */
#include "platform/ui/console_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "foundation/error/error_codes.h"
#include "platform/scoped_environment.h"
#include "platform/temporary_directory.h"

namespace Platform::Ui {
namespace {

using Dorn::Misc::Utf8String;

// Dialog events whose reactions each test scripts; counts what arrived.
struct ScriptedEvents : DialogEvents {
  void OnInitDialog() override {
    ++inits;
    if (onInit) onInit();
  }
  void OnTimer() override {
    ++ticks;
    if (onTimer) onTimer();
  }
  void OnCancel() override {
    ++cancels;
    if (onCancel) onCancel();
  }
  void OnDestroy() override { ++destroys; }
  void OnStopRequest() override {
    ++stops;
    if (onStop) onStop();
  }

  // Each hook is optional: when a hook is empty, only the count changes.
  std::function<void()> onInit, onTimer, onCancel, onStop;
  int inits = 0, ticks = 0, cancels = 0, destroys = 0, stops = 0;
};

// A view drawing into a file and reading answers from another.
class ConsoleViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    output_ = open(folder_.Join("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(output_, 0);
    GiveInput("");
  }
  void TearDown() override {
    close(output_);
    close(input_);
  }

  // The old descriptor is closed and the file rewritten, so reading starts at the beginning of the
  // new text.
  void GiveInput(const std::string& text) {
    if (input_ >= 0) close(input_);
    std::ofstream(folder_.Join("in")) << text;
    input_ = open(folder_.Join("in").c_str(), O_RDONLY);
  }

  std::string Output() const {
    std::ifstream in(folder_.Join("out"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // How far the view has read its input; 0 shows that nothing was read.
  off_t InputPosition() const { return lseek(input_, 0, SEEK_CUR); }

  TemporaryDirectory folder_;
  // Clears HALCYON_ANSWER for each test, so questions read the input unless a test sets the
  // variable itself.
  ScopedEnvironment noPreset_{"HALCYON_ANSWER", std::nullopt};
  int output_ = -1;
  int input_ = -1;
  ScriptedEvents events_;
};

TEST_F(ConsoleViewTest, TicksUntilEndLoopThenReturnsItsCode) {
  ConsoleView view(output_, input_);
  events_.onInit = [&] { view.StartTimer(10); };
  events_.onTimer = [&] {
    if (events_.ticks == 3) {
      view.EndLoop(7);
      // The loop has already ended, so the second EndLoop is ignored: RunLoop returns 7 and
      // OnDestroy runs once.
      view.EndLoop(8);  // the window is gone already
    }
  };
  ASSERT_TRUE(view.Create(events_));
  view.Show();
  EXPECT_EQ(7, view.RunLoop());
  EXPECT_EQ(1, events_.inits);
  EXPECT_EQ(3, events_.ticks);
  EXPECT_EQ(1, events_.destroys);
  EXPECT_EQ(0, events_.cancels);
}

TEST_F(ConsoleViewTest, EndDuringInitialisationLeavesTheLoopAtOnce) {
  ConsoleView view(output_, input_);
  events_.onInit = [&] {
    view.StartTimer(10);
    // Ending during initialisation sets the end before Show, so Show draws nothing, the loop body
    // never runs and no tick arrives.
    view.EndLoop(100);
  };
  ASSERT_TRUE(view.Create(events_));
  view.Show();
  EXPECT_EQ(100, view.RunLoop());
  EXPECT_EQ(0, events_.ticks);
  EXPECT_EQ(1, events_.destroys);
  EXPECT_EQ("", Output());  // never shown
}

// Ctrl-C presses Cancel, which asks; a process manager's SIGTERM and a
// SIGQUIT (Ctrl-\ on a terminal) ask for a stop.
TEST_F(ConsoleViewTest, InterruptPressesCancelTerminateAndQuitStop) {
  struct Case {
    int signal;
    int cancels, stops;
  };
  // A fresh view for each case, so the previous view has restored the old signal handlers before
  // the next one installs its own.
  for (const Case& c : {Case{SIGINT, 1, 0}, Case{SIGTERM, 0, 1}, Case{SIGQUIT, 0, 1}}) {
    ScriptedEvents events;
    ConsoleView view(output_, input_);
    events.onInit = [&] { view.StartTimer(10); };
    events.onTimer = [&] {
      // raise runs the handler at once, and it writes a byte into the pipe. The Take that follows
      // this tick finds the byte, so no third tick arrives.
      if (events.ticks == 2) raise(c.signal);
    };
    events.onCancel = [&] { view.EndLoop(2); };
    events.onStop = [&] { view.EndLoop(2); };
    ASSERT_TRUE(view.Create(events));
    EXPECT_EQ(2, view.RunLoop()) << c.signal;
    EXPECT_EQ(c.cancels, events.cancels) << c.signal;
    EXPECT_EQ(c.stops, events.stops) << c.signal;
    EXPECT_EQ(2, events.ticks) << c.signal;
  }
}

// A stop while the question waits for an answer answers it Yes.
TEST_F(ConsoleViewTest, StopDuringTheQuestionAnswersYes) {
  int pipeEnds[2];
  // Nothing is written to the write end, so the read blocks until a signal interrupts it.
  ASSERT_EQ(0, pipe(pipeEnds));  // an input that never answers
  ConsoleView view(output_, pipeEnds[0]);
  struct sigaction previous = {};
  struct sigaction onAlarm = {};
  // No handler uses SA_RESTART, so the blocked read fails with EINTR. ReadAnswerLine then takes
  // the stop byte that SIGTERM wrote and the question is answered Yes.
  onAlarm.sa_handler = [](int) { raise(SIGTERM); };
  sigaction(SIGALRM, &onAlarm, &previous);
  alarm(1);
  EXPECT_TRUE(view.AskYesNo("Would you like to cancel the update?", "Updater"));
  sigaction(SIGALRM, &previous, nullptr);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST_F(ConsoleViewTest, WithoutTerminalPrintsEachChangedLineOnce) {
  ConsoleView view(output_, input_);
  const std::function<void()> steps[] = {
      [&] {},  // nothing changed
      [&] { view.SetMessage("Checking update file v2..."); },
      [&] {
        view.SetBarPosition(DialogView::Bar::Check, 456);
        view.SetPercentText(DialogView::Bar::Check, " 45.7 %");
      },
      [&] { view.SetBarPosition(DialogView::Bar::Check, 456); },  // same again
      [&] {
        view.SetMessage("");
        view.SetPercentText(DialogView::Bar::Apply, "  0.0 %");
      },
      [&] { view.SetCancelAvailable(true); },
      [&] { view.EndLoop(1); },
  };
  events_.onInit = [&] {
    view.SetTitle("VERDANT CROWN Updater");
    view.SetCancelText("Cancel");
    view.SetBarRange(DialogView::Bar::Check, 0, 1000);
    view.SetBarRange(DialogView::Bar::Apply, 0, 1000);
    view.StartTimer(5);
  };
  events_.onTimer = [&] { steps[events_.ticks - 1](); };
  ASSERT_TRUE(view.Create(events_));
  view.Show();
  EXPECT_EQ(1, view.RunLoop());
  // Only changed lines are printed: the message alone, or the joined bar line, in which 456 of
  // 0..1000 fills 18 cells. The last step removes the keys line, but the remaining lines are
  // unchanged, so nothing more is printed.
  const std::string empty = "[" + std::string(ConsoleFrame::kBarCells, '.') + "] ";
  const std::string checked =
      "[" + std::string(18, '#') + std::string(ConsoleFrame::kBarCells - 18, '.') + "] ";
  // Until Cancel does something, only the stop key is offered; at the end no key.
  EXPECT_EQ("VERDANT CROWN Updater\n\n" + empty + " 0.0 %  " + empty + " 0.0 %\n" +
                "Ctrl-\\: stop the update\n" + "Checking update file v2...\n" + checked +
                " 45.7 %  " + empty + " 0.0 %\n" + "\n" + checked + " 45.7 %  " + empty +
                "  0.0 %\n" + "Ctrl-C: Cancel   Ctrl-\\: stop the update\n",
            Output());
}

TEST_F(ConsoleViewTest, QuestionsAreReadFromTheInputWithNoAsDefault) {
  struct Case {
    std::string input;
    bool yes;
  };
  // Whitespace is removed and the answer lowercased before it is matched; an empty line or the end
  // of input gives the default No.
  const Case cases[] = {
      {"y\n", true},  {"yes\n", true}, {"Ja\n", true}, {"oui\n", true},    {" Y \n", true},
      {"n\n", false}, {"\n", false},   {"", false},    {"maybe\n", false},
  };
  for (const Case& c : cases) {
    GiveInput(c.input);
    ConsoleView view(output_, input_);
    EXPECT_EQ(c.yes, view.AskYesNo("Would you like to cancel the update?", "Updater")) << c.input;
  }
  EXPECT_NE(std::string::npos,
            Output().find("Updater: Would you like to cancel the update? [y/N] "));
}

TEST_F(ConsoleViewTest, PresetAnswerWinsWithoutReadingTheInput) {
  struct Case {
    const char* preset;
    bool yes;
  };
  for (const Case& c : {Case{"yes", true}, Case{"no", false}}) {
    ScopedEnvironment preset("HALCYON_ANSWER", c.preset);
    // The input holds the opposite answer, so a result that matches the preset shows the input was
    // ignored.
    GiveInput(c.yes ? "n\n" : "y\n");
    ConsoleView view(output_, input_);
    EXPECT_EQ(c.yes, view.AskYesNo("Cancel?", "Updater"));
    EXPECT_EQ(0, InputPosition());
    EXPECT_NE(std::string::npos,
              Output().find(std::string("Updater: Cancel? [y/N] ") + c.preset + "\n"));
  }
}

TEST_F(ConsoleViewTest, ErrorReportIsPrintedWithPlainLineEnds) {
  ConsoleView view(output_, input_);
  // CR LF pairs become line feeds, and each line that is "Error " followed by digits is replaced
  // by the code's description.
  view.ShowError("An update error has occurred.\r\n\r\nError 40204\r\nError 40202\r\n",
                 "VERDANT CROWN Updater");
  // Each code gets its meaning; the rest of the text stays as it is.
  EXPECT_EQ("VERDANT CROWN Updater\nAn update error has occurred.\n\nError 40204: " +
                std::string(Dorn::Error::FindErrorCode(40204)->meaning) +
                "\nError 40202: " + Dorn::Error::FindErrorCode(40202)->meaning + "\n",
            Output());
}

}  // namespace
}  // namespace Platform::Ui
