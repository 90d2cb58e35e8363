// Not a benchmark: the baseline of the start-up benchmark (startup_bench.sh). A bare Qt program
// that shows a window of MainWindow's size, with its controls and captions at their places and
// the same font, and nothing else: no translations, no window icon, no frame-extents query, no
// accessibility factory. It runs its event loop until it is killed.
#include <QApplication>
#include <QButtonGroup>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace {

struct Control {
  enum Kind { button, radio, group, label, picture } kind;
  int left, top, width, height;
  const char* caption;  // UTF-8
  bool in_group = false;
  bool hidden = false;
};

// MainWindow's controls (app/windows.cpp), in its order.
const Control kControls[] = {
    {Control::button, 16, 24, 80, 32, "登陆"},
    {Control::button, 16, 64, 80, 32, "注册"},
    {Control::button, 16, 104, 80, 32, "在线充值"},
    {Control::radio, 112, 67, 72, 24, "日版"},
    {Control::radio, 200, 67, 72, 24, "月版"},
    {Control::radio, 288, 67, 72, 24, "年版"},
    {Control::radio, 376, 67, 104, 24, "无限版"},
    {Control::group, 109, 96, 320, 40, ""},
    {Control::radio, 8, 16, 72, 16, "支付宝", true},
    {Control::radio, 116, 16, 72, 16, "微信", true},
    {Control::radio, 224, 16, 72, 16, "QQ钱包", true},
    {Control::picture, 16, 160, 176, 160, ""},
    {Control::label, 208, 168, 288, 32, "手机扫一扫", false, true},
    {Control::label, 208, 210, 288, 32, ""},
    {Control::label, 208, 252, 296, 32, ""},
    {Control::label, 400, 296, 128, 24, "客服QQ:800012345"},
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(12);
  QApplication::setFont(font);

  QWidget window;
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                        Qt::WindowCloseButtonHint);
  window.setWindowTitle(QString::fromUtf8("Zentravo-----请登陆后使用"));
  window.setFixedSize(537 - 6, 354 - 29);  // the nominal frame: 3 pixels, 26 on top
  QGroupBox* group = nullptr;
  auto* window_group = new QButtonGroup(&window);
  QButtonGroup* group_group = nullptr;
  for (const Control& c : kControls) {
    QWidget* parent = c.in_group && group ? static_cast<QWidget*>(group) : &window;
    const QString caption = QString::fromUtf8(c.caption);
    QWidget* control = nullptr;
    switch (c.kind) {
      case Control::button:
        control = new QPushButton(caption, parent);
        break;
      case Control::radio: {
        auto* radio = new QRadioButton(caption, parent);
        QButtonGroup*& buttons = c.in_group ? group_group : window_group;
        if (!buttons) buttons = new QButtonGroup(&window);
        if (buttons->buttons().isEmpty()) radio->setChecked(true);
        buttons->addButton(radio);
        control = radio;
        break;
      }
      case Control::group:
        control = group = new QGroupBox(caption, parent);
        break;
      case Control::label:
      case Control::picture:
        control = new QLabel(caption, parent);
        break;
    }
    control->setGeometry(c.left, c.top, c.width, c.height);
    if (c.hidden) control->hide();
  }
  window.show();
  return QApplication::exec();
}
