#pragma once
// The Qt toolkit's dialogs and the desktop, behind the window model's
// Dialogs seam.

#include <QColor>
#include <QString>
#include <cstdint>
#include <string>

#include "gridpin/dialogs.h"

class QWidget;

namespace gridpin {

/// The real dialogs of the Qt toolkit, owned by the window in front, and
/// the desktop through QDesktopServices.
class QtDialogs final : public Dialogs {
 public:
  std::string open_file(const std::string& filter, const std::string& initial_folder,
                        const std::string& initial_name) override;
  std::string save_file(const std::string& filter, const std::string& initial_path) override;
  std::int32_t choose_colour(bool full_open, std::int32_t initial, const std::array<std::int32_t, 16>& custom) override;
  void message(const std::string& text, const std::string& title, Icon icon) override;
  int ask(const std::string& text, const std::string& title, Icon icon,
          const std::vector<std::string>& buttons) override;
  int ask_with_sketch(const std::string& text, const std::string& title, Icon icon,
                      const std::vector<std::string>& buttons, const TrackSketch& sketch) override;
  std::optional<int> ask_number(const std::string& text, const std::string& title, int value, int lowest,
                                int highest) override;
  /// The desktop's opener (xdg-open) is run and waited for a moment: one
  /// that fails says so at once, by its exit status.
  bool open_path(const std::string& path) override;
};

/// A screen colour as a Qt colour, and back.
QColor screen_colour_to_qcolor(std::int32_t colour);
std::int32_t qcolor_to_screen_colour(const QColor& colour);

/// UTF-8 text of the model as Qt's, and back.
inline QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string utf8(const QString& s) { return s.toStdString(); }

}  // namespace gridpin
