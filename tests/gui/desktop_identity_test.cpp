// What a desktop matches the client's windows with: the desktop file name and the window class
// (on X11 the class of WM_CLASS is Qt's application name) must be those of the desktop entry in
// data/, and the windows carry the icon at every size the entry's icon is installed in (from the
// moment the first window is on the screen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QTextStream>
#include <QWidget>
#include <map>

#include "tests/gui/gui_test_support.h"

namespace {

// The keys of the [Desktop Entry] group.
std::map<QString, QString> desktop_entry(const QString& path) {
  std::map<QString, QString> keys;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals > 0) keys.emplace(line.left(equals), line.mid(equals + 1));
  }
  return keys;
}

TEST(DesktopIdentity, TheDesktopEntryNamesTheRunningApplication) {
  const QString path = QStringLiteral(DATA_DIR "/") + QGuiApplication::desktopFileName() +
                       QStringLiteral(".desktop");
  auto keys = desktop_entry(path);
  ASSERT_FALSE(keys.empty()) << "no desktop entry " << path.toStdString();
  EXPECT_EQ(keys[QStringLiteral("StartupWMClass")], QCoreApplication::applicationName());
  EXPECT_EQ(keys[QStringLiteral("Exec")], QCoreApplication::applicationName());
}

TEST(DesktopIdentity, WindowsCarryTheIconAtTheUsualSizes) {
  // The icon comes once the first window is on the screen.
  QWidget window;
  window.show();
  QElapsedTimer waited;
  waited.start();
  while (QApplication::windowIcon().isNull() && waited.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size << " x " << size;
  }
}

}  // namespace
