// The platform::winhttp contract itself, on both systems: URL cracking, the failures tests
// inject, and proxy choice.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/winhttp/winhttp_testing.h"
#include "platform/wininet/wininet_testing.h"
#include "tests/support/scripted_server.h"

namespace {

using namespace test_support;
namespace wh = platform::winhttp;

// ASCII as UTF-16LE bytes, with the terminator.
std::string utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out.append({c, '\0'});
  return out.append(2, '\0');
}

// `length` code units at `at` back to ASCII.
std::string ascii(const char* at, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) out.push_back(at[2 * i]);
  return out;
}

TEST(CrackUrl, Parts) {
  struct Row {
    const char* url;
    int scheme_number;
    std::string scheme, host;
    int port;
    std::string path, extra;
  };
  const Row rows[] = {
      {"http://h/p?q=1#f", 1, "http", "h", 80, "/p", "?q=1#f"},
      {"https://bb.cc", 2, "https", "bb.cc", 443, "", ""},
      {"HTTP://user:pw@bb.cc:8012/lg.jsp?uid=u", 1, "HTTP", "bb.cc", 8012, "/lg.jsp", "?uid=u"},
      {"http://h?x=1", 1, "http", "h", 80, "", "?x=1"},
      {"http://h:/x", 1, "http", "h", 80, "/x", ""},
      {"https://[::1]:999/a/b", 2, "https", "[::1]", 999, "/a/b", ""},
      {"http://h/a@b:c", 1, "http", "h", 80, "/a@b:c", ""},
      {"http://h:00080", 1, "http", "h", 80, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const std::string url = utf16(row.url);
    wh::UrlComponents parts;
    ASSERT_TRUE(wh::crack_url(url, -1, parts));
    EXPECT_EQ(parts.scheme_number, row.scheme_number);
    EXPECT_EQ(ascii(parts.scheme, parts.scheme_length), row.scheme);
    EXPECT_EQ(ascii(parts.host, parts.host_length), row.host);
    EXPECT_EQ(parts.port, row.port);
    EXPECT_EQ(ascii(parts.url_path, parts.url_path_length), row.path);
    EXPECT_EQ(ascii(parts.extra_info, parts.extra_info_length), row.extra);
  }
}

TEST(CrackUrl, MalformedLeavesThePartsAlone) {
  for (const char* url :
       {"", "h/x", "ftp://h/", "http:/h/", "http://", "http://:80/", "http://user@/x",
        "http://h:0/", "http://h:65536/", "http://h:12a/", "http://h:99999999999/"}) {
    SCOPED_TRACE(url);
    wh::UrlComponents parts;
    parts.port = 7;
    EXPECT_FALSE(wh::crack_url(utf16(url), -1, parts));
    EXPECT_EQ(parts.port, 7);
  }
  // The length counts: the same text cut before its port is well formed.
  wh::UrlComponents parts;
  EXPECT_TRUE(wh::crack_url(utf16("http://h:99999"), 8, parts));
  EXPECT_EQ(parts.port, 80);
}

// The failures a test injects: each call of a role counts in every failure pending for that
// role of that stack, a failure strikes once, and clearing forgets what is still pending.
TEST(InjectedFailures, CountEveryCallAndStrikeOnce) {
  using Role = wh::testing::Role;
  wh::testing::fail_call(Role::check_platform, 1);
  wh::testing::fail_call(Role::check_platform, 3);
  wh::testing::fail_call(Role::check_platform, 0);  // arms nothing
  wh::testing::fail_call(Role::crack_url, 1);
  // The other stack's first role has the same number as check_platform.
  platform::wininet::testing::fail_call(platform::wininet::testing::Role::open_session, 2);
  std::vector<bool> platform_checks;
  for (int i = 0; i < 5; ++i) platform_checks.push_back(wh::check_platform());
  EXPECT_EQ(platform_checks, (std::vector<bool>{false, true, false, true, true}));
  wh::UrlComponents parts;
  EXPECT_FALSE(wh::crack_url(utf16("http://h/"), -1, parts));
  EXPECT_TRUE(wh::crack_url(utf16("http://h/"), -1, parts));

  wh::testing::fail_call(Role::check_platform, 1);
  wh::testing::clear_failures();
  EXPECT_TRUE(wh::check_platform());
  EXPECT_TRUE(platform::wininet::open_session("agent", platform::wininet::Access::direct));
}

// A named proxy entry serves the scheme it names, or both without one; a request no entry
// serves goes direct. The target is a plain server, so an https request to it fails either way:
// what counts is who was contacted.
TEST(NamedProxy, ServesItsSchemeOnly) {
  struct Row {
    const char* name;
    std::string prefix;  // before the proxy's "host:port"
    bool secure;
    bool through_proxy;
  };
  const Row rows[] = {
      {"http entry, http request", "http=", false, true},
      {"http entry, https request", "http=", true, false},
      {"https entry, http request", "https=", false, false},
      {"entry for both, https request", "", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto proxy = std::make_unique<ScriptedServer>(std::vector<Script>{{send(reply("200 OK"))}});
    auto target = std::make_unique<ScriptedServer>(std::vector<Script>{{send(reply("200 OK"))}});
    auto session = wh::open_session(
        wh::Access::named_proxy, utf16(row.prefix + "127.0.0.1:" + std::to_string(proxy->port())));
    ASSERT_TRUE(session);
    auto connection = wh::connect(*session, utf16("127.0.0.1"), target->port());
    auto request = wh::open_request(*connection, utf16("GET"), utf16("/"), row.secure);
    ASSERT_TRUE(wh::set_timeouts(*request, 300, 300, 300, 300));
    // Sent on a thread of its own: Wine's WinHTTP waits for a TLS handshake without a limit, so
    // an https request to a plain server ends only when the servers close their connections.
    std::thread sending([&] { static_cast<void>(wh::send_request(*request, nullptr, 0)); });
    const ScriptedServer& contacted = row.through_proxy ? *proxy : *target;
    const ScriptedServer& passed_by = row.through_proxy ? *target : *proxy;
    EXPECT_TRUE(contacted.wait_for_connections(1));
    EXPECT_EQ(passed_by.connections(), 0);
    proxy.reset();
    target.reset();
    sending.join();
  }
  EXPECT_FALSE(wh::open_session(wh::Access::named_proxy, utf16(" ; ")));
}

}  // namespace
