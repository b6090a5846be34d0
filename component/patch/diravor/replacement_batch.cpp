#include "component/patch/diravor/replacement_batch.h"

#include <deque>
#include <unordered_map>

#include "foundation/error/error.h"
#include "foundation/file/file_attributes.h"
#include "foundation/file/file_move.h"
#include "foundation/file/path.h"

namespace Component::Patch::DiRavor {

namespace File = Dorn::File;

void ReplacementBatch::Add(const Utf8String& source, const Utf8String& target) {
    waiting_.push_back({source, target});
    targets_.insert(Key(target));
}

bool ReplacementBatch::Holds(const Utf8String& target) const { return targets_.contains(Key(target)); }

std::string ReplacementBatch::Key(const Utf8String& path) {
    std::string key = path.ToStdString();
    for (char& c : key) {
        if (c == '\\') c = '/';
    }
    return key;
}

bool ReplacementBatch::Commit(int retries) {
    if (waiting_.empty()) return true;
    const bool moved = MoveAll(retries);
    Discard();
    return moved;
}

bool ReplacementBatch::MoveAll(int retries) {
    if (!File::FlushVolume(waiting_.front().source)) return false;
    // One target per folder names the folder to flush.
    std::unordered_map<std::string, Utf8String> folders;
    for (size_t i = 0; i < waiting_.size(); ++i) {
        const Replacement& r = waiting_[i];
        // The flush of the volume took the data to the disk; this one reports
        // a write-back error of this very file, should there have been one.
        if (!File::FlushFile(r.source) || !File::MoveFileReplace(r.source, r.target, false, retries)) {
            waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(i));
            return false;
        }
        folders.emplace(Key(File::GetDirectory(r.target)), r.target);
    }
    waiting_.clear();
    for (const auto& [folder, target] : folders) {
        if (!File::FlushFolderOf(target)) return false;
    }
    return true;
}

void ReplacementBatch::Discard() {
    std::deque<int> codes;
    Dorn::Error::CopyErrors(codes);
    for (const Replacement& r : waiting_) {
        if (File::IsFile(r.source)) File::DeleteFile(r.source, true, 0);
    }
    Dorn::Error::RestoreErrors(codes);
    waiting_.clear();
    targets_.clear();
}

}  // namespace Component::Patch::DiRavor
