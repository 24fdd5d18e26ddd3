#pragma once
// The list of named temporary files that temporary_files.cpp's signal
// handlers remove. Not a public header: only the disk file system makes
// such files.

#include <atomic>
#include <string>

namespace gridpin {

/// Adds `path` to the files a signal removes; the slot to forget it by, or
/// -1 when the list is full (the file is then merely not cleaned up).
int remember_temporary(const std::string& path);
void forget_temporary(int slot);

/// Remembers one temporary name for as long as it lives.
class RememberedTemporary {
 public:
  RememberedTemporary() = default;
  explicit RememberedTemporary(const std::string& path) : slot_(remember_temporary(path)) {}
  RememberedTemporary(RememberedTemporary&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  RememberedTemporary& operator=(RememberedTemporary&& other) noexcept {
    if (this != &other) {
      forget_temporary(slot_);
      slot_ = other.slot_;
      other.slot_ = -1;
    }
    return *this;
  }
  ~RememberedTemporary() { forget_temporary(slot_); }
  void forget() {
    forget_temporary(slot_);
    slot_ = -1;
  }

 private:
  int slot_ = -1;
};

}  // namespace gridpin
