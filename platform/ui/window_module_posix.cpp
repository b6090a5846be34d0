#include "platform/ui/window_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"

namespace Platform::Ui {

std::unique_ptr<DialogView> LoadWindowView(const std::string& folder, std::string* error) {
  const std::string path = folder + "/" + kWindowModuleName;
  // Checked and loaded through one descriptor, so the file checked is the
  // file loaded even if the name is swapped in between.
  const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat status;
  const char* refusal = nullptr;
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    refusal = "not a regular file";
  } else if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
    // Its owner could put code into the elevated program.
    refusal = "owned by another user";
  } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refusal = "others may write it";
  }
  if (refusal != nullptr) {
    ::close(file);
    *error = path + ": " + refusal;
    return nullptr;
  }
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(file);
  void* module = ::dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(file);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    *error = path + ": " + (reason != nullptr ? reason : "cannot be loaded");
    return nullptr;
  }
  // A module that made a view is never unloaded: the view's code lives
  // there, and FLTK keeps handlers registered until the process ends.
  auto maker = reinterpret_cast<WindowViewMaker>(::dlsym(module, kWindowViewMakerName));
  if (maker == nullptr) {
    ::dlclose(module);
    *error = path + ": no " + kWindowViewMakerName;
    return nullptr;
  }
  return std::unique_ptr<DialogView>(maker());
}

std::unique_ptr<DialogView> LoadWindowViewBesideProgram(std::string* error) {
  std::string program;
  if (!GetExecutablePath(&program)) {
    *error = "the program's own path is unknown";
    return nullptr;
  }
  return LoadWindowView(program.substr(0, program.rfind('/')), error);
}

}  // namespace Platform::Ui
