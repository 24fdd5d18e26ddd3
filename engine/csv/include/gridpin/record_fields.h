#pragma once
// The fields of one record, as the splitter leaves them: one after another
// in one text, each ending where a separator byte or the record ends and the
// next beginning after that byte. Held as the positions of those ends, so
// that splitting a line stores one number a field and a field's view is
// made only when a writer asks for it.

#include <cstddef>
#include <string_view>
#include <vector>

namespace gridpin {

class RecordFields {
 public:
  std::string_view operator[](std::size_t j) const {
    return std::string_view(base_ + bounds_[j] + 1, static_cast<std::size_t>(bounds_[j + 1] - bounds_[j] - 1));
  }
  std::size_t size() const { return size_; }
  /// 16 bytes can be read from the start of each field, since the fields
  /// lie in a text with at least that much after them: short values can
  /// then be looked at in one vector step.
  bool readable_ahead() const { return readable_ahead_; }
  /// The fields are views of the text the splitter was given, not of a copy
  /// it made: they stay valid while that text does.
  bool in_place() const { return in_place_; }

 private:
  friend class RecordSplitter;
  /// The fields `views` stand for, which lie one after another in one text
  /// with one byte between each and the next. At least one.
  void assign(const std::vector<std::string_view>& views) {
    base_ = views.front().data();
    size_ = views.size();
    if (bounds_.size() < size_ + 1) bounds_.resize(size_ + 1);
    bounds_[0] = -1;
    for (std::size_t j = 0; j < size_; ++j) bounds_[j + 1] = views[j].data() + views[j].size() - base_;
    readable_ahead_ = false;
    in_place_ = false;
  }

  const char* base_ = nullptr;
  // bounds_[j] is where field j - 1 ends (-1 before the first), its size
  // room kept from record to record; only the first size_ + 1 count.
  std::vector<std::ptrdiff_t> bounds_ = std::vector<std::ptrdiff_t>(1, -1);
  std::size_t size_ = 0;
  bool readable_ahead_ = false;
  bool in_place_ = false;
};

}  // namespace gridpin
