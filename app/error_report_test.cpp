/*
 * Tests of the error report against the real message tables: size units, drive extraction, the
 * argument order of the disk-space sentence by language, and which sentence a code list chooses.
 */
#include "app/error_report.h"

#include <gtest/gtest.h>

#include "config/message_table.h"

namespace App {
namespace {

using Dorn::Misc::Utf8String;

class ErrorReportTest : public ::testing::Test {
 protected:
  // The units in SizeUnits are cached on first use, so the messages are loaded once, before any
  // test, in the language whose English texts the expectations spell out.
  static void SetUpTestSuite() {
    Config::RegisterMessageResources(&Config::ProgramResourceModule(), Config::kMessageResourceIds);
    Config::LoadMessages(1);
  }
};

TEST_F(ErrorReportTest, SizesUseTheLargestFittingUnit) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0.00Bytes"},      {1023, "1023.00Bytes"},   {1024, "1.00KB"},
      {1536, "1.50KB"},      {3LL << 29, "1.50GB"},    {(1LL << 40) - 1, "1024.00GB"},
      {5LL << 40, "5.00TB"}, {3LL << 50, "3072.00TB"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.text, DiskSizeText(c.bytes).GetData()) << c.bytes;
}

TEST_F(ErrorReportTest, DriveIsTheFirstNonEmptyPieceBeforeAColon) {
  struct Case {
    const char* installDir;
    const char* drive;
  };
  const Case cases[] = {
      {"D:\\Games", "D"}, {" \tC :\\x", "C"},
      {"::E:\\", "E"},    {"/home/player/game", "/home/player/game"},
      {"", ""},           {" : \r\n", ""},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(c.drive, DriveOf(c.installDir).GetData()) << c.installDir;
}

TEST_F(ErrorReportTest, FreeSpaceMessageOrdersItsArgumentsByLanguage) {
  const std::string head = "An update error has occurred.\r\n\r\n";
  const std::string tail = "\r\n\r\nError 20557\r\nError 20540\r\n";
  struct Case {
    int language;
    const char* sentence;
  };
  // The English text with the Japanese argument order shows the swap.
  const Case cases[] = {
      {1,
       "Not enough free disk space. Please make sure that there is at least 1.50GB of "
       "available space on the D drive."},
      {2,
       "Not enough free disk space. Please make sure that there is at least 1.50GB of "
       "available space on the D drive."},
      {0,
       "Not enough free disk space. Please make sure that there is at least D of "
       "available space on the 1.50GB drive."},
  };
  for (const Case& c : cases) {
    // The required size 3 << 29 prints as "1.50GB", and "D:\\Games" gives the drive "D".
    EXPECT_EQ(head + c.sentence + tail,
              ErrorReportText({20557, 20540}, "D:\\Games", 3LL << 29, c.language).GetData())
        << c.language;
  }
}

TEST_F(ErrorReportTest, DamagedFilesAndPlainCodes) {
  const std::string head = "An update error has occurred.\r\n\r\n";
  const std::string damaged =
      "Update files corrupted. If the problem persists, please run a disk check.\r\n\r\n";
  struct Case {
    std::deque<int> codes;
    std::string text;
  };
  const Case cases[] = {
      {{}, head},
      {{40204, 40202}, head + "Error 40204\r\nError 40202\r\n"},
      {{20643}, head + damaged + "Error 20643\r\n"},
      {{19900, 20614, 20600}, head + damaged + "Error 19900\r\nError 20614\r\nError 20600\r\n"},
      // Not enough space wins over damaged files only when it comes first.
      {{20643, 20557}, head + damaged + "Error 20643\r\nError 20557\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, ErrorReportText(c.codes, "D:\\Games", 0, 1).GetData());
  }
}

}  // namespace
}  // namespace App
