// The demo server's command line.
#pragma once

#include <string>

namespace demo {

extern const char* const kUsage;

struct Options {
  int account_port = 8012;
  int payment_port = 999;
  std::string data;  // empty: the default file
  bool memory = false;
};

enum class Parse { run, help, error };

// Reads the options into `options` (its members keep their defaults where no option sets them).
// On an error, says what is wrong on standard error first.
Parse parse_options(int argc, char** argv, Options* options);

// $XDG_DATA_HOME/zentravo/demo-server.sqlite3, with ~/.local/share for an unset or relative
// XDG_DATA_HOME; empty when HOME is not set either.
std::string default_data_path();

}  // namespace demo
