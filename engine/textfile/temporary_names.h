#pragma once
// The list of named temporary files that temporary_files.cpp's signal
// handlers remove. Not a public header: only the disk file system makes
// such files.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

namespace gridpin {

/// The list itself, as a signal handler can read it without locks or
/// allocation: a name is written while its slot is claimed but not yet
/// live, and only live names are handed out. One per program, of the
/// platform's kind of characters.
template <class Char>
class TemporaryNameTable {
 public:
  /// The slot `name` (of `n` characters) went into; -1 when it is too long
  /// or every slot is taken.
  int remember(const Char* name, std::size_t n) {
    if (n >= path_size) return -1;
    for (int i = 0; i < slot_count; ++i) {
      int expected = 0;
      if (slots_[i].state.compare_exchange_strong(expected, 1)) {
        std::memcpy(slots_[i].path, name, n * sizeof(Char));
        slots_[i].path[n] = Char();
        slots_[i].state.store(2);
        return i;
      }
    }
    return -1;
  }
  void forget(int slot) {
    if (slot >= 0 && slot < slot_count) slots_[slot].state.store(0);
  }
  /// Calls `remove` with each live name; safe in a signal handler.
  template <class Remove>
  void remove_live(Remove remove) {
    for (Slot& slot : slots_)
      if (slot.state.load() == 2) remove(slot.path);
  }

 private:
  static constexpr int slot_count = 64;
  static constexpr std::size_t path_size = 4096;
  struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 claimed, 2 live
    Char path[path_size]{};
  };
  Slot slots_[slot_count];
};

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
