// Both request functions at the edges of HTTP that they share through the exchange engine:
// HEAD with a body, redirects (which codes are followed, what becomes of the method and the
// body, what stays behind on another host), against scripted loopback servers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/literal.h"
#include "base/text.h"
#include "net/winhttp_request.h"
#include "net/wininet_request.h"
#include "platform/stack/testing.h"
#include "platform/winhttp/winhttp_testing.h"
#include "platform/wininet/wininet_testing.h"
#include "tests/support/peak_memory.h"
#include "tests/support/scripted_server.h"
#include "tests/test_system.h"

namespace {

using namespace test_support;
using Clock = std::chrono::steady_clock;

enum class Function { winhttp, wininet };
const Function kFunctions[] = {Function::winhttp, Function::wininet};

const char* name_of(Function f) {
  return f == Function::winhttp ? "winhttp_request" : "wininet_request";
}

struct Answer {
  std::string body;
  std::string status_line;  // the first line of the response headers
};

// One call with `verb`, `body` and extra header lines; the body and the status line it got.
Answer call(Function f, const std::string& url, Verb verb, const std::string& body,
            const std::string& headers = {}) {
  Text raw;
  Answer answer;
  if (f == Function::winhttp) {
    ByteSet bytes;
    winhttp_request(Text(url), {.verb = verb,
                                .post_text = Text(body),
                                .headers = Text(headers),
                                .response_headers = &raw,
                                .body_bytes = &bytes});
    answer.body = bytes.storage();
  } else {
    Text block(headers);
    answer.body = wininet_request(Text(url), {.verb = verb,
                                              .post_text = Text(body),
                                              .headers = headers.empty() ? nullptr : &block,
                                              .response_headers = &raw})
                      .storage();
  }
  answer.status_line = raw.bytes().substr(0, raw.bytes().find("\r\n"));
  return answer;
}

class RequestEdgesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::wininet::testing::clear_cookie_store(); }
  void TearDown() override {
    EXPECT_EQ(platform::winhttp::testing::open_handles(), 0);
    EXPECT_EQ(platform::wininet::testing::open_handles(), 0);
  }
};

// The server announces a body and keeps the connection open without sending it: a HEAD
// request, whose reply never has a body, must not wait for one (both functions would wait 30 s
// of silence otherwise). The request's own body still goes out.
TEST_F(RequestEdgesTest, HeadWithABodyWaitsForNoReplyBody) {
  for (Function f : kFunctions) {
    SCOPED_TRACE(name_of(f));
    ScriptedServer server({{send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"), stay_silent()}});
    const auto start = Clock::now();
    const Answer answer = call(f, server.url("/h"), Verb::head, "a=1");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "hang check";
    EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.body, "");
    ASSERT_TRUE(server.wait_for_requests(1));
    const RecordedRequest request = server.requests().at(0);
    EXPECT_EQ(request.request_line, "HEAD /h HTTP/1.1");
    EXPECT_EQ(request.header("Content-Length"), "3");
    EXPECT_EQ(request.body, "a=1");
  }
}

// The request that follows each redirect: its request line, length and body, and no header
// describing a body that was dropped with the method.
TEST_F(RequestEdgesTest, RedirectMethodAndBody) {
  struct Row {
    const char* name;
    int code;
    Verb verb;
    std::string body;
    std::string next_line;
    std::string next_length;  // the Content-Length value; empty: none sent
    std::string next_body;
    bool winhttp_only = false;  // wininet_request sends no body with GET
  };
  const Row rows[] = {
      {"301 turns POST into GET", 301, Verb::post, "a=1", "GET /next HTTP/1.1", "", ""},
      {"302 turns POST into GET", 302, Verb::post, "a=1", "GET /next HTTP/1.1", "", ""},
      {"302 turns an empty POST into GET", 302, Verb::post, "", "GET /next HTTP/1.1", "", ""},
      {"303 turns POST into GET", 303, Verb::post, "a=1", "GET /next HTTP/1.1", "", ""},
      {"303 turns PUT into GET", 303, Verb::put, "x", "GET /next HTTP/1.1", "", ""},
      {"303 turns DELETE into GET", 303, Verb::delete_, "", "GET /next HTTP/1.1", "", ""},
      {"303 keeps HEAD", 303, Verb::head, "", "HEAD /next HTTP/1.1", "", ""},
      {"301 keeps PUT and its body", 301, Verb::put, "x", "PUT /next HTTP/1.1", "1", "x"},
      {"302 keeps DELETE", 302, Verb::delete_, "", "DELETE /next HTTP/1.1", "", ""},
      {"302 keeps DELETE and its body", 302, Verb::delete_, "k", "DELETE /next HTTP/1.1", "1", "k"},
      {"307 keeps POST and its body", 307, Verb::post, "a=1", "POST /next HTTP/1.1", "3", "a=1"},
      {"307 keeps an empty POST with its length", 307, Verb::post, "", "POST /next HTTP/1.1", "0",
       ""},
      {"308 keeps PUT and its body", 308, Verb::put, "x", "PUT /next HTTP/1.1", "1", "x"},
      {"308 keeps HEAD and its body", 308, Verb::head, "h", "HEAD /next HTTP/1.1", "1", "h"},
      {"301 keeps GET and its body", 301, Verb::get, "g", "GET /next HTTP/1.1", "1", "g", true},
  };
  for (Function f : kFunctions) {
    for (const Row& row : rows) {
      if (row.winhttp_only && f != Function::winhttp) continue;
      SCOPED_TRACE(std::string(name_of(f)) + ": " + row.name);
      ScriptedServer server({
          {send(reply(std::to_string(row.code) + " Moved", "moved", "Location: /next\r\n"))},
          {send(reply("200 OK", "final"))},
      });
      const Answer answer =
          call(f, server.url("/first"), row.verb, row.body, "Content-Language: zh-CN");
      EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK");
      EXPECT_EQ(answer.body, row.verb == Verb::head ? "" : "final");
      ASSERT_TRUE(server.wait_for_requests(2));
      const std::vector<RecordedRequest> requests = server.requests();
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1].request_line, row.next_line);
      // WinINet writes a length for every method but GET, 0 included.
      const bool length_zero = test_system::kWindows && f == Function::wininet &&
                               row.next_length.empty() && row.next_line.rfind("GET ", 0) != 0;
      EXPECT_EQ(requests[1].header("Content-Length"), length_zero ? "0" : row.next_length);
      EXPECT_EQ(requests[1].body, row.next_body);
      const bool method_changed =
          row.code == 303 || ((row.code == 301 || row.code == 302) && row.verb == Verb::post);
      EXPECT_EQ(requests[0].header("Content-Language"), "zh-CN");
      EXPECT_EQ(requests[1].header("Content-Language"), method_changed ? "" : "zh-CN");
      if (method_changed) {
        EXPECT_EQ(requests[1].header("Content-Type"), "");
      }
    }
  }
}

// Only 301, 302, 303, 307 and 308 are followed; any other 3xx with a Location is the final
// response, with its own status, headers and body.
TEST_F(RequestEdgesTest, OtherRedirectCodesAreFinal) {
  struct Row {
    std::string status;
    std::string body;  // 304 has none, whatever it announces
  };
  const Row rows[] = {
      {"300 Multiple Choices", "choose"},
      {"304 Not Modified", ""},
      {"305 Use Proxy", "proxy"},
      {"399 Whatever", "own body"},
  };
  for (Function f : kFunctions) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(name_of(f)) + ": " + row.status);
      ScriptedServer server({
          {send(reply(row.status, row.body, "Location: /next\r\nX-Own: 1\r\n"))},
          {send(reply("200 OK", "followed"))},
      });
      Text status, headers;
      std::string body;
      if (f == Function::winhttp) {
        ByteSet bytes;
        winhttp_request(
            Text(server.url("/")),
            {.response_headers = &headers, .status_text = &status, .body_bytes = &bytes});
        EXPECT_EQ(status, Text(row.status));
        body = bytes.storage();
      } else {
        body = wininet_request(Text(server.url("/")), {.response_headers = &headers}).storage();
      }
      EXPECT_EQ(body, row.body);
      EXPECT_EQ(text_left(headers, 9 + static_cast<int>(row.status.size())),
                Text("HTTP/1.1 " + row.status));
      EXPECT_NE(find_text(headers, "X-Own: 1"), -1);
      EXPECT_EQ(server.requests().size(), 1u);
    }
  }
}

// A redirect to another port leaves the caller's Cookie and Authorization lines (and the
// server credentials) behind; a redirect on the same server keeps them.
TEST_F(RequestEdgesTest, RedirectElsewhereLeavesCookieAndAuthorizationBehind) {
  for (Function f : kFunctions) {
    for (bool same_server : {true, false}) {
      SCOPED_TRACE(std::string(name_of(f)) + (same_server ? ": same server" : ": elsewhere"));
      ScriptedServer elsewhere({{send(reply("200 OK", "there"))}});
      const std::string target = same_server ? "/next" : elsewhere.url("/next");
      ScriptedServer start({{send(reply("302 Found", "", "Location: " + target + "\r\n"))},
                            {send(reply("200 OK", "here"))}});
      // wininet_request has no server credentials: its caller writes the line itself.
      const std::string url = start.url("/start");
      std::string body;
      if (f == Function::winhttp) {
        ByteSet bytes;
        winhttp_request(Text(url), {.headers = Text("Cookie: c=1"),
                                    .server_user = "u",
                                    .server_password = "p",
                                    .body_bytes = &bytes});
        body = bytes.storage();
      } else {
        Text block("Cookie: c=1\r\nAuthorization: Basic dTpw");
        body = wininet_request(Text(url), {.headers = &block}).storage();
      }
      EXPECT_EQ(body, same_server ? "here" : "there");
      const ScriptedServer& second = same_server ? start : elsewhere;
      ASSERT_TRUE(second.wait_for_requests(same_server ? 2 : 1));
      const RecordedRequest next = second.requests().back();
      EXPECT_EQ(next.request_line, "GET /next HTTP/1.1");
      EXPECT_EQ(next.header("Cookie"), same_server ? "c=1" : "");
      EXPECT_EQ(next.header("Authorization"), same_server ? "Basic dTpw" : "");
    }
  }
}

// The process-wide store takes the cookies a followed redirect sets, and the next request of
// the same call already sends them.
TEST_F(RequestEdgesTest, RedirectCookiesGoIntoTheStore) {
  ScriptedServer server({
      {send(reply("302 Found", "", "Set-Cookie: r=1; Path=/\r\nLocation: /next\r\n"))},
      {send(reply("200 OK", "final"))},
  });
  EXPECT_EQ(wininet_request(Text(server.url("/first"))), ByteSet("final"));
  ASSERT_TRUE(server.wait_for_requests(2));
  EXPECT_EQ(server.requests()[1].header("Cookie"), "r=1");
}

// A body that never ends, with the limit lowered to 1 MiB: both functions stop there, with the
// bytes up to the limit, as after a failed read, and the memory taken stays near the limit.
TEST_F(RequestEdgesTest, EndlessBodyEndsAtTheLimit) {
  constexpr std::size_t kLimit = 1u << 20;
  const std::size_t previous = platform::stack::testing::set_body_limit(kLimit);
  const std::string piece(4096, 'e');
  char size_line[16];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
  struct Row {
    const char* name;
    Script script;
  };
  const Row rows[] = {
      {"until the connection closes", {send("HTTP/1.1 200 OK\r\n\r\n"), send_endlessly(piece)}},
      {"chunked",
       {send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"),
        send_endlessly(size_line + piece + "\r\n")}},
  };
  for (Function f : kFunctions) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(name_of(f)) + ": " + row.name);
      ScriptedServer server({row.script});
      const bool measure = test_support::reset_peak_rss();
      const long rss_before = test_support::status_kib("VmRSS:");
      const auto start = Clock::now();
      std::string body;
      if (f == Function::winhttp) {
        ByteSet bytes;
        Text status;
        const Text text = winhttp_request(
            Text(server.url("/")), {.timeout = 5, .status_text = &status, .body_bytes = &bytes});
        // The read failed; the header query that follows replaces its message.
        EXPECT_EQ(status, Text("200 OK"));
        EXPECT_EQ(text_length(text), static_cast<int>(kLimit));
        body = std::move(bytes.storage());
      } else {
        body = wininet_request(Text(server.url("/"))).storage();
      }
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(60)) << "hang check";
      EXPECT_EQ(body.size(), kLimit);
      EXPECT_EQ(body.find_first_not_of('e'), std::string::npos);
      if (measure) {
        EXPECT_LT(test_support::status_kib("VmHWM:") - rss_before, 64 * 1024)
            << "peak resident memory grew too much";
      }
    }
  }
  // Without the header query to replace it, winhttp_request's read failure shows.
  ScriptedServer server({{send("HTTP/1.1 200 OK\r\n\r\n"), send_endlessly(piece)}});
  platform::winhttp::testing::fail_call(platform::winhttp::testing::Role::query_headers, 2);
  Text status;
  EXPECT_EQ(winhttp_request(Text(server.url("/")), {.timeout = 5, .status_text = &status}), Text());
  platform::winhttp::testing::clear_failures();
  EXPECT_EQ(status, ZH("713 读取数据失败!"));
  platform::stack::testing::set_body_limit(previous);
}

}  // namespace
