/*
 * Builds the bytes the two ports reply with and registers their request handlers. make_content
 * runs once at start-up: it converts every reply text from UTF-8 to CP936 and renders a QR PNG for
 * each payment channel, and it fails as a whole if any piece fails. serve_accounts and
 * serve_payments then attach handlers that capture references to the Store and the Content. Each
 * handler maps a Store outcome to one of the prepared texts and answers a store failure with
 * status 500. No text is converted while a request is handled.
 */
#include "tools/demo-server/routes.h"

#include <cstdio>
#include <utility>

#include "tools/demo-server/cp936.h"
#include "tools/demo-server/picture.h"

namespace demo {
namespace {

// The charset label tells the client to read the bodies as GBK, which matches the CP936 bytes made
// at start-up.
constexpr const char* kHtml = "text/html; charset=gbk";

std::optional<Replies> make_replies() {
  Replies r;
  // Each row pairs a Replies member with its UTF-8 source, so a new reply needs both a member and
  // a row; a member with no row stays empty.
  const std::pair<std::string*, const char*> table[] = {
      {&r.sign_up_ok, "注册成功"},
      {&r.sign_up_exists, "账号已存在"},
      {&r.sign_up_empty, "账号和密码不能为空"},
      {&r.login_ok, "登陆成功|"},
      {&r.wrong_password, "密码错误"},
      {&r.unknown_account, "账号不存在"},
      {&r.server_error, "服务器错误，请稍后再试"},
      {&r.bad_sign, "登陆已失效，请重新登陆"},
      {&r.bad_price, "金额无效"},
      {&r.order_page_head,
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
       "<title>支付订单</title></head><body><p>请支付：<b>￥"},
      {&r.cancelled, "订单已取消"},
      {&r.no_such_order, "订单不存在"},
  };
  for (const auto& [field, utf8] : table) {
    std::optional<std::string> bytes = to_cp936(utf8);
    // One failed conversion drops the whole set rather than leaving a reply empty.
    if (!bytes) return std::nullopt;
    *field = std::move(*bytes);
  }
  return r;
}

// Made-up payment addresses; the pictures are real QR codes of these texts.
const std::pair<const char*, const char*> kChannels[] = {
    {"alipay", "https://pay.example/demo/alipay"},
    {"weixin", "https://pay.example/demo/weixin"},
    {"qq", "https://pay.example/demo/qq"},
};

}  // namespace

std::optional<Content> make_content() {
  Content content;
  std::optional<Replies> replies = make_replies();
  if (!replies) {
    std::fprintf(stderr, "zentravo-demo-server: cannot convert the reply texts to CP936 (iconv)\n");
    return std::nullopt;
  }
  content.replies = std::move(*replies);
  // Each channel name becomes the map key that the image route's captured name is looked up by.
  for (const auto& [channel, address] : kChannels) {
    std::optional<std::string> png = qr_png(address);
    if (!png) {
      std::fprintf(stderr, "zentravo-demo-server: cannot make the QR picture for %s\n", channel);
      return std::nullopt;
    }
    content.pictures.emplace(channel, std::move(*png));
  }
  return content;
}

namespace {

// The body is still the CP936 error text, so the client can show it like any other reply.
void server_error(const Replies& replies, httplib::Response& res) {
  res.status = 500;
  res.set_content(replies.server_error, kHtml);
}

}  // namespace

void serve_accounts(httplib::Server& server, Store& store, const Content& content) {
  // The dot is escaped so only the literal path matches; a missing uid or pwd reaches the store as
  // an empty string, which it answers with empty_value.
  server.Get(R"(/zc\.jsp)", [&store, &replies = content.replies](const httplib::Request& req,
                                                                 httplib::Response& res) {
    switch (store.sign_up(req.get_param_value("uid"), req.get_param_value("pwd"))) {
      case Store::SignUp::created:
        return res.set_content(replies.sign_up_ok, kHtml);
      case Store::SignUp::exists:
        return res.set_content(replies.sign_up_exists, kHtml);
      case Store::SignUp::empty_value:
        return res.set_content(replies.sign_up_empty, kHtml);
      case Store::SignUp::failed:
        return server_error(replies, res);
    }
  });
  server.Get(R"(/lg\.jsp)", [&store, &replies = content.replies](const httplib::Request& req,
                                                                 httplib::Response& res) {
    std::string token;
    switch (store.login(req.get_param_value("uid"), req.get_param_value("pwd"), &token)) {
      case Store::Login::ok:
        // The token is appended right after the success marker, so the client finds it where the
        // marker ends.
        return res.set_content(replies.login_ok + token, kHtml);
      case Store::Login::wrong_password:
        return res.set_content(replies.wrong_password, kHtml);
      case Store::Login::unknown_account:
        return res.set_content(replies.unknown_account, kHtml);
      case Store::Login::failed:
        return server_error(replies, res);
    }
  });
  // The pattern admits only word characters as the name; a name with no picture gets a 404 with no
  // body.
  server.Get(R"(/images/(\w+)\.png)",
             [&pictures = content.pictures](const httplib::Request& req, httplib::Response& res) {
               const auto it = pictures.find(req.matches[1].str());
               if (it == pictures.end()) {
                 res.status = 404;
                 return;
               }
               res.set_content(it->second, "image/png");
             });
}

void serve_payments(httplib::Server& server, Store& store, const Content& content) {
  server.Get(R"(/pay\.jsp)", [&store, &replies = content.replies](const httplib::Request& req,
                                                                  httplib::Response& res) {
    const std::string uid = req.get_param_value("uid");
    // The presence of pay_id makes the request a cancellation, and every outcome of it returns, so
    // such a request never creates an order.
    if (req.has_param("pay_id")) {
      switch (store.cancel_order(uid, req.get_param_value("pay_id"))) {
        case Store::Cancel::cancelled:
          return res.set_content(replies.cancelled, kHtml);
        case Store::Cancel::no_such_order:
          return res.set_content(replies.no_such_order, kHtml);
        case Store::Cancel::failed:
          return server_error(replies, res);
      }
    }
    // The price goes to the store unchecked; it is put into the page only after the store has
    // validated it and created the order.
    const std::string price = req.get_param_value("price");
    std::string order_id;
    switch (store.create_order(uid, req.get_param_value("sign"), price, &order_id)) {
      case Store::Order::bad_sign:
        return res.set_content(replies.bad_sign, kHtml);
      case Store::Order::bad_price:
        return res.set_content(replies.bad_price, kHtml);
      case Store::Order::failed:
        return server_error(replies, res);
      case Store::Order::created:
        break;
    }
    // The price is digits with an optional decimal point and the id digits only, so neither
    // needs escaping in HTML or JSON.
    std::string page;
    // The reserve is only a size hint for the price, the id and the fixed tail; a longer page
    // still grows.
    page.reserve(replies.order_page_head.size() + 128);
    // For a price of "12.50" the page shows the amount after the head and ends with a script
    // object holding the new pay_id and the same "12.50".
    page.append(replies.order_page_head)
        .append(price)
        .append("</b></p><script>var order = {\"pay_id\":\"")
        .append(order_id)
        .append("\",\"price\":\"")
        .append(price)
        .append("\"};</script></body></html>");
    res.set_content(page, kHtml);
  });
}

}  // namespace demo
