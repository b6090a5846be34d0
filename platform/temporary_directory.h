#pragma once

#include <string>

namespace Platform {

// A fresh private directory under $TMPDIR (default /tmp), removed with all
// its contents when the object goes away. Tests use it for real files.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  // Empty when the directory could not be created.
  const std::string& GetPath() const { return path_; }
  // GetPath() + "/" + name.
  std::string Join(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace Platform
