// Text between the program's CP936 bytes and Qt's UTF-16, and whether a GUI exists: shared by the
// files of the window layer.
#pragma once

#include <QApplication>
#include <QString>
#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"

namespace platform::gui {

inline QString to_qstring(std::string_view cp936) {
  const std::u16string units = codepage::cp936_to_utf16(cp936);
  return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

inline std::string from_qstring(const QString& s) {
  return codepage::utf16_to_cp936(
      {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())});
}

inline bool gui_exists() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace platform::gui
