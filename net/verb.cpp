/*
 * Gives each request method's name, and names any verb outside the table "GET".
 */
#include "net/verb.h"

const char* verb_name(Verb verb) {
  static constexpr const char* kVerbs[kVerbCount] = {"GET",     "POST",   "HEAD",  "PUT",
                                                     "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  // known_verb keeps the index inside the table's eight entries.
  return kVerbs[static_cast<int>(known_verb(verb))];
}
