#include "net/winhttp_request.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <iterator>
#include <new>
#include <string_view>

#include "net/utf16.h"
#include "net/verb.h"
#include "net/winhttp_response.h"
#include "net/winhttp_steps.h"
#include "platform/bytes/bytes.h"
#include "platform/codepage/codepage.h"
#include "platform/events/events.h"
#include "platform/winhttp/winhttp.h"

namespace wh = platform::winhttp;

namespace {

// The default request headers, in the order they are tested and appended.
struct DefaultHeader {
  const char* key;  // searched anywhere in the block
  LetterCase letter_case;
  const char* line;  // appended when the key is not found
};
constexpr DefaultHeader kUserAgent{
    "User-Agent: ", LetterCase::ignore,
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"};
constexpr DefaultHeader kAccept{"Accept: ", LetterCase::ignore,
                                "Accept: text/html, application/xhtml+xml, */*\r\n"};
constexpr DefaultHeader kAcceptEncoding{"Accept-Encoding: ", LetterCase::ignore,
                                        "Accept-Encoding: gbk, GB2312\r\n"};
constexpr DefaultHeader kAcceptLanguage{"Accept-Language: ", LetterCase::ignore,
                                        "Accept-Language: zh-cn\r\n"};
constexpr DefaultHeader kContentType{"Content-Type:", LetterCase::exact,
                                     "Content-Type: application/x-www-form-urlencoded\r\n"};
constexpr DefaultHeader kCacheControl{"Cache-Control: ", LetterCase::ignore,
                                      "Cache-Control: no-cache\r\n"};
constexpr DefaultHeader kCookie{"Cookie: ", LetterCase::ignore, nullptr};
constexpr DefaultHeader kRows[] = {kUserAgent,   kAccept,       kAcceptEncoding, kAcceptLanguage,
                                   kContentType, kCacheControl, kCookie};

// The search of the whole block for a key finds exactly what a search of the caller's lines
// finds: a key holds no CR or LF, so no match spans the CR LF after the caller's lines, each
// default line starts on a character boundary, and no default line holds the key of a row
// tested after it (checked below).
constexpr bool holds(std::string_view line, std::string_view key, LetterCase letter_case) {
  for (std::size_t at = 0; at + key.size() <= line.size(); ++at) {
    const std::string_view here = line.substr(at, key.size());
    const bool equal = letter_case == LetterCase::ignore
                           ? platform::bytes::equal_case_blind(here, key)
                           : here == key;
    if (equal) return true;
  }
  return false;
}
constexpr bool no_line_holds_a_later_key() {
  for (std::size_t row = 0; row < std::size(kRows); ++row) {
    for (std::size_t later = row + 1; later < std::size(kRows); ++later) {
      if (kRows[row].line && holds(kRows[row].line, kRows[later].key, kRows[later].letter_case)) {
        return false;
      }
    }
  }
  return true;
}
static_assert(no_line_holds_a_later_key());

bool caller_has(const Text& headers, const DefaultHeader& row) {
  return !headers.empty() && find_text(headers, row.key, 1, row.letter_case) != -1;
}

void append_unless_present(std::string& block, const Text& headers, const DefaultHeader& row) {
  if (!caller_has(headers, row)) block.append(row.line);
}

Text header_block(const WinHttpArgs& args) {
  std::string block;
  // Room for the caller's lines, every default line and the cookies: one allocation.
  std::size_t room =
      args.headers.bytes().size() + 2 + (args.cookies ? args.cookies->bytes().size() + 10 : 0);
  for (const DefaultHeader& row : kRows) room += row.line ? std::string_view(row.line).size() : 0;
  block.reserve(room);
  if (!args.headers.empty()) block.append(args.headers.bytes()).append("\r\n");
  append_unless_present(block, args.headers, kUserAgent);
  append_unless_present(block, args.headers, kAccept);
  append_unless_present(block, args.headers, kAcceptEncoding);
  append_unless_present(block, args.headers, kAcceptLanguage);
  if (args.verb == Verb::post) append_unless_present(block, args.headers, kContentType);
  append_unless_present(block, args.headers, kCacheControl);
  if (args.cookies && !args.cookies->empty() && !caller_has(args.headers, kCookie)) {
    block.append("Cookie: ").append(args.cookies->bytes()).append("\r\n");
  }
  return Text(std::move(block));
}

// The method's name as UTF-16, converted once per verb.
const ByteSet& method_name(Verb verb) {
  static const std::array<ByteSet, kVerbCount> kNames = [] {
    std::array<ByteSet, kVerbCount> names;
    for (int i = 0; i < kVerbCount; ++i) names[i] = to_utf16_bytes(verb_name(static_cast<Verb>(i)));
    return names;
  }();
  return kNames[static_cast<std::size_t>(known_verb(verb))];
}

// The status text of a failed step (kWinHttpSteps), converted once.
const Text& failure_message(WinHttpStep step) {
  static const auto kMessages = [] {
    std::array<Text, std::size(kWinHttpSteps)> messages;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (const char* utf8 = kWinHttpSteps[i].message) {
        messages[i] = Text(platform::codepage::utf8_to_cp936(utf8));
      }
    }
    return messages;
  }();
  return kMessages[static_cast<std::size_t>(step)];
}

// How the steps ended: with the result, with a failed stage, which still unwinds through the
// dispatch points, or with a failed step that is no stage, which returns at once.
enum class Ending { done, failed, early_return };

struct Call {
  explicit Call(const WinHttpArgs& a) : args(a) {}

  const WinHttpArgs& args;
  wh::SessionHandle session;
  wh::ConnectionHandle connection;
  wh::RequestHandle request;
  int stages = 0;  // stages reached whose dispatch runs as the call unwinds
  const Text* failure = nullptr;
  Text result;

  // Counts `step` when it is a stage.
  void reach(WinHttpStep step) {
    if (winhttp_step(step).stage) ++stages;
  }
  Ending fail(WinHttpStep step) {
    failure = &failure_message(step);
    return winhttp_step(step).stage ? Ending::failed : Ending::early_return;
  }

  Ending run(const Text& url);
  void read_body(ByteSet& body);
  void read_pieces(std::string& bytes);
};

Ending Call::run(const Text& url) {
  if (!wh::check_platform()) return fail(WinHttpStep::platform);

  reach(WinHttpStep::parse_url);
  const ByteSet wide_url = to_utf16_bytes(url);
  wh::UrlComponents parts;
  if (!wh::crack_url(wide_url.view(), bytes_length(wide_url) / 2 - 1, parts)) {
    return fail(WinHttpStep::parse_url);
  }
  // The host's code units go on as they are: they came from CP936 text, so a round trip
  // through Text would give them back unchanged.
  const ByteSet host =
      concat_bytes(bytes_at_address(parts.host, 2 * parts.host_length), blank_bytes(2));
  const ByteSet path =
      parts.url_path_length < 1
          ? to_utf16_bytes("/")
          : concat_bytes(bytes_at_address(parts.url_path, 2 * parts.url_path_length),
                         bytes_at_address(parts.extra_info, 2 * parts.extra_info_length),
                         blank_bytes(2));
  const bool secure = parts.scheme_number == wh::kSchemeHttps;

  // Proxy and session.
  const bool proxied = !args.proxy.empty();
  const ByteSet proxy_name = to_utf16_bytes(!proxied ? Text()
                                            : secure ? args.proxy
                                                     : concat_text("http=", args.proxy));
  reach(WinHttpStep::session);
  session =
      wh::open_session(proxied ? wh::Access::named_proxy : wh::Access::no_proxy, proxy_name.view());
  if (!session) return fail(WinHttpStep::session);

  reach(WinHttpStep::connection);
  connection = wh::connect(*session, host.view(), parts.port);
  if (!connection) return fail(WinHttpStep::connection);

  reach(WinHttpStep::request);
  request = wh::open_request(*connection, method_name(args.verb).view(), path.view(), secure);
  if (!request) return fail(WinHttpStep::request);

  // Seconds to milliseconds, held within the int range (a larger limit is the same as none).
  reach(WinHttpStep::timeouts);
  const int ms = args.timeout > 0
                     ? static_cast<int>(std::min<long long>(args.timeout * 1000LL, INT_MAX))
                     : 30000;
  if (!wh::set_timeouts(*request, ms, ms, ms, ms)) return fail(WinHttpStep::timeouts);

  if (!args.server_user.empty() && !args.server_password.empty() &&
      !wh::set_basic_credentials(*request, wh::AuthTarget::server,
                                 to_utf16_bytes(args.server_user).view(),
                                 to_utf16_bytes(args.server_password).view())) {
    return fail(WinHttpStep::server_credentials);
  }
  if (!args.proxy_user.empty() && !args.proxy_password.empty() &&
      !wh::set_basic_credentials(*request, wh::AuthTarget::proxy,
                                 to_utf16_bytes(args.proxy_user).view(),
                                 to_utf16_bytes(args.proxy_password).view())) {
    return fail(WinHttpStep::proxy_credentials);
  }
  // The library's own cookies are off whether or not the caller supplied a cookie string:
  // the caller's string is then the only cookie state, as in the WinINet request.
  if (!wh::disable_feature(*request, wh::kDisableCookies)) {
    return fail(WinHttpStep::cookie_option);
  }
  if (args.no_redirect && !wh::disable_feature(*request, wh::kDisableRedirects)) {
    return fail(WinHttpStep::redirect_option);
  }

  reach(WinHttpStep::header_block);
  const ByteSet wide_block = to_utf16_bytes(header_block(args));
  if (!wh::add_request_headers(*request, wide_block.view(), bytes_length(wide_block) / 2 - 1,
                               wh::kAddHeader | wh::kReplaceHeader)) {
    return fail(WinHttpStep::header_block);
  }

  reach(WinHttpStep::send);
  const ByteSet body_out = text_to_bytes(args.post_text);
  if (!wh::send_request(*request, body_out.data_or_null(),
                        static_cast<std::uint32_t>(bytes_length(body_out)))) {
    return fail(WinHttpStep::send);
  }

  reach(WinHttpStep::receive);
  if (!wh::receive_response(*request)) return fail(WinHttpStep::receive);

  ByteSet body;
  read_body(body);
  // The last stage: the response handling ends with its dispatch, so it is not counted here.
  result = handle_winhttp_response(*request, std::move(body), args);
  return Ending::done;
}

void Call::read_body(ByteSet& body) {
  std::string& bytes = body.storage();
  // Room for the announced length up front saves copying a body as it grows, up to the longest
  // body a response may have (a longer claim is not taken on its word at all). The room is
  // address space until the bytes arrive: a length the body never reaches costs no memory, and
  // the room it did not use is given back at the end.
  constexpr std::uint64_t kMostReserved = 256u << 20;
  std::uint64_t announced = 0;
  if (wh::query_content_length(*request, announced) && announced <= kMostReserved) {
    try {
      bytes.reserve(static_cast<std::size_t>(announced));
    } catch (const std::bad_alloc&) {
    }
  }
  read_pieces(bytes);
  if (bytes.capacity() - bytes.size() > std::max<std::size_t>(bytes.size(), 1u << 20)) {
    bytes.shrink_to_fit();
  }
}

// Appends every piece in place: the buffer for a piece is the body's own tail.
void Call::read_pieces(std::string& bytes) {
  for (;;) {
    std::uint32_t available = 0;
    if (!wh::query_data_available(*request, available) || available < 1) return;
    const std::size_t old_size = bytes.size();
    bytes.resize(old_size + available);
    std::uint32_t read = 0;
    const bool ok = wh::read_data(*request, bytes.data() + old_size, available, read);
    bytes.resize(old_size + (ok ? read : 0));
    if (!ok) {
      if (args.status_text) *args.status_text = failure_message(WinHttpStep::read_body);
      return;
    }
  }
}

}  // namespace

Text winhttp_request(const Text& url, const WinHttpArgs& args) {
  Call call(args);
  const Ending ending = call.run(url);
  call.request.reset();
  call.connection.reset();
  call.session.reset();
  if (call.failure && args.status_text) *args.status_text = *call.failure;
  if (ending == Ending::early_return) return Text();
  for (int i = 0; i < call.stages; ++i) platform::process_events();
  return ending == Ending::done ? std::move(call.result) : Text();
}
