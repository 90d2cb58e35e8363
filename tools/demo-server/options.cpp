/*
 * Turns the command line into an Options value and works out the default database location.
 * parse_options reads the arguments once, left to right, writing each recognised option over the
 * defaults the caller's Options already holds. It checks the combinations only after every
 * argument has been read. Each error prints one line on standard error and returns Parse::error,
 * which main answers with the usage text. default_data_path only reads the environment; making the
 * folder is left to its caller.
 */
#include "tools/demo-server/options.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace demo {

const char* const kUsage =
    "usage: zentravo-demo-server [--account-port N] [--payment-port N] [--data FILE | --memory]\n"
    "\n"
    "A demo account and payment server for trying the client. It listens on 127.0.0.1 only\n"
    "and keeps accounts and orders in an SQLite database file. Ctrl+C ends it.\n"
    "\n"
    "  --account-port N   sign-up, login and the channel pictures (default 8012)\n"
    "  --payment-port N   payment orders (default 999)\n"
    "  --data FILE        the database file (default\n"
    "                     $XDG_DATA_HOME/zentravo/demo-server.sqlite3, where XDG_DATA_HOME\n"
    "                     defaults to ~/.local/share); made on first start\n"
    "  --memory           keep everything in memory until the server ends\n"
    "  --help             show this text\n"
    "\n"
    "The client always uses ports 8012 and 999; other ports serve tests. A port of 0 picks a\n"
    "free one. The first two lines on standard output name the ports in use, as\n"
    "\"account port N\" and \"payment port N\", the third where the data lives; then one\n"
    "line per reply follows.\n"
    "Ports below 1024 need root or the CAP_NET_BIND_SERVICE capability.\n";

Parse parse_options(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The loop returns at its first decision, so an unknown option before --help is reported
    // instead, and options after --help are never looked at.
    if (arg == "--help" || arg == "-h") return Parse::help;
    if (arg == "--memory") {
      options->memory = true;
      continue;
    }
    const bool data = arg == "--data";
    // Points at the member a port value goes into; null together with a false data means the
    // argument is no known option.
    int* port = arg == "--account-port"   ? &options->account_port
                : arg == "--payment-port" ? &options->payment_port
                                          : nullptr;
    if (port == nullptr && !data) {
      std::fprintf(stderr, "zentravo-demo-server: unknown option '%s'\n", argv[i]);
      return Parse::error;
    }
    // An option that needs a value was the last argument.
    if (i + 1 == argc) {
      std::fprintf(stderr, "zentravo-demo-server: %s needs %s\n", argv[i],
                   data ? "a file" : "a port number");
      return Parse::error;
    }
    // The pre-increment consumes the value, so the loop does not read it again as an option.
    const std::string_view value = argv[++i];
    if (data) {
      options->data = value;
      continue;
    }
    // A repeated option simply overwrites, so the last --account-port given wins.
    int number = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars takes no sign or spaces, and the end check rejects trailing text: "8012abc"
    // parses 8012 but stops before "abc", so it is refused.
    if (ec != std::errc() || end != value.data() + value.size() || number < 0 || number > 65535) {
      std::fprintf(stderr, "zentravo-demo-server: %s: '%s' is not a port number (0 to 65535)\n",
                   argv[i - 1], argv[i]);
      return Parse::error;
    }
    *port = number;
  }
  // Checked after the loop, so the two options clash in either order.
  if (options->memory && !options->data.empty()) {
    std::fprintf(stderr, "zentravo-demo-server: --data and --memory exclude each other\n");
    return Parse::error;
  }
  // Two zeros are allowed, because each listener then picks its own free port.
  if (options->account_port != 0 && options->account_port == options->payment_port) {
    std::fprintf(stderr,
                 "zentravo-demo-server: the account and payment ports must differ (both %d)\n",
                 options->account_port);
    return Parse::error;
  }
  return Parse::run;
}

std::string default_data_path() {
  std::string dir;
  // A relative XDG_DATA_HOME is ignored and an empty HOME counts as unset.
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
    dir = data_home;
  } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    dir = std::string(home) + "/.local/share";
  } else {
    // Empty means no default exists; data_path in main reports this and stops.
    return {};
  }
  return dir + "/zentravo/demo-server.sqlite3";
}

}  // namespace demo
