// The steps of winhttp_request, with the status text a failure of each leaves and the events
// dispatched on the way (internal to net/; tests count with it).
//
// Pending events are dispatched (platform::process_events) at these points of a call, and only
// there:
// - once for every stage reached (the rows marked `stage`), as the call unwinds; the last
//   stage, the header query, ends the response handling with its dispatch;
// - after each line of the response headers, and after the charset step (handle_raw_response).
// So a complete exchange dispatches once per stage, once per header line and once for the
// charset step. A failed stage still dispatches for every stage reached, itself included. A
// failure of a step that is no stage (the platform check, credentials, options) returns at
// once and dispatches nothing. A failed body read is no ending: the call goes on with the
// bytes read so far.
#pragma once

#include <cstddef>
#include <iterator>

enum class WinHttpStep {
  platform,
  parse_url,
  session,
  connection,
  request,
  timeouts,
  server_credentials,
  proxy_credentials,
  cookie_option,
  redirect_option,
  header_block,
  send,
  receive,
  read_body,
  header_query,
};

struct WinHttpStepRow {
  WinHttpStep step;
  const char* message;  // UTF-8; the status text a failure of the step leaves, null for none
  bool stage;           // once reached, its dispatch runs
};

// In the order of the steps, one row each.
inline constexpr WinHttpStepRow kWinHttpSteps[] = {
    {WinHttpStep::platform, "700 当前系统不支持WinHttp服务!", false},
    {WinHttpStep::parse_url, "701 解析URL地址失败!", true},
    {WinHttpStep::session, "702 创建WinHttp会话失败!", true},
    {WinHttpStep::connection, "703 创建WinHttp连接失败!", true},
    {WinHttpStep::request, "704 创建WinHttp请求失败!", true},
    {WinHttpStep::timeouts, "705 设置超时时间失败!", true},
    {WinHttpStep::server_credentials, "706 设置服务器凭证失败!", false},
    {WinHttpStep::proxy_credentials, "707 设置代理凭证失败!", false},
    {WinHttpStep::cookie_option, "708 禁止自动设置Cookies失败!", false},
    {WinHttpStep::redirect_option, "709 重定向设置失败!", false},
    {WinHttpStep::header_block, "710 设置协议头失败!", true},
    {WinHttpStep::send, "711 发送请求失败!", true},
    {WinHttpStep::receive, "712 服务器未响应!", true},
    {WinHttpStep::read_body, "713 读取数据失败!", false},
    {WinHttpStep::header_query, nullptr, true},
};

constexpr const WinHttpStepRow& winhttp_step(WinHttpStep step) {
  return kWinHttpSteps[static_cast<std::size_t>(step)];
}

constexpr bool rows_in_step_order() {
  for (std::size_t i = 0; i < std::size(kWinHttpSteps); ++i) {
    if (static_cast<std::size_t>(kWinHttpSteps[i].step) != i) return false;
  }
  return true;
}
static_assert(rows_in_step_order());

// The dispatches of a complete exchange whose raw headers split into `header_lines` lines at
// CR LF (the empty line after the headers among them).
constexpr int complete_exchange_dispatches(int header_lines) {
  int stages = 0;
  for (const WinHttpStepRow& row : kWinHttpSteps) stages += row.stage ? 1 : 0;
  return stages + header_lines + 1;
}
