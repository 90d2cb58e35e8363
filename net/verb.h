// The verb table shared by both request functions.
#pragma once

// The request method. Each value is the method's index in the table, so that an index that
// comes from outside the program converts as it is (`static_cast<Verb>(index)`); a value
// outside the table selects GET wherever a verb is used.
enum class Verb : int {
  get = 0,
  post = 1,
  head = 2,
  put = 3,
  options = 4,
  delete_ = 5,  // `delete` is a keyword
  trace = 6,
  connect = 7,
};

inline constexpr int kVerbCount = 8;

// `verb` itself when it is in the table, else Verb::get.
[[nodiscard]] constexpr Verb known_verb(Verb verb) {
  const int index = static_cast<int>(verb);
  return index >= 0 && index < kVerbCount ? verb : Verb::get;
}

// "GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE" or "CONNECT"; "GET" for a value
// outside the table.
[[nodiscard]] const char* verb_name(Verb verb);
