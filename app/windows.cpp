/*
 * Describes the controls of MainWindow and AccountWindow and holds one handle for each. Control
 * names here are the keys other code uses. recharge.cpp and startup.cpp find the plan and channel
 * radios, buttons, labels and picture box by these same names, and startup.cpp reads
 * AccountWindow's two edit boxes by name.
 */
#include "app/windows.h"

#include "base/literal.h"

namespace app {

using platform::gui::ControlDescription;
using platform::gui::ControlKind;
using platform::gui::Window;
using platform::gui::WindowDescription;

// The radio names must match the entries of `plan_table` and `channel_table`. The first plan and
// the first channel start checked, and the scan label starts hidden. The amount and order-number
// labels have no caption until `place_order` sets them, and `place_order` shows the scan label
// only beside an order number.
WindowDescription main_window_description() {
  // Computed once so that the group box's name and the `parent` of the three channel radios are
  // the same bytes.
  const std::string group = ZH("分组框1").bytes();
  // clang-format off
  return WindowDescription{
      .name = "MainWindow",
      .width = 537,
      .height = 354,
      .title = ZH("Zentravo-----请登陆后使用").bytes(),
      .controls = {
          {.name = ZH("按钮_登陆").bytes(), .kind = ControlKind::push_button,
           .left = 16, .top = 24, .width = 80, .height = 32, .caption = ZH("登陆").bytes()},
          {.name = ZH("按钮_注册").bytes(), .kind = ControlKind::push_button,
           .left = 16, .top = 64, .width = 80, .height = 32, .caption = ZH("注册").bytes()},
          {.name = ZH("按钮_充值").bytes(), .kind = ControlKind::push_button,
           .left = 16, .top = 104, .width = 80, .height = 32, .caption = ZH("在线充值").bytes()},
          {.name = ZH("单选框_日版").bytes(), .kind = ControlKind::radio_button,
           .left = 112, .top = 67, .width = 72, .height = 24, .caption = ZH("日版").bytes(),
           .checked = true},
          {.name = ZH("单选框_月版").bytes(), .kind = ControlKind::radio_button,
           .left = 200, .top = 67, .width = 72, .height = 24, .caption = ZH("月版").bytes()},
          {.name = ZH("单选框_年版").bytes(), .kind = ControlKind::radio_button,
           .left = 288, .top = 67, .width = 72, .height = 24, .caption = ZH("年版").bytes()},
          {.name = ZH("单选框_无限版").bytes(), .kind = ControlKind::radio_button,
           .left = 376, .top = 67, .width = 104, .height = 24, .caption = ZH("无限版").bytes()},
          {.name = group, .kind = ControlKind::group_box,
           .left = 109, .top = 96, .width = 320, .height = 40,
           .accessible_name = ZH("支付方式").bytes()},
          {.name = ZH("单选框_支付宝").bytes(), .kind = ControlKind::radio_button, .parent = group,
           .left = 8, .top = 16, .width = 72, .height = 16, .caption = ZH("支付宝").bytes(),
           .checked = true},
          {.name = ZH("单选框_微信").bytes(), .kind = ControlKind::radio_button, .parent = group,
           .left = 116, .top = 16, .width = 72, .height = 16, .caption = ZH("微信").bytes()},
          {.name = ZH("单选框_QQ钱包").bytes(), .kind = ControlKind::radio_button, .parent = group,
           .left = 224, .top = 16, .width = 72, .height = 16, .caption = ZH("QQ钱包").bytes()},
          {.name = ZH("图片框1").bytes(), .kind = ControlKind::picture_box,
           .left = 16, .top = 160, .width = 176, .height = 160,
           .accessible_name = ZH("付款二维码").bytes()},
          {.name = ZH("标签_扫一扫").bytes(), .kind = ControlKind::label,
           .left = 208, .top = 168, .width = 288, .height = 32, .caption = ZH("手机扫一扫").bytes(),
           .hidden = true},
          {.name = ZH("标签_指定金额").bytes(), .kind = ControlKind::label,
           .left = 208, .top = 210, .width = 288, .height = 32, .selectable = true},
          {.name = ZH("标签_PAYID").bytes(), .kind = ControlKind::label,
           .left = 208, .top = 252, .width = 296, .height = 32, .selectable = true},
          {.name = ZH("标签2").bytes(), .kind = ControlKind::label,
           .left = 400, .top = 296, .width = 128, .height = 24,
           .caption = ZH("客服QQ:800012345").bytes()},
      }};
  // clang-format on
}

// The login button is the default button and `escape_closes` is set. Each label's `names` field
// refers to the edit box beside it: the account label to 编辑框1 and the password label to 编辑框2.
// These are the two boxes the click handlers in startup.cpp read.
WindowDescription account_window_description() {
  // clang-format off
  return WindowDescription{
      .name = "AccountWindow",
      .width = 349,
      .height = 224,
      .title = "",
      // The two things the window is for, in its buttons' words; spoken without punctuation.
      .accessible_name = ZH("登陆或注册").bytes(),
      .controls = {
          {.name = ZH("标签1").bytes(), .kind = ControlKind::label,
           .left = 40, .top = 48, .width = 48, .height = 24, .caption = ZH("账号").bytes(),
           .names = ZH("编辑框1").bytes()},
          {.name = ZH("编辑框1").bytes(), .kind = ControlKind::edit_box,
           .left = 104, .top = 48, .width = 168, .height = 24},
          {.name = ZH("标签2").bytes(), .kind = ControlKind::label,
           .left = 40, .top = 80, .width = 48, .height = 24, .caption = ZH("密码").bytes(),
           .names = ZH("编辑框2").bytes()},
          {.name = ZH("编辑框2").bytes(), .kind = ControlKind::edit_box,
           .left = 104, .top = 80, .width = 168, .height = 24},
          {.name = ZH("按钮2").bytes(), .kind = ControlKind::push_button,
           .left = 56, .top = 128, .width = 96, .height = 32, .caption = ZH("注册").bytes()},
          {.name = ZH("按钮1").bytes(), .kind = ControlKind::push_button,
           .left = 200, .top = 128, .width = 96, .height = 32, .caption = ZH("登陆").bytes(),
           .default_button = true},
      },
      .escape_closes = true};
  // clang-format on
}

// A function-local static, default-constructed on first use and then replaced by the handle
// `start` assigns. Every caller shares this one object.
Window& main_window() {
  static Window window;
  return window;
}

// Shared in the same way. `open_account_window` assigns a fresh window to it only when the one it
// holds is no longer alive.
Window& account_window() {
  static Window window;
  return window;
}

}  // namespace app
