// Shared fixture of the winhttp_request tests: counts the dispatch points, clears injected
// failures, and checks after every test that no session, connection or request stayed open.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/literal.h"
#include "base/text.h"
#include "net/winhttp_request.h"
#include "net/winhttp_steps.h"
#include "platform/events/events.h"
#include "platform/winhttp/winhttp_testing.h"
#include "tests/support/scripted_server.h"
#include "tests/test_system.h"

class WinHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_pump_ = platform::set_event_pump([this] { ++dispatches_; });
  }
  void TearDown() override {
    platform::set_event_pump(previous_pump_);
    platform::winhttp::testing::clear_failures();
    EXPECT_EQ(platform::winhttp::testing::open_handles(), 0);
  }

  int dispatches_ = 0;

 private:
  std::function<void()> previous_pump_;
};

// The header block of a call with `url` alone.
inline const std::string kDefaultBlock =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n"
    "Cache-Control: no-cache\r\n";

// The lines WinHTTP writes after the caller's block (Host aside, wherever it stands): none on
// Linux; Wine's WinHTTP adds "Connection: Keep-Alive" as the last line of every request.
inline const std::string kServiceLines = test_system::kWindows ? "Connection: Keep-Alive\r\n" : "";
