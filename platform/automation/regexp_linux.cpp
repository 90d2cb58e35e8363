// "VBScript.RegExp": regular expressions over PCRE2 in 16-bit code units.
//
// Members: "IgnoreCase", "Multiline", "Global" (bool, default false) and "Pattern" (string,
// default ""), read and write; "Execute"(subject) -> match collection; "Test"(subject) -> bool;
// "Replace"(subject, replacement) -> string. A match collection has "Count" and "Item"(i from 0);
// a match has "Value", "FirstIndex", "Length" and "SubMatches" ("Count", "Item"(i from 0); a
// group that took no part in the match gives the empty value). There is no "Singleline".
//
// The dialect is the JavaScript-style one the patterns are written in. Subjects and patterns are
// UTF-16 code units, each CP936 character one unit, so "FirstIndex" and "Length" count characters.
// Compile options:
// - no UTF and no UCP (and both locked out, so (*UTF) or (*UCP) in a pattern fails): every code
//   unit is one character, as in the dialect, and no invalid-surrogate check is needed; \w, \d,
//   \s and letter case folding are ASCII-only;
// - PCRE2_ALT_BSUX: \uhhhh and \xhh as in the dialect, a \u, \U or \x without its hex digits is a
//   literal letter; unknown escapes of letters are literal too (EXTRA_BAD_ESCAPE_IS_LITERAL);
// - PCRE2_ALLOW_EMPTY_CLASS: [^] matches any character; [] matches nothing and is compiled as
//   the group (?:(?!)), which a quantifier may follow ("[]*" matches the empty string);
// - \v is the vertical tab alone, compiled as \x0B (PCRE2's \v is a class of vertical space);
// - \c and a letter is a control character; \c and anything else, or \c at the end, is a
//   backslash and the letter c, and what follows is read on its own ("\c1" matches "\c1");
// - PCRE2_MATCH_UNSET_BACKREF: a back reference to a group that took no part matches "";
// - PCRE2_DOLLAR_ENDONLY: without "Multiline", $ matches only at the very end;
// - the newline is LF alone, so that '.' matches any character but LF (a lone CR included) and
//   a match may start anywhere, the LF of a CR LF included (under a newline that includes CR LF,
//   PCRE2 would not start a match between the two). Each '.' of the pattern is still compiled as
//   the one-character class [^\n], so that PCRE2's own (?s) leaves it as it is.
// - With "Multiline", CR and LF are each a line end: ^ matches at the start and after either,
//   $ at the end and before either, so both match between the CR and LF of a CR LF. Each ^ and $
//   is compiled as the assertion (?<![^\n\r]) and (?![^\n\r]). (LS and PS cannot occur: CP936
//   has no such characters.)
// - "IgnoreCase" is PCRE2_CASELESS. PCRE2's own extra syntax (lookbehind, named groups, \h, \V,
//   \R, ...) keeps its PCRE2 meaning.
//
// Searching: after a match the next search starts at its end, one unit further after an empty
// match (so "x*" on "axb" finds "", "x", "", ""). All the searches of one "Execute", "Test" or
// "Replace" share one budget of steps (one step per pattern item tried), and each is bounded by
// depth and heap limits: a pattern that would backtrack catastrophically runs out, which counts
// as no (further) match; matches found before it stand.
//
// "Replace" replaces the first match, or every match with "Global", by the replacement with these
// expansions: $$ a dollar sign, $& the match, $` the text before it, $' the text after it, $n and
// $nn (1 to 99) a captured group, the two-digit form when that group exists ("" for a group that
// took no part). Any other $ is literal.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/handle/owned.h"

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 16
#endif
#include <pcre2.h>

namespace platform::automation {
namespace {

// Steps for all the searches of one call. PCRE2's own match limit restarts at every start
// position of every search, so a pattern that backtracks hard at each position of a subject
// costs the subject's length times that limit; this budget bounds the whole call instead.
constexpr std::uint64_t kStepBudget = 10'000'000;
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKib = 64 * 1024;

// PCRE2_AUTO_CALLOUT: a callout before every item of the pattern, which counts the steps.
constexpr std::uint32_t kCompileOptions =
    PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY |
    PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C | PCRE2_AUTO_CALLOUT;

using CodeCloser = handle::ClosedBy<pcre2_code, pcre2_code_free>;
using Code = std::shared_ptr<const pcre2_code>;  // shared by the cache and the objects using it
using MatchData = handle::OwnedPtr<pcre2_match_data, pcre2_match_data_free>;
using MatchContext = handle::OwnedPtr<pcre2_match_context, pcre2_match_context_free>;
using CompileContext = handle::OwnedPtr<pcre2_compile_context, pcre2_compile_context_free>;

PCRE2_SPTR units(const std::u16string& s) {
  return reinterpret_cast<PCRE2_SPTR>(s.data());
}

// The end of the POSIX class name ("[:alpha:]" and the like) that starts at `at`, or `at` when
// none starts there.
std::size_t after_posix_class(std::u16string_view p, std::size_t at) {
  if (at + 1 >= p.size() || p[at] != u'[') return at;
  const char16_t kind = p[at + 1];
  if (kind != u':' && kind != u'.' && kind != u'=') return at;
  const std::size_t close = p.find(std::u16string{kind, u']'}, at + 2);
  return close == std::u16string_view::npos ? at : close + 2;
}

bool is_ascii_letter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The pattern `p` in PCRE2's syntax where the dialect differs from it (see the top of this file):
// each '.' that stands for "any character" written [^\n], each [] written (?:(?!)), \v written
// \x0B, \c before anything but a letter written \\c, and with `multiline` each ^ and $ that is
// an anchor written as the assertions for CR and LF. Other escapes (\Q...\E, \c with its
// letter), the rest of character classes, comments (?#...) and verbs (*...) are copied as they
// are. Example: "a.[.]\.[]?\c1" becomes "a[^\n][.]\.(?:(?!))?\\c1".
std::u16string in_engine_syntax(std::u16string_view p, bool multiline) {
  static constexpr std::u16string_view kDot = u"[^\\n]";
  static constexpr std::u16string_view kEmptyClass = u"(?:(?!))";
  static constexpr std::u16string_view kLineStart = u"(?<![^\\n\\r])";
  static constexpr std::u16string_view kLineEnd = u"(?![^\\n\\r])";
  std::u16string out;
  out.reserve(p.size() + 16);
  const auto copy_to = [&](std::size_t& i, std::size_t end) {
    end = std::min(end, p.size());
    out.append(p.substr(i, end - i));
    i = end;
  };
  // An escape at `i`: "\Q" up to its "\E", "\c" with the letter it names, else two units.
  const auto copy_escape = [&](std::size_t& i) {
    const char16_t kind = i + 1 < p.size() ? p[i + 1] : u'\0';
    if (kind == u'Q') {
      const std::size_t end = p.find(u"\\E", i + 2);
      copy_to(i, end == std::u16string_view::npos ? p.size() : end + 2);
    } else if (kind == u'v') {
      out.append(u"\\x0B");
      i += 2;
    } else if (kind == u'c' && !(i + 2 < p.size() && is_ascii_letter(p[i + 2]))) {
      out.append(u"\\\\c");
      i += 2;
    } else {
      copy_to(i, i + (kind == u'c' ? 3 : 2));
    }
  };
  // A '(' that opens a group with options, whose '^' ("(?^i)") is no anchor.
  const auto after_option_start = [&] {
    return out.size() >= 2 && out.compare(out.size() - 2, 2, u"(?") == 0 &&
           (out.size() == 2 || out[out.size() - 3] != u'\\');
  };
  for (std::size_t i = 0; i < p.size();) {
    const char16_t c = p[i];
    if (c == u'\\') {
      copy_escape(i);
    } else if (p.substr(i, 2) == u"[]") {
      out.append(kEmptyClass);
      i += 2;
    } else if (c == u'[') {
      // A class; "]" right after "[^" closes it ([^] is allowed).
      copy_to(i, i + 1);
      if (i < p.size() && p[i] == u'^') copy_to(i, i + 1);
      while (i < p.size() && p[i] != u']') {
        if (p[i] == u'\\') {
          copy_escape(i);
        } else {
          copy_to(i, std::max(after_posix_class(p, i), i + 1));
        }
      }
      copy_to(i, i + 1);
    } else if (p.substr(i, 3) == u"(?#" || p.substr(i, 2) == u"(*") {
      const std::size_t end = p.find(u')', i);
      copy_to(i, end == std::u16string_view::npos ? p.size() : end + 1);
    } else if (c == u'.') {
      out.append(kDot);
      ++i;
    } else if (multiline && c == u'^' && !after_option_start()) {
      out.append(kLineStart);
      ++i;
    } else if (multiline && c == u'$') {
      out.append(kLineEnd);
      ++i;
    } else {
      copy_to(i, i + 1);
    }
  }
  return out;
}

// `pattern` compiled with `options`; null when it does not compile.
Code compile(const std::u16string& pattern, std::uint32_t options) {
  CompileContext context(pcre2_compile_context_create(nullptr));
  if (!context) return nullptr;
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  pcre2_set_compile_extra_options(context.get(), PCRE2_EXTRA_BAD_ESCAPE_IS_LITERAL);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  const std::u16string compiled = in_engine_syntax(pattern, (options & PCRE2_MULTILINE) != 0);
  pcre2_code* code = pcre2_compile(units(compiled), compiled.size(), options, &error, &error_offset,
                                   context.get());
  if (!code) return nullptr;
  return Code(code, CodeCloser{});
}

// Compiling costs more than a search over a short subject, and the same few patterns come back
// on every request, so each thread keeps the patterns it compiled last, by pattern and options.
// A compiled pattern is never changed once made (each search has match data of its own), so
// objects share it, on any thread. A pattern that does not compile is not kept.
class CompiledPatterns {
 public:
  static Code get(const std::u16string& pattern, std::uint32_t options) {
    thread_local CompiledPatterns kept;
    return kept.find_or_compile(pattern, options);
  }

 private:
  static constexpr std::size_t kKept = 8;

  struct Entry {
    std::u16string pattern;
    std::uint32_t options = 0;
    Code code;
    std::uint64_t last_use = 0;
  };

  Code find_or_compile(const std::u16string& pattern, std::uint32_t options) {
    Entry* slot = &entries_[0];  // to compile into: an empty one, else the least recently used
    for (Entry& entry : entries_) {
      if (entry.code && entry.options == options && entry.pattern == pattern) {
        entry.last_use = ++clock_;
        return entry.code;
      }
      if (slot->code && (!entry.code || entry.last_use < slot->last_use)) slot = &entry;
    }
    Code code = compile(pattern, options);
    if (code) *slot = Entry{pattern, options, code, ++clock_};
    return code;
  }

  std::array<Entry, kKept> entries_;
  std::uint64_t clock_ = 0;
};

// The matches of one search, in a form that outlives the RegExp that made them.
struct MatchList {
  std::shared_ptr<const std::u16string> subject;
  std::size_t slots = 1;             // captured groups + 1
  std::vector<std::size_t> offsets;  // per match, slots (start, end) pairs; PCRE2_UNSET if unset

  std::size_t count() const { return offsets.size() / (2 * slots); }
  const std::size_t* match(std::size_t i) const { return offsets.data() + i * 2 * slots; }
  // The text of slot `g` of match `i`; nullopt for a group that took no part.
  std::optional<std::u16string> text(std::size_t i, std::size_t g) const {
    const std::size_t* m = match(i);
    if (m[2 * g] == PCRE2_UNSET) return std::nullopt;
    return subject->substr(m[2 * g], m[2 * g + 1] - m[2 * g]);
  }
};

using SharedList = std::shared_ptr<const MatchList>;

std::optional<std::size_t> index_argument(ArgSpan args, std::size_t count) {
  if (args.size() != 1) return std::nullopt;
  std::optional<std::int32_t> i = to_int(*args[0].value);
  if (!i || *i < 0 || static_cast<std::size_t>(*i) >= count) return std::nullopt;
  return static_cast<std::size_t>(*i);
}

Variant count_value(std::size_t n) {
  return Variant(static_cast<std::int32_t>(n));
}

class SubMatches final : public Dispatch {
 public:
  SubMatches(SharedList list, std::size_t index) : list_(std::move(list)), index_(index) {}

  std::optional<Variant> get(std::string_view name, ArgSpan args) override {
    const std::size_t groups = list_->slots - 1;
    if (same_name(name, "Count") && args.empty()) return count_value(groups);
    if (same_name(name, "Item")) {
      std::optional<std::size_t> g = index_argument(args, groups);
      if (!g) return std::nullopt;
      std::optional<std::u16string> text = list_->text(index_, *g + 1);
      return text ? Variant(std::move(*text)) : Variant();
    }
    return std::nullopt;
  }
  bool put(std::string_view, const Variant&) override { return false; }

 private:
  SharedList list_;
  std::size_t index_;
};

class Match final : public Dispatch {
 public:
  Match(SharedList list, std::size_t index) : list_(std::move(list)), index_(index) {}

  std::optional<Variant> get(std::string_view name, ArgSpan args) override {
    if (!args.empty()) return std::nullopt;
    const std::size_t* m = list_->match(index_);
    if (same_name(name, "Value")) return Variant(*list_->text(index_, 0));
    if (same_name(name, "FirstIndex")) return count_value(m[0]);
    if (same_name(name, "Length")) return count_value(m[1] - m[0]);
    if (same_name(name, "SubMatches"))
      return Variant(ComObject(std::make_shared<SubMatches>(list_, index_)));
    return std::nullopt;
  }
  bool put(std::string_view, const Variant&) override { return false; }

 private:
  SharedList list_;
  std::size_t index_;
};

class MatchCollection final : public Dispatch {
 public:
  explicit MatchCollection(SharedList list) : list_(std::move(list)) {}

  std::optional<Variant> get(std::string_view name, ArgSpan args) override {
    if (same_name(name, "Count") && args.empty()) return count_value(list_->count());
    if (same_name(name, "Item")) {
      std::optional<std::size_t> i = index_argument(args, list_->count());
      if (!i) return std::nullopt;
      return Variant(ComObject(std::make_shared<Match>(list_, *i)));
    }
    return std::nullopt;
  }
  bool put(std::string_view, const Variant&) override { return false; }

 private:
  SharedList list_;
};

bool is_digit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Appends `replacement` with its $ expansions for the match `m` (slots pairs) of `subject`.
void append_expansion(std::u16string& out, std::u16string_view replacement,
                      std::u16string_view subject, const std::size_t* m, std::size_t groups) {
  auto append_slot = [&](std::size_t g) {
    if (m[2 * g] != PCRE2_UNSET) out.append(subject.substr(m[2 * g], m[2 * g + 1] - m[2 * g]));
  };
  const std::size_t n = replacement.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = replacement[i];
    if (c != u'$' || i + 1 == n) {
      out += c;
      continue;
    }
    const char16_t next = replacement[i + 1];
    if (next == u'$') {
      out += u'$';
      ++i;
    } else if (next == u'&') {
      append_slot(0);
      ++i;
    } else if (next == u'`') {
      out.append(subject.substr(0, m[0]));
      ++i;
    } else if (next == u'\'') {
      out.append(subject.substr(m[1]));
      ++i;
    } else if (is_digit(next)) {
      const std::size_t one = next - u'0';
      const bool has_two = i + 2 < n && is_digit(replacement[i + 2]);
      const std::size_t two = has_two ? one * 10 + (replacement[i + 2] - u'0') : 0;
      if (has_two && two >= 1 && two <= groups) {
        append_slot(two);
        i += 2;
      } else if (one >= 1 && one <= groups) {
        append_slot(one);
        ++i;
      } else {
        out += u'$';
      }
    } else {
      out += u'$';
    }
  }
}

class RegExp final : public Dispatch {
 public:
  std::optional<Variant> get(std::string_view name, ArgSpan args) override {
    if (args.empty()) {
      if (same_name(name, "IgnoreCase")) return Variant(ignore_case_);
      if (same_name(name, "Multiline")) return Variant(multiline_);
      if (same_name(name, "Global")) return Variant(global_);
      if (same_name(name, "Pattern")) return Variant(pattern_);
      return std::nullopt;
    }
    if (same_name(name, "Execute") && args.size() == 1) return execute(*args[0].value);
    if (same_name(name, "Test") && args.size() == 1) return test(*args[0].value);
    if (same_name(name, "Replace") && args.size() == 2)
      return replace(*args[0].value, *args[1].value);
    return std::nullopt;
  }

  bool put(std::string_view name, const Variant& value) override {
    bool* flag = same_name(name, "IgnoreCase")  ? &ignore_case_
                 : same_name(name, "Multiline") ? &multiline_
                 : same_name(name, "Global")    ? &global_
                                                : nullptr;
    if (flag) {
      std::optional<bool> b = to_bool(value);
      if (!b) return false;
      if (*flag != *b) code_.reset();
      *flag = *b;
      return true;
    }
    if (same_name(name, "Pattern")) {
      std::optional<std::u16string> s = to_string16(value);
      if (!s) return false;
      pattern_ = std::move(*s);
      code_.reset();
      return true;
    }
    return false;
  }

 private:
  // The pattern compiled with the current options; null when it does not compile.
  const pcre2_code* compiled() {
    if (code_) return code_.get();
    std::uint32_t options = kCompileOptions;
    if (ignore_case_) options |= PCRE2_CASELESS;
    if (multiline_) options |= PCRE2_MULTILINE;
    code_ = CompiledPatterns::get(pattern_, options);
    return code_.get();
  }

  pcre2_match_context* match_context() {
    if (!match_context_) {
      match_context_.reset(pcre2_match_context_create(nullptr));
      if (!match_context_) return nullptr;
      pcre2_set_match_limit(match_context_.get(), kMatchLimit);
      pcre2_set_depth_limit(match_context_.get(), kDepthLimit);
      pcre2_set_heap_limit(match_context_.get(), kHeapLimitKib);
    }
    return match_context_.get();
  }

  // The callout before every pattern item: one step of the budget `data` points to. When none
  // is left the search ends as if it had reached PCRE2's own match limit.
  static int count_step(pcre2_callout_block*, void* data) {
    std::uint64_t& left = *static_cast<std::uint64_t*>(data);
    if (left == 0) return PCRE2_ERROR_MATCHLIMIT;
    --left;
    return 0;
  }

  // Runs the search over `subject`, calling `found(ovector)` per match: the first match, or
  // every match with "Global", all within one budget of steps. False when the search could
  // not run.
  template <typename Found>
  bool for_each_match(const std::u16string& subject, Found&& found) {
    const pcre2_code* code = compiled();
    pcre2_match_context* context = match_context();
    if (!code || !context) return false;
    MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data) return false;
    std::uint64_t steps_left = kStepBudget;
    pcre2_set_callout(context, &RegExp::count_step, &steps_left);
    const std::size_t length = subject.size();
    std::size_t start = 0;
    while (start <= length) {
      // No match, and a limit reached, both end the search.
      if (pcre2_match(code, units(subject), length, start, 0, data.get(), context) < 0) break;
      const std::size_t* m = pcre2_get_ovector_pointer(data.get());
      found(m);
      if (!global_) break;
      start = m[1] > m[0] ? m[1] : m[0] + 1;
    }
    return true;
  }

  std::size_t slots() const {
    std::uint32_t captures = 0;
    pcre2_pattern_info(code_.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
    return captures + 1;
  }

  std::optional<Variant> execute(const Variant& subject_value) {
    std::optional<std::u16string> subject = to_string16(subject_value);
    if (!subject) return std::nullopt;
    if (!compiled()) return std::nullopt;
    auto list = std::make_shared<MatchList>();
    list->subject = std::make_shared<const std::u16string>(std::move(*subject));
    list->slots = slots();
    const bool ran = for_each_match(*list->subject, [&](const std::size_t* m) {
      list->offsets.insert(list->offsets.end(), m, m + 2 * list->slots);
    });
    if (!ran) return std::nullopt;
    return Variant(ComObject(std::make_shared<MatchCollection>(std::move(list))));
  }

  std::optional<Variant> test(const Variant& subject_value) {
    std::optional<std::u16string> subject = to_string16(subject_value);
    if (!subject) return std::nullopt;
    bool any = false;
    if (!for_each_match(*subject, [&](const std::size_t*) { any = true; })) return std::nullopt;
    return Variant(any);
  }

  std::optional<Variant> replace(const Variant& subject_value, const Variant& replacement_value) {
    std::optional<std::u16string> subject = to_string16(subject_value);
    std::optional<std::u16string> replacement = to_string16(replacement_value);
    if (!subject || !replacement) return std::nullopt;
    if (!compiled()) return std::nullopt;
    const std::size_t groups = slots() - 1;
    std::u16string out;
    out.reserve(subject->size());
    std::size_t last = 0;
    const bool ran = for_each_match(*subject, [&](const std::size_t* m) {
      if (m[0] < last) return;
      out.append(*subject, last, m[0] - last);
      append_expansion(out, *replacement, *subject, m, groups);
      last = m[1];
    });
    if (!ran) return std::nullopt;
    out.append(*subject, last);
    return Variant(std::move(out));
  }

  bool ignore_case_ = false;
  bool multiline_ = false;
  bool global_ = false;
  std::u16string pattern_;
  Code code_;
  MatchContext match_context_;
};

}  // namespace

std::shared_ptr<Dispatch> make_regexp() {
  return std::make_shared<RegExp>();
}

}  // namespace platform::automation
