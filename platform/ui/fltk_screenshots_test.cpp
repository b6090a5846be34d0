// Screenshots of the window under a private X server: each scene puts the
// dialog in one state, captures it with its window frame, checks what the
// pixels show and writes the picture as a PNG into HALCYON_SCREENSHOT_DIR
// (default: build/bin/screenshots). docs/*.png are made this way.

// gtest before FLTK: the X11 headers behind FLTK define None.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "platform/scoped_environment.h"
#include "platform/ui/fltk_dialog_style.h"
#include "platform/ui/fltk_dialog_template.h"
#include "platform/ui/fltk_dialog_view.h"
#include "platform/ui/fltk_display_test_support.h"

namespace Platform::Ui {
namespace {

using Bar = DialogView::Bar;

struct QuietEvents : DialogEvents {
  void OnInitDialog() override {}
  void OnTimer() override {}
  void OnCancel() override {}
  void OnDestroy() override {}
};

struct Texts {
  const char* title;
  const char* cancel;
};

constexpr Texts kEnglish = {"VERDANT CROWN Updater", "Cancel"};
// Language 0 keeps the English title.
constexpr Texts kJapanese = {"VERDANT CROWN Updater", "キャンセル"};

struct Scene {
  const char* name;
  const char* locale;  // the user's language, for the boxes' buttons
  Texts texts;
  const char* message;
  int check, apply;  // bar positions out of 1000
  // A box opened over the dialog, captured while it is open.
  enum class Box { Absent, Question, Error } box;
  const char* boxText;
};

const Scene kScenes[] = {
    {"checking", "en_US.UTF-8", kEnglish, "Checking update file patch-0002.dat...", 456, 0,
     Scene::Box::Absent, nullptr},
    {"applying", "en_US.UTF-8", kEnglish, "Installing update file patch-0002.dat...", 1000, 620,
     Scene::Box::Absent, nullptr},
    {"japanese", "ja_JP.UTF-8", kJapanese,
     "アップデートファイルpatch-0002.datをチェックしています。", 380, 0, Scene::Box::Absent,
     nullptr},
    {"japanese_question", "ja_JP.UTF-8", kJapanese,
     "アップデートファイルpatch-0003.datをインストールしています。", 1000, 540,
     Scene::Box::Question, "アップデートを中断しますか？"},
    {"cancel_question", "en_US.UTF-8", kEnglish, "Installing update file patch-0003.dat...", 1000,
     830, Scene::Box::Question, "Would you like to cancel the update?"},
    {"error_report", "en_US.UTF-8", kEnglish, "Checking update file patch-0004.dat...", 720, 500,
     Scene::Box::Error,
     "An update error has occurred.\r\n\r\nUpdate files corrupted. If the problem persists, "
     "please run a disk check.\r\n\r\nError 20643\r\nError 20700\r\n"},
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

std::string Percent(int position) {
  return Dorn::Misc::Utf8String::Formatted("% 3.1f %%", position / 10.0).ToStdString();
}

// Width of the green part of a bar along its middle row.
int FilledWidth(const Testing::Picture& picture, const Testing::Rect& client,
                const DialogRect& bar) {
  const int y = client.y + bar.y + bar.height / 2;
  int green = 0;
  for (int x = client.x + bar.x; x < client.x + bar.x + bar.width; ++x) {
    green += Testing::IsBarGreen(picture.At(x, y));
  }
  return green;
}

int InkIn(const Testing::Picture& picture, const Testing::Rect& client, const DialogRect& area) {
  int ink = 0;
  for (int y = client.y + area.y; y < client.y + area.y + area.height; ++y) {
    for (int x = client.x + area.x; x < client.x + area.x + area.width; ++x) {
      ink += Testing::IsInk(picture.At(x, y));
    }
  }
  return ink;
}

DialogRect ControlRect(int id) {
  for (const DialogControl& c : MainDialogControls()) {
    if (c.id == id) return MapDialogRect(c.rect, UseDialogStyle().base);
  }
  return {};
}

// Whether the picture shows the drawn window, or the drawn box when there is one.
bool Drawn(const Testing::Picture& picture, const Testing::Rect& client,
           const Testing::Rect& boxClient) {
  if (boxClient.w > 0) return InkIn(picture, boxClient, {0, 0, boxClient.w, boxClient.h}) > 300;
  return InkIn(picture, client, ControlRect(kMessageId)) > 100 &&
         InkIn(picture, client, ControlRect(kCancelButtonId)) > 20;
}

class ScreenshotTest : public ::testing::TestWithParam<Scene> {
 protected:
  void SetUp() override {
    Testing::XServer& server = Testing::TestXServer();
    if (!server.Running()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(view.Create(events));
    framed = server.WaitForWindowManager(fl_display);
    Testing::PaintDesktop(fl_display);
  }

  QuietEvents events;
  FltkDialogView view;
  bool framed = false;
};

TEST_P(ScreenshotTest, CapturesTheWindowAsTheUserSeesIt) {
  const Scene& scene = GetParam();
  ScopedEnvironment language("LC_ALL", std::string(scene.locale));
  view.SetTitle(scene.texts.title);
  view.SetCancelText(scene.texts.cancel);
  view.SetMessage(scene.message);
  view.SetBarRange(Bar::Check, 0, 1000);
  view.SetBarRange(Bar::Apply, 0, 1000);
  view.SetBarPosition(Bar::Check, scene.check);
  view.SetBarPosition(Bar::Apply, scene.apply);
  view.SetPercentText(Bar::Check, Percent(scene.check));
  view.SetPercentText(Bar::Apply, Percent(scene.apply));
  view.Show();
  ASSERT_TRUE(Testing::WaitUntilShown(*view.Window(), framed));

  Fl_Window& window = *view.Window();
  const Testing::Rect client = Testing::ClientOf(window);
  const Testing::Rect frame = Testing::FrameOf(window);
  Testing::Picture picture;
  Testing::Rect boxClient;
  std::function<void()> capture = [&] {
    Testing::Rect area = frame;
    if (Fl_Window* box = Fl::modal()) {
      EXPECT_TRUE(Testing::WaitUntilShown(*box, framed));
      area = Testing::Union(area, Testing::FrameOf(*box));
      boxClient = Testing::ClientOf(*box);
    }
    // A busy machine may map a window before it has drawn: look again until
    // the drawing is there (the checks below still judge the last picture).
    for (int attempt = 0; attempt < 40; ++attempt) {
      picture = Testing::Capture(area);
      if (Drawn(picture, client, boxClient)) break;
      Testing::Settle(0.25);
    }
    if (Fl_Window* box = Fl::modal()) box->do_callback();  // as if closed
  };
  if (scene.box == Scene::Box::Absent) {
    capture();
  } else {
    Fl::add_timeout(
        0.0, [](void* f) { (*static_cast<std::function<void()>*>(f))(); }, &capture);
    if (scene.box == Scene::Box::Question) {
      EXPECT_FALSE(view.AskYesNo(scene.boxText, scene.texts.title));
    } else {
      view.ShowError(scene.boxText, scene.texts.title);
    }
  }
  ASSERT_FALSE(picture.rgb.empty());

  if (scene.box == Scene::Box::Absent) {
    // The bars show their positions: Fl_Progress fills w × value / range.
    const DialogRect checkBar = ControlRect(kCheckBarId);
    const DialogRect applyBar = ControlRect(kApplyBarId);
    EXPECT_NEAR(FilledWidth(picture, client, checkBar), checkBar.width * scene.check / 1000, 3);
    EXPECT_NEAR(FilledWidth(picture, client, applyBar), applyBar.width * scene.apply / 1000, 3);
    EXPECT_GT(InkIn(picture, client, ControlRect(kMessageId)), 100) << "the message is drawn";
    EXPECT_GT(InkIn(picture, client, ControlRect(kCheckPercentId)), 20);
    EXPECT_GT(InkIn(picture, client, ControlRect(kCancelButtonId)), 20);
  } else {
    EXPECT_GT(InkIn(picture, boxClient, {0, 0, boxClient.w, boxClient.h}), 300)
        << "the box's text is drawn";
  }
  if (framed) {
    EXPECT_GT(frame.h, client.h) << "the window manager adds a title bar";
  }

  const std::string path = Testing::ScreenshotDirectory() + "/" + scene.name + ".png";
  ASSERT_TRUE(Testing::WritePng(picture, path)) << path;
  view.EndLoop(0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ScreenshotTest, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Platform::Ui
