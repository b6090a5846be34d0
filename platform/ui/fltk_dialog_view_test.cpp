/*
 * Tests FltkDialogView against a test X server: SetUp creates the view (skipping the test when
 * Xvfb is missing), and each test drives it through its setters, timer, cancel paths or message
 * boxes and then checks the FLTK widgets and event counts it leaves behind. Events counts each
 * DialogEvents callback and can run a reaction inside OnTimer or OnCancel, so a test can end the
 * loop or stop the timer from within a handler. Later puts an action on FLTK's timeout list so
 * that it runs only once RunLoop, AskYesNo or ShowError is already waiting for events. Control
 * finds a widget by its template id through its position among the window's children.
 */
#include "platform/ui/fltk_dialog_view.h"

// gtest before FLTK: the X11 headers behind FLTK define None.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <functional>
#include <string>

#include "platform/scoped_environment.h"
#include "platform/ui/fltk_dialog_style.h"
#include "platform/ui/fltk_dialog_template.h"
#include "platform/ui/fltk_display_test_support.h"

namespace Platform::Ui {
namespace {

using Dorn::Misc::Utf8String;

// Records what the view reports; each handler can be given a reaction.
struct Events : DialogEvents {
  int inits = 0, ticks = 0, cancels = 0, destroys = 0;
  std::function<void()> onTick, onCancel;

  void OnInitDialog() override { ++inits; }
  void OnTimer() override {
    ++ticks;
    if (onTick) onTick();
  }
  void OnCancel() override {
    ++cancels;
    if (onCancel) onCancel();
  }
  void OnDestroy() override { ++destroys; }
};

// Runs `action` from the event loop once it is running, after `delay` seconds.
void Later(double delay, std::function<void()> action) {
  // The function goes to the heap because an FLTK timeout carries only a void pointer; the
  // callback runs it once and then deletes it.
  auto* held = new std::function<void()>(std::move(action));
  Fl::add_timeout(
      delay,
      [](void* p) {
        auto* f = static_cast<std::function<void()>*>(p);
        (*f)();
        delete f;
      },
      held);
}

class FltkDialogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Testing::TestXServer().Running()) GTEST_SKIP() << "Xvfb is not installed";
    view = std::make_unique<FltkDialogView>();
    // Create is expected to call OnInitDialog exactly once before returning, which the layout test
    // checks through inits.
    ASSERT_TRUE(view->Create(events));
    window = view->Window();
    ASSERT_NE(window, nullptr);
  }

  // Finds the index of `id` in the template and returns the window's child at that index, which
  // matches only while the children keep template order; an id not in the template gives nullptr.
  Fl_Widget* Control(int id) const {
    const auto controls = MainDialogControls();
    for (size_t i = 0; i < controls.size(); ++i) {
      if (controls[i].id == id) return window->child(static_cast<int>(i));
    }
    return nullptr;
  }
  // The cast is unchecked, so this is only for the ids of the two bars.
  Fl_Progress* Bar(int id) const { return static_cast<Fl_Progress*>(Control(id)); }

  Events events;
  std::unique_ptr<FltkDialogView> view;
  Fl_Window* window = nullptr;
};

TEST_F(FltkDialogViewTest, LaysTheWindowOutFromTheTemplateInDialogUnits) {
  const DialogStyle& style = UseDialogStyle();
  // IPAGothic at 12 pixels: half-width Latin letters, full-height lines.
  EXPECT_GE(style.base.width, 5);
  EXPECT_LE(style.base.width, 8);
  EXPECT_GE(style.base.height, 12);
  EXPECT_LE(style.base.height, 16);

  // The template's size is in dialog units; MapDialogRect turns it into pixels with the font's
  // base units, and the window must match that exactly.
  const DialogRect size = MapDialogRect(MainDialogSize(), style.base);
  EXPECT_EQ(window->w(), size.width);
  EXPECT_EQ(window->h(), size.height);
  EXPECT_FALSE(window->shown()) << "hidden until Show";
  EXPECT_EQ(events.inits, 1);

  const auto controls = MainDialogControls();
  ASSERT_EQ(window->children(), static_cast<int>(controls.size()));
  for (size_t i = 0; i < controls.size(); ++i) {
    const DialogRect r = MapDialogRect(controls[i].rect, style.base);
    const Fl_Widget* w = window->child(static_cast<int>(i));
    EXPECT_STREQ(w->label(), controls[i].text) << controls[i].id;
    EXPECT_EQ(w->labelfont(), style.font);
    const bool percent = controls[i].id == kCheckPercentId || controls[i].id == kApplyPercentId;
    if (percent) continue;  // widened into the gap before it, and fitted (below)
    EXPECT_EQ((DialogRect{w->x(), w->y(), w->w(), w->h()}), r) << controls[i].id;
    EXPECT_EQ(w->labelsize(), 12);
  }
  // The message is left aligned while both percentage labels are right aligned, so their figures
  // end at the same edge.
  EXPECT_EQ(Control(kMessageId)->align() & FL_ALIGN_RIGHT, 0u);
  EXPECT_NE(Control(kCheckPercentId)->align() & FL_ALIGN_RIGHT, 0u);
  EXPECT_NE(Control(kApplyPercentId)->align() & FL_ALIGN_RIGHT, 0u);
}

TEST_F(FltkDialogViewTest, TextsGoToTheirControlsAsGiven) {
  view->SetTitle("VERDANT CROWN Updater LATEST");
  view->SetCancelText("キャンセル");
  view->SetMessage("Checking update file patch@1&2.dat...");
  // Leading spaces are part of the text and must reach the label unchanged.
  view->SetPercentText(DialogView::Bar::Check, "  45.7 %");
  view->SetPercentText(DialogView::Bar::Apply, "   0.0 %");
  EXPECT_STREQ(window->label(), "VERDANT CROWN Updater LATEST");
  EXPECT_STREQ(Control(kCancelButtonId)->label(), "キャンセル");
  EXPECT_STREQ(Control(kMessageId)->label(), "Checking update file patch@1&2.dat...");
  EXPECT_STREQ(Control(kCheckPercentId)->label(), "  45.7 %");
  EXPECT_STREQ(Control(kApplyPercentId)->label(), "   0.0 %");
  // '@' would otherwise start one of FLTK's symbols.
  EXPECT_EQ(Control(kMessageId)->labeltype(), UseDialogStyle().label);
}

// Every figure is drawn at one size, whole inside its label, and the label
// keeps clear of its bar: "100.0 %" is neither smaller nor touching the bar.
TEST_F(FltkDialogViewTest, PercentagesShareOneSizeAndFitWholeClearOfTheBar) {
  const DialogStyle& style = UseDialogStyle();
  // Each entry ties a bar's id to its percentage label's id and to the Bar value that selects
  // both.
  const struct {
    int barId, percentId;
    DialogView::Bar bar;
  } pairs[] = {{kCheckBarId, kCheckPercentId, DialogView::Bar::Check},
               {kApplyBarId, kApplyPercentId, DialogView::Bar::Apply}};
  const Fl_Fontsize size = Control(kCheckPercentId)->labelsize();
  for (const auto& pair : pairs) {
    Fl_Widget* label = Control(pair.percentId);
    Fl_Widget* bar = Control(pair.barId);
    // The label starts at least two pixels past the bar's right edge.
    EXPECT_GE(label->x(), bar->x() + bar->w() + 2);
    for (const char* text : {" 0.0 %", " 45.7 %", " 100.0 %"}) {
      view->SetPercentText(pair.bar, text);
      EXPECT_EQ(size, label->labelsize()) << text;
      fl_font(style.font, label->labelsize());
      // text + 1 skips the leading space; the figure must fit in the label's width less one pixel,
      // whatever its length.
      EXPECT_LE(fl_width(text + 1), label->w() - 1) << text;
    }
  }
  // The largest size that holds the widest figure.
  fl_font(style.font, size + 1);
  // Either the label already uses the style's full size, or one pixel more would make "100.0 %"
  // too wide: the chosen size is the largest that fits.
  EXPECT_TRUE(size == style.size || fl_width("100.0 %") > Control(kCheckPercentId)->w() - 1);
}

TEST_F(FltkDialogViewTest, BarPositionsStayInsideTheirRange) {
  const struct {
    DialogView::Bar bar;
    int low, high, position;
    float shown;
  } cases[] = {
      {DialogView::Bar::Check, 0, 1000, 456, 456},   {DialogView::Bar::Check, 0, 1000, 1000, 1000},
      {DialogView::Bar::Apply, 0, 1000, 1500, 1000}, {DialogView::Bar::Apply, 0, 1000, -5, 0},
      {DialogView::Bar::Apply, 10, 20, 15, 15},      {DialogView::Bar::Check, 10, 20, 0, 10},
  };
  // Positions outside the range are clamped: 1500 in 0..1000 shows 1000, -5 shows 0, and 0 in
  // 10..20 shows 10.
  for (const auto& c : cases) {
    view->SetBarRange(c.bar, c.low, c.high);
    view->SetBarPosition(c.bar, c.position);
    Fl_Progress* bar = Bar(c.bar == DialogView::Bar::Check ? kCheckBarId : kApplyBarId);
    EXPECT_EQ(bar->minimum(), c.low);
    EXPECT_EQ(bar->maximum(), c.high);
    EXPECT_EQ(bar->value(), c.shown) << c.position << " in " << c.low << ".." << c.high;
  }
  // The other bar keeps its own range and position.
  view->SetBarRange(DialogView::Bar::Check, 0, 1000);
  view->SetBarPosition(DialogView::Bar::Check, 300);
  view->SetBarRange(DialogView::Bar::Apply, 0, 100);
  view->SetBarPosition(DialogView::Bar::Apply, 70);
  EXPECT_EQ(Bar(kCheckBarId)->value(), 300);
  EXPECT_EQ(Bar(kApplyBarId)->value(), 70);
}

TEST_F(FltkDialogViewTest, TimerTicksUntilTheLoopEndsAndDestroyComesOnce) {
  // EndLoop is called from inside the third tick, so exactly three ticks happen and RunLoop
  // returns that call's code.
  events.onTick = [&] {
    if (events.ticks == 3) view->EndLoop(7);
  };
  view->Show();
  EXPECT_TRUE(window->shown());
  view->StartTimer(10);
  EXPECT_EQ(view->RunLoop(), 7);
  EXPECT_EQ(events.ticks, 3);
  EXPECT_EQ(events.destroys, 1);
  // Ending the loop hides the window and delivers OnDestroy once.
  EXPECT_FALSE(window->shown());

  Testing::Settle(0.1);  // no tick arrives after the end, and no second destroy
  // An EndLoop after the end is ignored: the code stays 7, and a second RunLoop returns it without
  // running again.
  view->EndLoop(9);
  EXPECT_EQ(events.ticks, 3);
  EXPECT_EQ(events.destroys, 1);
  EXPECT_EQ(view->RunLoop(), 7);
}

TEST_F(FltkDialogViewTest, StoppedTimerStopsTickingAndRestartTakesTheNewPeriod) {
  // The handler stops the timer on its first tick, so a 5 ms period gives one tick in 0.2 s.
  events.onTick = [&] { view->StopTimer(); };
  view->StartTimer(5);
  Testing::Settle(0.2);
  EXPECT_EQ(events.ticks, 1);

  events.onTick = nullptr;
  view->StartTimer(1000);
  // With the 20 ms period 0.3 s allows about fifteen ticks, so four is a loose lower bound; the
  // 1000 ms timer alone would give none.
  view->StartTimer(20);  // replaces the slow one
  Testing::Settle(0.3);
  EXPECT_GE(events.ticks, 4);
  view->StopTimer();
  const int ticks = events.ticks;
  Testing::Settle(0.1);
  EXPECT_EQ(events.ticks, ticks);
}

TEST_F(FltkDialogViewTest, CancelButtonEscapeCloseBoxAndSignalsAllCancel) {
  const struct {
    const char* name;
    std::function<void(Fl_Window*, Fl_Widget*)> press;
  } ways[] = {
      {"button", [](Fl_Window*, Fl_Widget* cancel) { cancel->do_callback(); }},
      {"close box", [](Fl_Window* w, Fl_Widget*) { w->do_callback(); }},
      {"Escape",
       [](Fl_Window* w, Fl_Widget*) {
         // FLTK's event state is set by hand so that Fl::handle treats this as an Escape key press
         // from X.
         Fl::e_keysym = FL_Escape;
         Fl::e_text = const_cast<char*>("\033");
         Fl::e_length = 1;
         Fl::handle(FL_KEYBOARD, w);
       }},
      {"SIGINT", [](Fl_Window*, Fl_Widget*) { raise(SIGINT); }},
      {"SIGTERM", [](Fl_Window*, Fl_Widget*) { raise(SIGTERM); }},
  };
  view->Show();
  Testing::Settle(0.1);
  int expected = 0;
  for (const auto& way : ways) {
    // No reaction is set, so none of these ways ends the loop, and each must add exactly one
    // cancel.
    events.onCancel = nullptr;
    way.press(window, Control(kCancelButtonId));
    Testing::Settle(0.05);
    EXPECT_EQ(events.cancels, ++expected) << way.name;
  }
  // A cancel that ends the loop ends it with the handler's code.
  events.onCancel = [&] { view->EndLoop(2); };
  // The signal is raised only after RunLoop is waiting, so the cancel handler's EndLoop(2) decides
  // what RunLoop returns.
  Later(0.05, [] { raise(SIGINT); });
  EXPECT_EQ(view->RunLoop(), 2);
  EXPECT_EQ(events.destroys, 1);
}

TEST_F(FltkDialogViewTest, PresetAnswerAnswersWithoutABox) {
  for (const char* answer : {"yes", "no", "YES"}) {
    // The preset lasts for one iteration; "YES" checks that the answer is not case sensitive.
    ScopedEnvironment preset("HALCYON_ANSWER", std::string(answer));
    bool boxOpened = false;
    // A zero timeout runs at the next event wait; Fl::modal is non-null only if a box had been
    // opened.
    Later(0.0, [&] { boxOpened = Fl::modal() != nullptr; });
    // Any answer not starting with 'n' counts as yes.
    EXPECT_EQ(view->AskYesNo("Would you like to cancel the update?", "Updater"), answer[0] != 'n')
        << answer;
    // AskYesNo returned without waiting for events, so the loop is run here to let the queued
    // check fire.
    Testing::Settle(0.05);
    EXPECT_FALSE(boxOpened);
  }
}

TEST_F(FltkDialogViewTest, QuestionAndErrorBoxesAreModalAndTheLoopTicksMeanwhile) {
  // With the variable unset, AskYesNo opens a real box instead of answering at once.
  ScopedEnvironment unset("HALCYON_ANSWER", std::nullopt);
  view->Show();
  view->StartTimer(10);
  std::string caption;
  int ticksBefore = 0;
  // Enter takes the default button, No.
  Later(0.2, [&] {
    Fl_Window* box = Fl::modal();
    ASSERT_NE(box, nullptr);
    caption = box->label();
    // By 0.2 s the 10 ms timer should have ticked about twenty times; more than five shows it kept
    // running inside the box's own loop.
    ticksBefore = events.ticks;
    Fl::e_keysym = FL_Enter;
    Fl::e_text = const_cast<char*>("\r");
    Fl::e_length = 1;
    Fl::handle(FL_KEYBOARD, box);
  });
  EXPECT_FALSE(view->AskYesNo("Would you like to cancel the update?", "VERDANT CROWN Updater"));
  EXPECT_EQ(caption, "VERDANT CROWN Updater");
  EXPECT_GT(ticksBefore, 5) << "the dialog's timer runs while the box is open";
  view->StopTimer();

  bool closedLater = false;
  Later(0.2, [&] {
    ASSERT_NE(Fl::modal(), nullptr);
    closedLater = true;
    // Running the box window's callback acts like its close box, which closes the error box.
    Fl::modal()->do_callback();
  });
  view->ShowError("An update error has occurred.\r\n\r\nError 40204\r\n", "VERDANT CROWN Updater");
  EXPECT_TRUE(closedLater) << "ShowError returns only once the box is closed";
}

}  // namespace
}  // namespace Platform::Ui
