// The parts of the libcurl exchange engine under the Linux request stacks that the request
// functions do not reach: small reads, the shared cookie store, exchanges one after another and
// one inside another on a thread.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/exchange/cookie_store.h"
#include "platform/exchange/exchange.h"
#include "tests/support/scripted_server.h"

namespace {

using namespace test_support;
namespace pc = platform::exchange;

// Reads smaller than what is ready, and the end of the body reported again and again.
TEST(Exchange, SmallReadsDeliverEveryByteOnce) {
  std::string body;
  for (int i = 0; i < 20000; ++i) body += std::to_string(i % 10);
  ScriptedServer server({{send(reply("200 OK", body))}});
  pc::Exchange exchange;
  pc::ExchangeRequest request;
  request.host = "127.0.0.1";
  request.port = server.port();
  ASSERT_TRUE(exchange.send(request));
  ASSERT_TRUE(exchange.receive());
  std::string received;
  char piece[1000];
  std::size_t got = 0;
  while (exchange.read(piece, sizeof piece, got) && got > 0) received.append(piece, got);
  EXPECT_EQ(received, body);
  EXPECT_TRUE(exchange.read(piece, sizeof piece, got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(exchange.data_available(), 0u);
  EXPECT_FALSE(exchange.send(request));  // one exchange per object
}

// Without a store no cookie is kept; with one, the next exchange on it sends what the last
// one was given.
TEST(Exchange, CookieStoreCarriesCookiesBetweenExchanges) {
  ScriptedServer server({{send(reply("200 OK", "", "Set-Cookie: sid=7; path=/\r\n"))}});
  pc::CookieStore store;
  ASSERT_TRUE(store.valid());
  const auto exchange_once = [&](pc::CookieStore* cookies) {
    pc::Exchange exchange;
    pc::ExchangeRequest request;
    request.host = "127.0.0.1";
    request.port = server.port();
    request.cookie_store = cookies;
    ASSERT_TRUE(exchange.send(request));
    ASSERT_TRUE(exchange.receive());
    while (exchange.data_available() > 0) {
      char sink[256];
      std::size_t got = 0;
      ASSERT_TRUE(exchange.read(sink, sizeof sink, got));
    }
  };
  exchange_once(nullptr);
  exchange_once(nullptr);
  exchange_once(&store);
  exchange_once(&store);
  ASSERT_TRUE(server.wait_for_requests(4));
  const auto requests = server.requests();
  EXPECT_EQ(requests[1].header("Cookie"), "");
  EXPECT_EQ(requests[2].header("Cookie"), "");
  EXPECT_EQ(requests[3].header("Cookie"), "sid=7");
}

pc::ExchangeRequest request_to(const ScriptedServer& server) {
  pc::ExchangeRequest request;
  request.host = "127.0.0.1";
  request.port = server.port();
  request.timeouts.receive_ms = 2000;
  return request;
}

// The whole body, and whether it ended as a body ends (not with a failure).
std::pair<std::string, bool> read_all(pc::Exchange& exchange) {
  std::string body;
  char piece[256];
  std::size_t got = 0;
  while (exchange.read(piece, sizeof piece, got)) {
    if (got == 0) return {body, true};
    body.append(piece, got);
  }
  return {body, false};
}

// A reused handle starts from nothing: a plain GET is sent as if it were the first after an
// exchange with a cookie store (with and without a Cookie line of the caller's), after a POST with
// a body, credentials and lines of its own, after a HEAD, and after another plain GET with a line
// of its own; and each of those, run on the handle a plain GET left, is sent whole, the same
// lines twice in a row too.
TEST(Exchange, ReusedHandlesCarryNothingOver) {
  ScriptedServer server({{send(reply("200 OK", "ok", "Set-Cookie: sid=7; path=/\r\n"))}});
  pc::CookieStore store;
  ASSERT_TRUE(store.valid());
  pc::ExchangeRequest with_store = request_to(server);
  with_store.cookie_store = &store;
  pc::ExchangeRequest post = request_to(server);
  post.method = "POST";
  post.body = "a=1";
  post.header_lines = {"X-Own: 1", "Cookie: mine=2"};
  post.server_credentials = pc::Credentials{"user", "secret"};
  pc::ExchangeRequest head = request_to(server);
  head.method = "HEAD";
  pc::ExchangeRequest plain_with_line = request_to(server);
  plain_with_line.header_lines = {"X-Own: 3"};
  pc::ExchangeRequest store_and_line = with_store;
  store_and_line.header_lines = {"Cookie: mine=4"};
  const pc::ExchangeRequest plain = request_to(server);
  const std::vector<pc::ExchangeRequest> sequence = {
      plain_with_line, plain, with_store,      with_store,     plain, post, plain, head, plain,
      store_and_line,  plain, plain_with_line, plain_with_line};
  for (const pc::ExchangeRequest& request : sequence) {
    SCOPED_TRACE(request.method);
    pc::Exchange exchange;
    ASSERT_TRUE(exchange.send(request));
    ASSERT_TRUE(exchange.receive());
    EXPECT_EQ(read_all(exchange),
              std::make_pair(std::string(request.method == "HEAD" ? "" : "ok"), true));
  }
  ASSERT_TRUE(server.wait_for_requests(static_cast<int>(sequence.size())));
  const auto requests = server.requests();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  EXPECT_EQ(requests[0].headers, host + "X-Own: 3\r\n");
  EXPECT_EQ(requests[3].header("Cookie"), "sid=7");
  EXPECT_EQ(requests[5].request_line, "POST / HTTP/1.1");
  EXPECT_EQ(requests[5].header("Cookie"), "mine=2");
  EXPECT_NE(requests[5].header("Authorization"), "");
  EXPECT_EQ(requests[5].body, "a=1");
  EXPECT_EQ(requests[7].request_line, "HEAD / HTTP/1.1");
  EXPECT_EQ(requests[9].header("Cookie"), "sid=7; mine=4");
  EXPECT_EQ(requests[11].headers, host + "X-Own: 3\r\n");
  EXPECT_EQ(requests[12].headers, host + "X-Own: 3\r\n");
  for (const std::size_t i : {1u, 4u, 6u, 8u, 10u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].request_line, "GET / HTTP/1.1");
    EXPECT_EQ(requests[i].headers, host);
    EXPECT_EQ(requests[i].body, "");
  }
}

// The engine's libcurl handles are reused on a thread; the connections are not. The server
// keeps each connection open for a next request, and still sees one connection per exchange.
TEST(Exchange, EachExchangeHasAConnectionOfItsOwn) {
  ScriptedServer server({{send(reply("200 OK", "same"))}});
  for (int i = 0; i < 3; ++i) {
    pc::Exchange exchange;
    ASSERT_TRUE(exchange.send(request_to(server)));
    ASSERT_TRUE(exchange.receive());
    EXPECT_EQ(read_all(exchange), std::make_pair(std::string("same"), true));
  }
  ASSERT_TRUE(server.wait_for_requests(3));
  const auto requests = server.requests();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(requests[i].connection, i + 1) << i;
}

// An exchange made while another is open on the same thread (as a handler dispatched during a
// request does) runs on its own: the outer body, arriving while the inner exchange waits for
// its answer, still ends as a body ends.
TEST(Exchange, InnerExchangeLeavesTheOuterOneWhole) {
  ScriptedServer outer_server(
      {{send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"), wait_ms(100), send("outer")}});
  ScriptedServer inner_server({{wait_ms(400), send(reply("200 OK", "inner"))}});
  pc::Exchange outer;
  ASSERT_TRUE(outer.send(request_to(outer_server)));
  ASSERT_TRUE(outer.receive());
  {
    pc::Exchange inner;
    ASSERT_TRUE(inner.send(request_to(inner_server)));
    ASSERT_TRUE(inner.receive());
    EXPECT_EQ(read_all(inner), std::make_pair(std::string("inner"), true));
  }
  EXPECT_EQ(read_all(outer), std::make_pair(std::string("outer"), true));
  EXPECT_EQ(pc::testing::failure(outer), "");
}

}  // namespace
