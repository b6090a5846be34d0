#include "component/patch/diravor/piece_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "component/patch/diravor/diravor_test_support.h"
#include "platform/temporary_directory.h"

namespace Component::Patch::DiRavor {
namespace {

constexpr std::size_t kPiece = PieceReader::kPieceSize;
constexpr std::size_t kRing = PieceReader::kRingSize * kPiece;

class ThreadedPieceReaderTest : public testing::Test {
 protected:
  // A file of `size` patterned bytes, open for reading.
  std::string OpenFile(std::size_t size) {
    const std::string path = dir_.Join("file" + std::to_string(size));
    const std::string bytes = Testing::Pattern(size, uint32_t(size));
    Testing::WriteBytes(path, bytes);
    EXPECT_TRUE(file_.Open(Dorn::Misc::Utf8String(path), "rb", 0));
    return bytes;
  }

  Platform::TemporaryDirectory dir_;
  Dorn::File::LocalFile file_;
};

// Both ways hand out the whole content in order, in pieces of at most the
// piece size, and keep answering empty at the end. Sizes straddle a piece
// and the ring, which the reading thread wraps around several times.
TEST_F(ThreadedPieceReaderTest, HandsOutTheWholeContentInOrder) {
  for (bool readAhead : {false, true}) {
    for (std::size_t size :
         {std::size_t(0), std::size_t(1), kPiece - 1, kPiece, kPiece + 1, 3 * kRing + 12345}) {
      SCOPED_TRACE(testing::Message() << "readAhead " << readAhead << " size " << size);
      const std::string expected = OpenFile(size);
      std::string content;
      {
        PieceReader pieces(file_, readAhead);
        for (auto piece = pieces.Next(); !piece.empty(); piece = pieces.Next()) {
          EXPECT_LE(piece.size(), kPiece);
          content.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        }
        EXPECT_TRUE(pieces.Next().empty());
      }
      EXPECT_EQ(content, expected);
      EXPECT_EQ(file_.GetError(), 0);
      file_.Close();
    }
  }
}

// A caller that stops early ends the reading thread, which has read at
// most a ring beyond the piece the caller holds; the file goes on from
// there.
TEST_F(ThreadedPieceReaderTest, StopsWhenTheCallerLeavesEarly) {
  const std::string expected = OpenFile(3 * kRing);
  {
    PieceReader pieces(file_, true);
    const auto first = pieces.Next();
    ASSERT_EQ(first.size(), kPiece);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data()), kPiece),
              expected.substr(0, kPiece));
  }
  std::string rest(expected.size(), '\0');
  rest.resize(file_.Read(rest.data(), uint32_t(rest.size())));
  const std::size_t readAhead = expected.size() - rest.size();
  EXPECT_EQ(readAhead % kPiece, 0u);
  EXPECT_GE(readAhead, kPiece);
  EXPECT_LE(readAhead, kRing);
  EXPECT_EQ(rest, expected.substr(readAhead));
}

}  // namespace
}  // namespace Component::Patch::DiRavor
