// winhttp_request on the wire and on its failure paths, against scripted loopback servers.
#include <chrono>
#include <string>
#include <vector>

#include "tests/net/winhttp_test_support.h"
#include "tests/support/tls_server.h"
#include "tests/test_system.h"

namespace {

using namespace test_support;
using Clock = std::chrono::steady_clock;
namespace wh = platform::winhttp;

// Standard base64 over groups of three bytes: a group of n bytes yields n + 1 digits from its
// 24-bit value, and '=' fills the rest of the four, so Ma gives TWE=. The tests use it to build
// the expected Basic credentials.
std::string base64(std::string_view in) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, in.size() - i);
    unsigned v = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      v = v << 8 | (k < n ? static_cast<unsigned char>(in[i + k]) : 0);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out.push_back(k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=');
    }
  }
  return out;
}

// Elapsed time on the steady clock, as a double so the timing checks can compare with fractions
// such as 0.9.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The outputs of the response handling, each holding "before" until a call writes it, so that a
// failure can be seen to leave them as they were passed.
struct ResponseOutputs {
  Text new_cookies{"before"};
  Text headers{"before"};
  Text location{"before"};
  ByteSet bytes{"before"};

  // `args` with its response outputs pointed here.
  WinHttpArgs attached_to(WinHttpArgs args) {
    // args arrives by value and goes back with pointers into this object, so the ResponseOutputs
    // must outlive the request that uses them.
    args.new_cookies = &new_cookies;
    args.response_headers = &headers;
    args.location = &location;
    args.body_bytes = &bytes;
    return args;
  }

  void expect_left_as_passed() const {
    EXPECT_EQ(new_cookies, Text("before"));
    EXPECT_EQ(headers, Text("before"));
    EXPECT_EQ(location, Text("before"));
    // Each output is compared with its starting value, so any write, even an empty one, fails the
    // check.
    EXPECT_EQ(bytes, ByteSet("before"));
  }
};

TEST_F(WinHttpTest, LoginUrlAloneSendsTheDefaultBlockAndReturnsTheBody) {
  ScriptedServer server({{send(reply("200 OK", "ok|token"))}});
  Text status;
  const Text body =
      winhttp_request(Text(server.url("/lg.jsp?uid=u&pwd=p")), {.status_text = &status});

  // status_text receives the code and reason without the HTTP version.
  EXPECT_EQ(body, Text("ok|token"));
  EXPECT_EQ(status, Text("200 OK"));
  ASSERT_TRUE(server.wait_for_requests(1));
  const RecordedRequest request = server.requests().at(0);
  EXPECT_EQ(request.request_line, "GET /lg.jsp?uid=u&pwd=p HTTP/1.1");
  // Host carries the loopback address with the server's own port.
  EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(request.headers_without("Host"), kDefaultBlock + kServiceLines);
  EXPECT_EQ(request.body, "");
  // "HTTP/1.1 200 OK", "Content-Length: 8", "".
  EXPECT_EQ(dispatches_, complete_exchange_dispatches(3));
}

// The request line and the header block (Host aside) for the arguments of each row.
TEST_F(WinHttpTest, RequestLineHeaderBlockAndBody) {
  // The cookie texts outlive the table because rows point to them through args.cookies.
  Text cookies_a1("a=1");
  Text cookies_empty("");
  struct Row {
    const char* name;
    std::string path;  // after "http://127.0.0.1:<port>"
    WinHttpArgs args;
    std::string request_line;
    std::string block;
    std::string body;
  };
  const std::string ct = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string ua =
      "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n";
  const std::string middle =
      "Accept: text/html, application/xhtml+xml, */*\r\nAccept-Encoding: gbk, GB2312\r\n"
      "Accept-Language: zh-cn\r\n";
  const std::string cc = "Cache-Control: no-cache\r\n";
  // The expected blocks show the assembly order: the caller's lines as given, then each default
  // whose name the caller did not give, then Content-Length, then Cookie. Content-Type is added
  // only for POST, and Content-Length appears when there is a body or the verb is POST or PUT.
  const Row rows[] = {
      {"no path requests /", "", {}, "GET / HTTP/1.1", kDefaultBlock, ""},
      {"a query without a path requests / alone", "?x=1", {}, "GET / HTTP/1.1", kDefaultBlock, ""},
      {"path and query as given, no fragment",
       "/a/../b.jsp?x=1&y=%41#top",
       {},
       "GET /a/../b.jsp?x=1&y=%41 HTTP/1.1",
       kDefaultBlock,
       ""},
      {"blanks and Chinese go %-escaped as UTF-8",
       "/q?uid=a b&n=" + ZH("账号").bytes(),
       {},
       "GET /q?uid=a%20b&n=%E8%B4%A6%E5%8F%B7 HTTP/1.1",
       kDefaultBlock,
       ""},
      // A POST or PUT without a body still says so, for servers that want a length.
      {"POST gets the Content-Type line, and a length of 0",
       "/p",
       {.verb = Verb::post},
       "POST /p HTTP/1.1",
       ua + middle + ct + cc + "Content-Length: 0\r\n",
       ""},
      {"POST with a body",
       "/p",
       {.verb = Verb::post, .post_text = "a=1&b=2"},
       "POST /p HTTP/1.1",
       ua + middle + ct + cc + "Content-Length: 7\r\n",
       "a=1&b=2"},
      {"Content-Type given suppresses the default",
       "/p",
       {.verb = Verb::post, .headers = "Content-Type: text/plain"},
       "POST /p HTTP/1.1",
       "Content-Type: text/plain\r\n" + ua + middle + cc + "Content-Length: 0\r\n",
       ""},
      // The search is case-sensitive, so the default is added too, and adding it replaces the
      // header of the same name in its place.
      {"content-type in lower case gets the default as well",
       "/p",
       {.verb = Verb::post, .headers = "content-type: text/plain"},
       "POST /p HTTP/1.1",
       ct + ua + middle + cc + "Content-Length: 0\r\n",
       ""},
      {"verb 8 is GET without Content-Type",
       "/",
       {.verb = static_cast<Verb>(8)},
       "GET / HTTP/1.1",
       kDefaultBlock,
       ""},
      {"verb -1 is GET without Content-Type",
       "/",
       {.verb = static_cast<Verb>(-1)},
       "GET / HTTP/1.1",
       kDefaultBlock,
       ""},
      {"PUT with a body gets no Content-Type",
       "/u",
       {.verb = Verb::put, .post_text = "x"},
       "PUT /u HTTP/1.1",
       kDefaultBlock + "Content-Length: 1\r\n",
       "x"},
      {"GET with a body",
       "/g",
       {.verb = Verb::get, .post_text = "a=1"},
       "GET /g HTTP/1.1",
       kDefaultBlock + "Content-Length: 3\r\n",
       "a=1"},
      {"PUT without a body: a length of 0",
       "/u",
       {.verb = Verb::put},
       "PUT /u HTTP/1.1",
       kDefaultBlock + "Content-Length: 0\r\n",
       ""},
      {"DELETE without a body: no length",
       "/d",
       {.verb = Verb::delete_},
       "DELETE /d HTTP/1.1",
       kDefaultBlock,
       ""},
      {"HEAD with a body sends it",
       "/h",
       {.verb = Verb::head, .post_text = "a=1"},
       "HEAD /h HTTP/1.1",
       kDefaultBlock + "Content-Length: 3\r\n",
       "a=1"},
      {"user-agent in any case suppresses the default",
       "/",
       {.headers = "user-agent: X"},
       "GET / HTTP/1.1",
       "user-agent: X\r\n" + middle + cc,
       ""},
      {"several caller lines stay first, in order",
       "/",
       {.headers = "X-One: 1\r\nAccept: */*\r\nX-Two: 2"},
       "GET / HTTP/1.1",
       "X-One: 1\r\nAccept: */*\r\nX-Two: 2\r\n" + ua +
           "Accept-Encoding: gbk, GB2312\r\nAccept-Language: zh-cn\r\n" + cc,
       ""},
      {"a key inside a value counts as well",
       "/",
       {.headers = "X-Note: accept: y"},
       "GET / HTTP/1.1",
       "X-Note: accept: y\r\n" + ua + "Accept-Encoding: gbk, GB2312\r\nAccept-Language: zh-cn\r\n" +
           cc,
       ""},
      {"cookies add the Cookie line last",
       "/",
       {.cookies = &cookies_a1},
       "GET / HTTP/1.1",
       kDefaultBlock + "Cookie: a=1\r\n",
       ""},
      {"a cookie line in the headers, any case, suppresses it",
       "/",
       {.cookies = &cookies_a1, .headers = "COOKIE: b=2"},
       "GET / HTTP/1.1",
       "COOKIE: b=2\r\n" + kDefaultBlock,
       ""},
      {"empty cookies add no line",
       "/",
       {.cookies = &cookies_empty},
       "GET / HTTP/1.1",
       kDefaultBlock,
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh server per row makes requests().at(0) that row's request.
    ScriptedServer server({{send(reply("200 OK", "done"))}});
    Text status;
    // The row's args are copied so status_text can be set without touching the const table.
    WinHttpArgs args = row.args;
    args.status_text = &status;
    winhttp_request(Text(server.url(row.path)), args);
    EXPECT_EQ(status, Text("200 OK"));
    ASSERT_TRUE(server.wait_for_requests(1));
    const RecordedRequest request = server.requests().at(0);
    EXPECT_EQ(request.request_line, row.request_line);
    // Host is taken out and checked by other tests, leaving the row's block followed by
    // kServiceLines.
    EXPECT_EQ(request.headers_without("Host"), row.block + kServiceLines);
    EXPECT_EQ(request.body, row.body);
  }
}

TEST_F(WinHttpTest, HeadReadsNoBody) {
  // The server announces five body bytes but sends none.
  ScriptedServer server({{send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n")}});
  Text status;
  ByteSet bytes("x");
  const Text body = winhttp_request(
      Text(server.url("/")), {.verb = Verb::head, .status_text = &status, .body_bytes = &bytes});
  EXPECT_EQ(status, Text("200 OK"));
  EXPECT_EQ(body, Text());
  // bytes starts as x, so the empty ByteSet afterwards shows that the body output is written, with
  // nothing, for a HEAD.
  EXPECT_EQ(bytes, ByteSet());
  EXPECT_EQ(server.requests().at(0).request_line, "HEAD / HTTP/1.1");
}

TEST_F(WinHttpTest, ServerCredentialsOnlyWhenBothPartsAreGiven) {
  struct Row {
    const char* name;
    Text user, password;
    std::string authorization;
  };
  // User and password are joined with one colon and no escaping, so colons and percent signs in
  // either part reach the header unchanged; one part alone gives an empty Authorization value.
  const Row rows[] = {
      {"both, ':' and '%' intact", "u%41:x", "p:%3A", "Basic " + base64("u%41:x:p:%3A")},
      {"user alone", "user", "", ""},
      {"password alone", "", "secret", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server({{send(reply("200 OK"))}});
    winhttp_request(Text(server.url("/")),
                    {.server_user = row.user, .server_password = row.password});
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(server.requests().at(0).header("Authorization"), row.authorization);
  }
}

// The proxy is a scripted server; the destination is a port that refuses, so nothing but the
// proxy is ever reached.
TEST_F(WinHttpTest, HttpUrlThroughTheProxyAsAnAbsoluteUrl) {
  ScriptedServer proxy({{send(reply("200 OK", "via proxy"))}});
  RefusingPort destination;
  const std::string target = "127.0.0.1:" + std::to_string(destination.port());
  // The proxy credentials hold a colon and a percent sign, which the expected Basic value keeps as
  // they are.
  const Text body = winhttp_request(Text("http://" + target + "/x?y=1"),
                                    {.proxy = Text("127.0.0.1:" + std::to_string(proxy.port())),
                                     .proxy_user = "pu:1",
                                     .proxy_password = "pp%"});

  EXPECT_EQ(body, Text("via proxy"));
  ASSERT_TRUE(proxy.wait_for_requests(1));
  const RecordedRequest request = proxy.requests().at(0);
  // Wine's WinHTTP (8) asks the proxy for the path alone, and sends basic proxy credentials
  // only after a 407 answer, not with the first request.
  EXPECT_EQ(request.request_line, test_system::kWindows
                                      ? "GET /x?y=1 HTTP/1.1"
                                      : "GET http://" + target + "/x?y=1 HTTP/1.1");
  // Host names the destination, not the proxy.
  EXPECT_EQ(request.header("Host"), target);
  EXPECT_EQ(request.header("Proxy-Authorization"),
            test_system::kWindows ? "" : "Basic " + base64("pu:1:pp%"));
  // The remaining block, without Host and Proxy-Authorization, must be the same as for a direct
  // request.
  RecordedRequest rest = request;
  rest.headers = request.headers_without("Host");
  EXPECT_EQ(rest.headers_without("Proxy-Authorization"), kDefaultBlock + kServiceLines);
}

TEST_F(WinHttpTest, HttpsUrlTunnelsThroughTheProxy) {
  if constexpr (test_system::kWindows) {
    GTEST_SKIP() << "Wine's WinHTTP (8) sends no CONNECT: it starts TLS with the proxy itself, "
                    "and its handshake waits for an answer without a limit";
  }
  // The proxy answers the CONNECT with 403, so no tunnel opens: the call ends with the send
  // failure message and an empty body, and the refusing destination is never tried.
  ScriptedServer proxy({{send(reply("403 Forbidden"))}});
  RefusingPort destination;
  const std::string target = "127.0.0.1:" + std::to_string(destination.port());
  Text status;
  const Text body = winhttp_request(
      Text("https://" + target + "/x"),
      {.proxy = Text("127.0.0.1:" + std::to_string(proxy.port())), .status_text = &status});

  EXPECT_EQ(body, Text());
  EXPECT_EQ(status, ZH("711 发送请求失败!"));
  ASSERT_TRUE(proxy.wait_for_requests(1));
  EXPECT_EQ(proxy.requests().at(0).request_line, "CONNECT " + target + " HTTP/1.1");
}

// The certificate is verified: a self-signed one ends the call at the send, before any byte of
// the request is encrypted.
// The TLS test server is built on OpenSSL, which the Windows build has not; its stand-in code
// is left out there (a discarded statement needs no definition).
TEST_F(WinHttpTest, HttpsRefusesAnUntrustedCertificate) {
  if constexpr (test_system::kWindows) {
    GTEST_SKIP() << "no TLS test server on Windows (it is built on OpenSSL)";
  } else {
    SelfSignedTlsServer server;
    Text status;
    const Text body =
        winhttp_request(Text("https://127.0.0.1:" + std::to_string(server.port()) + "/"),
                        {.timeout = 5, .status_text = &status});
    EXPECT_EQ(body, Text());
    EXPECT_EQ(status, ZH("711 发送请求失败!"));
    // One connection with no finished handshake shows the request was stopped inside the
    // handshake.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.completed_handshakes(), 0);
  }
}

TEST_F(WinHttpTest, IdleLimitBetweenBytes) {
  // Silent: no status line within one second.
  {
    // stay_silent keeps the connection open without writing, so only the one-second idle limit can
    // end the call; the 0.9 to 2.5 s bounds leave room for scheduling.
    ScriptedServer server({{stay_silent()}});
    Text status;
    const auto start = Clock::now();
    const Text body =
        winhttp_request(Text(server.url("/")), {.timeout = 1, .status_text = &status});
    const double elapsed = seconds_since(start);
    EXPECT_EQ(body, Text());
    EXPECT_EQ(status, ZH("712 服务器未响应!"));
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 2.5);
  }
  // A byte every 300 ms: 2.4 s in all, never a second without a byte.
  {
    // Eight bytes at 300 ms take about 2.4 s, more than timeout = 1, so success shows the limit
    // applies to each gap between bytes, not to the whole exchange.
    ScriptedServer server(
        {{send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n"), drip("abcdefgh", 300)}});
    Text status;
    const auto start = Clock::now();
    const Text body =
        winhttp_request(Text(server.url("/")), {.timeout = 1, .status_text = &status});
    EXPECT_EQ(body, Text("abcdefgh"));
    EXPECT_EQ(status, Text("200 OK"));
    EXPECT_GT(seconds_since(start), 1.5);
  }
  // The same pause within the status line.
  {
    // The 17 bytes of the status line at 150 ms each take about 2.5 s, again longer than the
    // limit, yet each gap stays well inside it.
    ScriptedServer server({{drip("HTTP/1.1 200 OK\r\n", 150), send("Content-Length: 1\r\n\r\nz")}});
    const Text body = winhttp_request(Text(server.url("/")), {.timeout = 1});
    EXPECT_EQ(body, Text("z"));
  }
}

// Seconds to the four limits in milliseconds; a value beyond the range of the milliseconds is
// held at its end instead of overflowing.
TEST_F(WinHttpTest, TimeoutSecondsToMilliseconds) {
  struct Row {
    int timeout;
    int ms;
  };
  // 0 and negative timeouts fall back to 30000 ms, and INT_MAX seconds, far beyond the range of
  // the milliseconds, is held at 2147483647.
  const Row rows[] = {{5, 5000}, {1, 1000}, {0, 30000}, {-3, 30000}, {2147483647, 2147483647}};
  // One server answers every row; last_timeouts reports the four values the latest request passed
  // to the platform.
  ScriptedServer server({{send(reply("200 OK", "fine"))}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.timeout);
    EXPECT_EQ(winhttp_request(Text(server.url("/")), {.timeout = row.timeout}), Text("fine"));
    EXPECT_EQ(wh::testing::last_timeouts(),
              (wh::testing::TimeoutsGiven{row.ms, row.ms, row.ms, row.ms}));
  }
}

// Each failure: the message, the empty result, the outputs of the response handling untouched,
// and the dispatches of the stages reached.
TEST_F(WinHttpTest, FailuresOnTheWire) {
  RefusingPort refusing;
  ScriptedServer silent({{stay_silent()}});
  ScriptedServer closing({{close_connection()}});
  struct Row {
    const char* name;
    std::string url;
    const Text& message;
    int dispatches;
  };
  // Each malformed URL fails at the parse with 1 dispatch: no scheme, another scheme, an empty
  // host, a port above 65535, a port that is not a number and the empty text. A refused connection
  // stops at the send with 7, and a silent or closing server at the receive with 8.
  const Row rows[] = {
      {"no scheme", "127.0.0.1/x", ZH("701 解析URL地址失败!"), 1},
      {"another scheme", "ftp://127.0.0.1/x", ZH("701 解析URL地址失败!"), 1},
      {"no host", "http:///x", ZH("701 解析URL地址失败!"), 1},
      {"port out of range", "http://127.0.0.1:65536/", ZH("701 解析URL地址失败!"), 1},
      {"port not a number", "http://127.0.0.1:8o/", ZH("701 解析URL地址失败!"), 1},
      {"empty URL", "", ZH("701 解析URL地址失败!"), 1},
      {"refused connection", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/",
       ZH("711 发送请求失败!"), 7},
      {"silent server", silent.url("/"), ZH("712 服务器未响应!"), 8},
      {"closed before a status line", closing.url("/"), ZH("712 服务器未响应!"), 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The fixture's counter runs across all rows, so it is reset for each one.
    dispatches_ = 0;
    Text status("before");
    ResponseOutputs outputs;
    const auto start = Clock::now();
    const Text body =
        winhttp_request(Text(row.url), outputs.attached_to({.timeout = 1, .status_text = &status}));
    // With timeout = 1, every failure, the silent server included, must end within 2.5 s.
    EXPECT_LT(seconds_since(start), 2.5);
    EXPECT_EQ(body, Text());
    EXPECT_EQ(status, row.message);
    outputs.expect_left_as_passed();
    EXPECT_EQ(dispatches_, row.dispatches);
    // No handle may stay open on any failure path.
    EXPECT_EQ(wh::testing::open_handles(), 0);
  }
}

// After the headers, a failure is a failed read: the bytes before it are kept and, as the
// header query then succeeds, its status text replaces the read failure's message.
TEST_F(WinHttpTest, FailuresAfterTheHeadersKeepThePartialBody) {
  struct Row {
    const char* name;
    Script script;
  };
  // Each script breaks off after abc: a length of 100 is promised but not met, or the chunk
  // framing breaks after the first chunk.
  const Row rows[] = {
      {"closed mid-body",
       {send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"), close_connection()}},
      {"bad chunked encoding",
       {send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n")}},
      {"idle limit mid-body",
       {send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"), stay_silent()}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server({row.script});
    Text status("before");
    ByteSet bytes;
    Text headers;
    dispatches_ = 0;
    const Text body = winhttp_request(
        Text(server.url("/")),
        {.response_headers = &headers, .timeout = 1, .status_text = &status, .body_bytes = &bytes});
    EXPECT_EQ(body, Text("abc"));
    EXPECT_EQ(bytes, ByteSet("abc"));
    EXPECT_EQ(status, Text("200 OK"));
    // The raw headers start with the status line, so they are filled even though the body read
    // failed.
    EXPECT_EQ(text_left(headers, 17), Text("HTTP/1.1 200 OK\r\n"));
    // Each script's head has three lines, like the complete exchange it is compared with, so the
    // failed read changes no stage count.
    EXPECT_EQ(dispatches_, complete_exchange_dispatches(3));
  }
}

// Every step's refusal, forced through the platform layer's test seam.
TEST_F(WinHttpTest, EveryStepsFailureMessageAndDispatches) {
  using Role = wh::testing::Role;
  // The reply carries Set-Cookie and Location, so a step that ran too far would write new_cookies
  // or location.
  ScriptedServer server({{send(reply("200 OK", "body", "Set-Cookie: a=1\r\nLocation: /x\r\n"))}});
  struct Row {
    const char* name;
    Role role;
    int nth;
    WinHttpArgs args;
    const Text& message;
    int dispatches;
  };
  // fail_call(role, nth) makes the nth call of that role fail. Server credentials are set before
  // the proxy's, so the first set_credentials call is the server's when both are given and the
  // proxy's when only those are. The redirect option is the second set_option call, after the
  // cookie option, and is reached only with no_redirect. Credential and option failures show 0
  // dispatches; the other stages add one per step in the order of the rows.
  const Row rows[] = {
      {"platform", Role::check_platform, 1, {}, ZH("700 当前系统不支持WinHttp服务!"), 0},
      {"URL", Role::crack_url, 1, {}, ZH("701 解析URL地址失败!"), 1},
      {"session", Role::open_session, 1, {}, ZH("702 创建WinHttp会话失败!"), 2},
      {"connection", Role::connect, 1, {}, ZH("703 创建WinHttp连接失败!"), 3},
      {"request", Role::open_request, 1, {}, ZH("704 创建WinHttp请求失败!"), 4},
      {"timeouts", Role::set_timeouts, 1, {}, ZH("705 设置超时时间失败!"), 5},
      {"server credentials",
       Role::set_credentials,
       1,
       {.server_user = "u", .server_password = "p", .proxy_user = "v", .proxy_password = "q"},
       ZH("706 设置服务器凭证失败!"),
       0},
      {"proxy credentials",
       Role::set_credentials,
       1,
       {.proxy_user = "v", .proxy_password = "q"},
       ZH("707 设置代理凭证失败!"),
       0},
      {"cookie option", Role::set_option, 1, {}, ZH("708 禁止自动设置Cookies失败!"), 0},
      {"redirect option", Role::set_option, 2, {.no_redirect = true}, ZH("709 重定向设置失败!"), 0},
      {"header block", Role::add_headers, 1, {}, ZH("710 设置协议头失败!"), 6},
      {"send", Role::send, 1, {}, ZH("711 发送请求失败!"), 7},
      {"receive", Role::receive, 1, {}, ZH("712 服务器未响应!"), 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dispatches_ = 0;
    Text cookies("c=1"), status("before");
    ResponseOutputs outputs;
    WinHttpArgs args = outputs.attached_to(row.args);
    args.cookies = &cookies;
    args.status_text = &status;
    wh::testing::fail_call(row.role, row.nth);
    const Text body = winhttp_request(Text(server.url("/")), args);
    // Failures are cleared right after the call so they cannot reach the next row or test.
    wh::testing::clear_failures();
    EXPECT_EQ(body, Text());
    EXPECT_EQ(status, row.message);
    // The caller's cookies are input only and stay c=1 on every failure.
    EXPECT_EQ(cookies, Text("c=1"));
    outputs.expect_left_as_passed();
    EXPECT_EQ(dispatches_, row.dispatches);
    EXPECT_EQ(wh::testing::open_handles(), 0);
  }
}

TEST_F(WinHttpTest, FailedHeaderQueryWritesNothingAndDropsTheBody) {
  ScriptedServer server({{send(reply("200 OK", "body", "Set-Cookie: a=1\r\n"))}});
  Text status("before"), fresh("before");
  ByteSet bytes("before");
  // Only the second header query fails, so the earlier one succeeds. The status, new cookies and
  // body bytes then stay as passed, and the returned body is empty, after nine dispatches.
  wh::testing::fail_call(wh::testing::Role::query_headers, 2);
  const Text body = winhttp_request(
      Text(server.url("/")), {.new_cookies = &fresh, .status_text = &status, .body_bytes = &bytes});
  EXPECT_EQ(body, Text());
  EXPECT_EQ(status, Text("before"));
  EXPECT_EQ(fresh, Text("before"));
  EXPECT_EQ(bytes, ByteSet("before"));
  EXPECT_EQ(dispatches_, 9);
}

// A failed read leaves its message only when the header query fails as well; a failed
// data-available query is no failure at all.
TEST_F(WinHttpTest, ReadFailureMessageAndTheHeaderQuery) {
  using Role = wh::testing::Role;
  ScriptedServer server({{send(reply("200 OK", "body"))}});
  struct Row {
    const char* name;
    std::vector<std::pair<Role, int>> failures;
    const Text& status;
  };
  const Text ok("200 OK");
  const Row rows[] = {
      {"read", {{Role::read, 1}}, ok},
      {"read and header query",
       {{Role::read, 1}, {Role::query_headers, 2}},
       ZH("713 读取数据失败!")},
      {"data available", {{Role::query_data_available, 1}}, ok},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Several roles can fail at once. The second header query supplies the status text, so failing
    // it along with the read leaves the read's message in place.
    for (auto [role, nth] : row.failures) wh::testing::fail_call(role, nth);
    Text status;
    // The returned body is empty in every row, the failed data-available query included.
    EXPECT_EQ(winhttp_request(Text(server.url("/")), {.status_text = &status}), Text());
    wh::testing::clear_failures();
    EXPECT_EQ(status, row.status);
  }
}

TEST_F(WinHttpTest, MalformedHeaderLineIsRefused) {
  ScriptedServer server({{send(reply("200 OK"))}});
  // Four malformed blocks: a line without a colon, a name with a space, lines split by a bare LF,
  // and an empty name; each is refused with 710.
  for (const char* headers : {"no colon here", "Bad Name: x", "X-A: 1\nX-B: 2", ": empty"}) {
    SCOPED_TRACE(headers);
    Text status;
    winhttp_request(Text(server.url("/")), {.headers = headers, .status_text = &status});
    EXPECT_EQ(status, ZH("710 设置协议头失败!"));
  }
  // The server records no request at all, so the block is checked before anything is sent.
  EXPECT_EQ(server.requests().size(), 0u);
}

}  // namespace
