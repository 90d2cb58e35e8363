// The response handling of winhttp_request: raw headers, status text, cookies, Location, body
// bytes and the result text, against scripted loopback servers.
#include <random>
#include <string>

#include "tests/net/winhttp_test_support.h"

namespace {

using namespace test_support;

TEST_F(WinHttpTest, StatusTextCookiesInAnyCaseAndNormalisedHeaders) {
  const std::string raw =
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nset-cookie: b=2\r\nSET-COOKIE: c=3\r\n"
      "Content-Length: 3\r\n\r\n";
  // One script whose body "abc" matches the Content-Length of 3; the three Set-Cookie lines differ
  // only in the letter case of the name.
  ScriptedServer server({{send(raw + "abc")}});
  // `fresh` starts as "old", so the expected value shows that the call replaces new_cookies rather
  // than appending to it.
  Text status, headers, fresh("old");
  const Text body = winhttp_request(
      Text(server.url("/")),
      {.new_cookies = &fresh, .response_headers = &headers, .status_text = &status});

  EXPECT_EQ(body, Text("abc"));
  EXPECT_EQ(status, Text("200 OK"));
  // Attributes such as "path=/" are dropped, and the pairs are joined with "; " in the order they
  // arrived.
  EXPECT_EQ(fresh, Text("a=1; b=2; c=3"));
  // Each Set-Cookie name is rewritten as "Set-Cookie", while the other lines keep their spelling.
  EXPECT_EQ(headers, Text("HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n"
                          "Set-Cookie: c=3\r\nContent-Length: 3\r\n\r\n"));
  // SetUp installs the event pump that counts each dispatch into dispatches_, so this checks how
  // many times the exchange pumped events.
  EXPECT_EQ(dispatches_, complete_exchange_dispatches(6));
}

TEST_F(WinHttpTest, NoSetCookieEmptiesNewCookies) {
  ScriptedServer server({{send(reply("404 Not Found", "missing"))}});
  Text status, fresh("old");
  winhttp_request(Text(server.url("/")), {.new_cookies = &fresh, .status_text = &status});
  EXPECT_EQ(status, Text("404 Not Found"));
  // Without any Set-Cookie line, new_cookies is emptied rather than left as "old".
  EXPECT_EQ(fresh, Text());
}

TEST_F(WinHttpTest, LocationWithRedirectsOff) {
  // The Location name is matched in any letter case.
  for (const char* line : {"Location: /next", "location: /next", "LOCATION: /next"}) {
    SCOPED_TRACE(line);
    ScriptedServer server({{send(reply("302 Found", "", std::string(line) + "\r\n"))}});
    Text status, location("before");
    winhttp_request(Text(server.url("/")),
                    {.no_redirect = true, .location = &location, .status_text = &status});
    EXPECT_EQ(status, Text("302 Found"));
    EXPECT_EQ(location, Text("/next"));
    // With no_redirect set, the 302 is reported and not followed, so only one request arrives.
    EXPECT_EQ(server.requests().size(), 1u);
  }
  // No Location line: the caller's value stays.
  ScriptedServer server({{send(reply("200 OK"))}});
  Text location("before");
  winhttp_request(Text(server.url("/")), {.location = &location});
  // Unlike new_cookies, `location` is only written when a Location line exists.
  EXPECT_EQ(location, Text("before"));
}

// Redirects followed: only the final response's headers count.
TEST_F(WinHttpTest, FollowedRedirectKeepsOnlyTheFinalResponse) {
  // Two scripts: the redirect, then the reply to the request it leads to.
  ScriptedServer server({
      {send(reply("302 Found", "moved", "Set-Cookie: r=1\r\nLocation: next\r\n"))},
      {send(reply("200 OK", "final", "Set-Cookie: f=2\r\n"))},
  });
  Text headers, fresh, location("before");
  const Text body =
      winhttp_request(Text(server.url("/dir/first")),
                      {.new_cookies = &fresh, .response_headers = &headers, .location = &location});
  EXPECT_EQ(body, Text("final"));
  // Only the 200 response's headers appear; its Content-Length of 5 is the length of "final".
  EXPECT_EQ(headers, Text("HTTP/1.1 200 OK\r\nSet-Cookie: f=2\r\nContent-Length: 5\r\n\r\n"));
  EXPECT_EQ(fresh, Text("f=2"));
  // A followed redirect leaves `location` untouched.
  EXPECT_EQ(location, Text("before"));
  ASSERT_EQ(server.requests().size(), 2u);
  // The relative "next" resolves against "/dir/first" and replaces its last segment.
  EXPECT_EQ(server.requests()[1].request_line, "GET /dir/next HTTP/1.1");
  // The library's own cookies are off: the redirect's cookie does not travel.
  EXPECT_EQ(server.requests()[1].header("Cookie"), "");
}

// Where each form of Location leads from "/dir/sub/first?a=1"; a target that cannot be
// followed ends the call as without a response.
TEST_F(WinHttpTest, RedirectTargets) {
  struct Row {
    std::string location;   // "PORT" stands for the server's port
    std::string next_line;  // empty: not followed
  };
  const Row rows[] = {
      {"next", "GET /dir/sub/next HTTP/1.1"},
      {"../up?q=1", "GET /dir/up?q=1 HTTP/1.1"},
      {"?b=2", "GET /dir/sub/first?b=2 HTTP/1.1"},
      {".", "GET /dir/sub/ HTTP/1.1"},
      {"..", "GET /dir/ HTTP/1.1"},
      {"/abs/./x/../y#part", "GET /abs/y HTTP/1.1"},
      {"//127.0.0.1:PORT/other?c", "GET /other?c HTTP/1.1"},
      {"HTTP://127.0.0.1:PORT", "GET / HTTP/1.1"},
      {"ftp://127.0.0.1:PORT/file", ""},
  };
  // Each row gets fresh servers, so request counts start at zero.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.location);
    // A Location with a host leads to `other`, one without back to `start`.
    ScriptedServer other({{send(reply("200 OK", "final"))}});
    const std::string other_url = other.url("/");
    std::string location = row.location;
    if (const std::size_t at = location.find("PORT"); at != std::string::npos) {
      const std::size_t colon = other_url.rfind(':');
      location.replace(at, 4, other_url.substr(colon + 1, other_url.size() - colon - 2));
    }
    ScriptedServer start({{send(reply("302 Found", "", "Location: " + location + "\r\n"))},
                          {send(reply("200 OK", "final"))}});
    Text status;
    const Text body =
        winhttp_request(Text(start.url("/dir/sub/first?a=1")), {.status_text = &status});
    // The ftp row is not followed. The only request is the first one, and the 712 status text is
    // reported as if no response came.
    if (row.next_line.empty()) {
      EXPECT_EQ(body, Text());
      EXPECT_EQ(status, ZH("712 服务器未响应!"));
      EXPECT_EQ(start.requests().size() + other.requests().size(), 1u);
      continue;
    }
    EXPECT_EQ(body, Text("final"));
    // Only the rows that carry a host contain "//"; "/abs/./x/../y#part" does not, so it goes back
    // to `start`. Its dot segments and fragment are removed.
    const bool elsewhere = location.find("//") != std::string::npos;
    const ScriptedServer& second = elsewhere ? other : start;
    // `start` has already served the first request, so its follow-up is the second; `other` sees
    // only one.
    ASSERT_TRUE(second.wait_for_requests(elsewhere ? 1 : 2));
    EXPECT_EQ(second.requests().back().request_line, row.next_line);
  }
}

TEST_F(WinHttpTest, RedirectLoopEnds) {
  // The Location names the same path that was requested, so each follow asks for "/loop" again.
  ScriptedServer server({{send(reply("302 Found", "", "Location: /loop\r\n"))}});
  Text status;
  const Text body = winhttp_request(Text(server.url("/loop")), {.status_text = &status});
  EXPECT_EQ(body, Text());
  EXPECT_EQ(status, ZH("712 服务器未响应!"));
  EXPECT_EQ(server.requests().size(), 11u);  // the first and ten redirects
}

TEST_F(WinHttpTest, InterimResponseDoesNotCount) {
  // The 100 Continue and the final 201 arrive in one send; X-Interim must not reach the reported
  // headers.
  ScriptedServer server(
      {{send("HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n" + reply("201 Created", "made"))}});
  Text status, headers;
  const Text body = winhttp_request(Text(server.url("/")),
                                    {.response_headers = &headers, .status_text = &status});
  if constexpr (test_system::kWindows) {
    // Wine's WinHTTP refuses a response that an interim one precedes: WinHttpReceiveResponse
    // fails with ERROR_WINHTTP_INVALID_SERVER_RESPONSE and no header of either can be read.
    EXPECT_EQ(body, Text());
    EXPECT_EQ(status, ZH("712 服务器未响应!"));
    EXPECT_EQ(headers, Text());
    return;
  }
  EXPECT_EQ(body, Text("made"));
  EXPECT_EQ(status, Text("201 Created"));
  EXPECT_EQ(headers, Text("HTTP/1.1 201 Created\r\nContent-Length: 4\r\n\r\n"));
}

TEST_F(WinHttpTest, HeadersBeyond64KiB) {
  // Wine's WinHTTP keeps the first 1459 characters of a longer header line and drops the rest
  // before any of it can be read: 58,498 characters here.
  const std::size_t kept = test_system::kWindows ? 1459 : std::string::npos;
  std::string extra, expected = "HTTP/1.1 200 OK\r\n";
  // Forty lines of 2012 or 2013 characters plus CRLF come to about 80,590 bytes, past 64 KiB.
  for (int i = 0; i < 40; ++i) {
    const std::string line = "X-Filler-" + std::to_string(i) + ": " + std::string(2000, 'f');
    extra += line + "\r\n";
    expected += line.substr(0, kept) + "\r\n";
  }
  // The cookie comes after all the filler, so new_cookies proves that the headers were read to
  // their end.
  extra += "Set-Cookie: late=1\r\n";
  expected += "Set-Cookie: late=1\r\nContent-Length: 3\r\n\r\n";
  ScriptedServer server({{send(reply("200 OK", "big", extra))}});
  Text status, headers, fresh;
  const Text body = winhttp_request(
      Text(server.url("/")),
      {.new_cookies = &fresh, .response_headers = &headers, .status_text = &status});
  EXPECT_EQ(body, Text("big"));
  EXPECT_EQ(status, Text("200 OK"));
  EXPECT_EQ(headers, Text(expected));
  EXPECT_GT(text_length(headers), test_system::kWindows ? 58000 : 80000);
  EXPECT_EQ(fresh, Text("late=1"));
}

TEST_F(WinHttpTest, ZeroByteEndsTheTextButNotTheBytes) {
  const std::string raw("ab\0cd", 5);
  ScriptedServer server({{send(reply("200 OK", raw))}});
  ByteSet bytes;
  const Text body = winhttp_request(Text(server.url("/")), {.body_bytes = &bytes});
  // The result text stops at the zero byte, while body_bytes keeps all five bytes.
  EXPECT_EQ(body, Text("ab"));
  EXPECT_EQ(bytes, ByteSet(raw));
}

// A body far larger than any piece, with zero bytes, chunked and not: every byte in order.
TEST_F(WinHttpTest, LargeBodyArrivesWhole) {
  // A fixed seed makes the body the same on every run.
  std::mt19937 random(7);
  // 3,145,745 bytes: 31 full 100,000-byte chunks and a last one of 45,745.
  std::string raw(3 * 1024 * 1024 + 17, '\0');
  for (char& c : raw) c = static_cast<char>(random());
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < raw.size(); at += 100000) {
    const std::size_t n = std::min<std::size_t>(100000, raw.size() - at);
    char size[16];
    // Chunk sizes are written in hex, so 100000 becomes "186a0".
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    chunked.append(size).append(raw, at, n).append("\r\n");
  }
  // The zero-size chunk and blank line end the chunked body.
  chunked += "0\r\n\r\n";
  // The same bytes are sent first with Content-Length, then chunked.
  for (const std::string& response : {reply("200 OK", raw), chunked}) {
    ScriptedServer server({{send(response)}});
    ByteSet bytes;
    Text status;
    winhttp_request(Text(server.url("/")), {.status_text = &status, .body_bytes = &bytes});
    EXPECT_EQ(status, Text("200 OK"));
    EXPECT_TRUE(bytes == ByteSet(raw));
  }
}

TEST_F(WinHttpTest, DeclaredCharsetDecodesTheResult) {
  const std::string page = "<html><head><meta charset=\"utf-8\"></head>中文</html>";
  ScriptedServer server({{send(reply("200 OK", page))}});
  ByteSet bytes;
  const Text body = winhttp_request(Text(server.url("/")), {.body_bytes = &bytes});
  // The page declares utf-8, so the result text is decoded from UTF-8 and the Chinese characters
  // survive.
  EXPECT_EQ(body, ZH("<html><head><meta charset=\"utf-8\"></head>中文</html>"));
  EXPECT_EQ(bytes, ByteSet(page));  // the bytes as they came
}

TEST_F(WinHttpTest, MergeOnAndOff) {
  struct Row {
    const char* name;
    bool merge;
    Text new_cookies;
    Text cookies_after;
  };
  // With merge, x=3 from the response replaces x=1 and y=2 stays, and both outputs hold that
  // string. Without merge, the caller's string is kept and new_cookies holds only x=3.
  const Row rows[] = {
      {"merge", true, "x=3; y=2", "x=3; y=2"},
      {"no merge", false, "x=3", "x=1; y=2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server({{send(reply("200 OK", "", "Set-Cookie: x=3; path=/\r\n"))}});
    Text cookies("x=1; y=2"), fresh;
    winhttp_request(Text(server.url("/")),
                    {.cookies = &cookies, .new_cookies = &fresh, .merge = row.merge});
    EXPECT_EQ(fresh, row.new_cookies);
    EXPECT_EQ(cookies, row.cookies_after);
    // The caller's cookies go out unchanged in either row, because merging happens only after the
    // response.
    EXPECT_EQ(server.requests().at(0).header("Cookie"), "x=1; y=2");
  }
}

}  // namespace
