#pragma once
// Makes the new file of the block whose data an entry writes: complete and
// closed at target + ".tmp2", with its SHA-1 taken once, over the new file's
// own bytes. The stages hand plain byte pieces on:
//   block data -> stored: the new file itself, written to ".tmp" with its
//                 digest (taken on a second thread), then renamed to ".tmp2";
//                 compressed: held in memory when small, else written as it
//                 comes to ".tmp";
//   inflation  -> at the end of a compressed block, its bytes become the new
//                 file's (BlockInflater);
//   new file   -> digest taken and written to ".tmp2" (TemporaryFileWriter);
//                 for a block inflated from ".tmp" on a second thread
//                 (WriteBehind), while the next bytes are inflated.
// Until the new file is handed over, the temporary files are the producer's
// to delete when the patch stops. Every file is reached through the install's
// confined tree, in the folder the entry's walk reached: a folder swapped for
// a link while a block is written does not redirect its files.

#include <cstdint>
#include <string>
#include <vector>

#include "component/patch/diravor/block_inflater.h"
#include "component/patch/diravor/diravor_format.h"
#include "component/patch/diravor/temporary_file_writer.h"
#include "component/patch/diravor/write_behind.h"
#include "foundation/file/large_file.h"
#include "platform/confined_tree.h"

namespace Component::Patch::DiRavor {

// What decides a new file's permission bits.
struct NewFileMode {
  // Those of the regular file the new one replaces, when there is one: the
  // name itself, never what a link there points at.
  bool replacesRegularFile = false;
  uint32_t replacedPermissions = 0;
  uint8_t attributeFlags = 0;  // the entry's request (kAttribute...), 0 for none
};

// The permission bits of a new file created with `own`: those of the file
// it replaces, else its own; then the patch's request. Set-id and sticky
// bits are never carried over: a file another user planted could lend them.
uint32_t NewFilePermissions(uint32_t own, const NewFileMode& mode);

class EntryProducer {
 public:
  // `tree` is the install, held open by the owner while this object lives.
  explicit EntryProducer(const Platform::ConfinedTree& tree);
  ~EntryProducer();
  EntryProducer(const EntryProducer&) = delete;
  EntryProducer& operator=(const EntryProducer&) = delete;

  // Closes ".tmp" and ".tmp2" if a block that did not end left them open.
  void CloseFirstFile();
  // Names the temporary files of the entry whose target is `targetPath`
  // (relative to the tree).
  void BeginEntry(const std::string& targetPath);
  // Takes the data of a block stored or compressed as `compression` says.
  // Throws 20616 when ".tmp" cannot be made.
  void BeginBlock(uint8_t compression, uint32_t dataSize);
  // One piece of the block's data. Throws 20617 when it cannot be written.
  void Write(const unsigned char* data, unsigned length);
  // After the last piece: makes ".tmp2". Throws 20617 when the last of the
  // data cannot be written, 20614 on top of the reason when the new file
  // cannot be made.
  void Finish();

  // The SHA-1 of the new file, once Finish has returned.
  const uint8_t* Digest() const { return digest_; }
  const std::string& NewFilePath() const { return secondPath_; }
  // Gives the new file its permission bits (see NewFilePermissions), set on
  // the open file, and returns its size. Throws 20709 when the size cannot
  // be read, 20710 when it is 4 GiB or more, 20625 when the bits cannot be
  // set, 20626 when they cannot be set as the patch asks.
  uint32_t SealNewFile(const NewFileMode& mode);
  // The new file is someone else's now; the temporary files are not deleted.
  void HandOver() { pending_ = false; }
  // Closes ".tmp" and deletes the temporary files not handed over; the
  // error ring stays as it is.
  void Discard();

 private:
  void OpenFirstFile();
  bool ProduceNewFile();
  void InflateFirstFile();
  void InflateHeldBlock();

  const Platform::ConfinedTree& tree_;
  std::string firstPath_;    // target + ".tmp": the block's data as it came
  std::string secondPath_;   // target + ".tmp2": the new file
  uint8_t compression_ = 0;  // of the block begun last
  // The block begun last is compressed and small enough to be held in
  // heldBlock_ instead of ".tmp"; otherwise heldBlock_ is empty.
  bool holding_ = false;
  std::vector<unsigned char> heldBlock_;
  // ".tmp", open for writing from BeginBlock to the block's last piece
  // unless holding_.
  Dorn::File::LargeFile firstFile_;
  // An inflated ".tmp2", open for writing from its inflation until
  // SealNewFile (or CloseFirstFile) closes it.
  Dorn::File::LargeFile newFile_;
  // Writes firstFile_; its data is the new file when it is stored, hashed
  // on a second thread while this one reads and writes the next pieces.
  TemporaryFileWriter blockWriter_{TemporaryFileWriter::Digesting::kBehind};
  // Writes an inflated ".tmp2". Kept from one block to the next, as its
  // buffer is: taking it again for every small file costs more than
  // inflating it.
  TemporaryFileWriter newFileWriter_;
  // Runs newFileWriter_ on the second thread for a block inflated from
  // ".tmp". A small held block is written on this thread: handing its few
  // pieces over would cost more than it overlaps.
  WriteBehind newFileBehind_{newFileWriter_};
  BlockInflater inflater_;
  uint8_t digest_[kDigestSize] = {};
  // The temporary files of the block begun last may exist and are ours to
  // delete: from BeginBlock until HandOver or Discard.
  bool pending_ = false;
};

}  // namespace Component::Patch::DiRavor
