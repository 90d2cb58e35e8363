// What the two ports answer: the routes of the account port (sign-up, login, the channel
// pictures) and of the payment port (orders), and the texts and pictures they reply with.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "tools/demo-server/http_library.h"
#include "tools/demo-server/store.h"

namespace demo {

// The reply texts as CP936 bytes, converted once at start-up.
struct Replies {
  std::string sign_up_ok;
  std::string sign_up_exists;
  std::string sign_up_empty;
  std::string login_ok;  // the success marker; the token follows it
  std::string wrong_password;
  std::string unknown_account;
  std::string server_error;
  std::string bad_sign;
  std::string bad_price;
  std::string order_page_head;  // ends with the amount marker; the price follows it
  std::string cancelled;
  std::string no_such_order;
};

struct Content {
  Replies replies;
  std::map<std::string, std::string> pictures;  // the PNG of each channel, by its name
};

// The reply texts as CP936 and the channels' QR pictures, made once at start-up; empty, once it
// has said why on standard error, when a text does not convert or a picture cannot be made.
std::optional<Content> make_content();

// The routes of each port. `store` and `content` must outlive the server.
void serve_accounts(httplib::Server& server, Store& store, const Content& content);
void serve_payments(httplib::Server& server, Store& store, const Content& content);

}  // namespace demo
