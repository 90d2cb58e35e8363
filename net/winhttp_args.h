// The arguments of winhttp_request, shared by the request and its response handling.
#pragma once

#include "base/text.h"
#include "net/verb.h"

// The optional arguments, in their order. Output arguments are pointers: null is "not
// requested". `cookies` is a pointer too, so that "not supplied" (null) differs from the empty
// cookie string: supplying it, even empty, enables the merge.
struct WinHttpArgs {
  Verb verb = Verb::get;
  Text post_text{};                  // the request body, sent for every method when not empty
  Text* cookies = nullptr;           // in; rewritten by the merge
  Text* new_cookies = nullptr;       // out: the response's cookies (merged when there was a merge)
  Text headers{};                    // extra header lines separated by CR LF, no trailing CR LF
  Text* response_headers = nullptr;  // out: the raw response headers
  bool no_redirect = false;
  Text server_user{};
  Text server_password{};
  Text proxy{};  // "host:port"; empty: direct
  Text proxy_user{};
  Text proxy_password{};
  int timeout = 0;                // seconds for each of the four limits; below 1: 30 seconds
  Text* location = nullptr;       // out: the value of the response's Location line
  Text* status_text = nullptr;    // out: "200 OK", or a numbered failure message
  ByteSet* body_bytes = nullptr;  // out: the whole body, zero bytes included
  bool merge = true;
};
