#include "platform/codepage/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/bytes/bytes.h"
#include "platform/handle/owned.h"

namespace platform::codepage {

using bytes::all_ascii;
namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

struct IconvTraits {
  using Handle = iconv_t;
  static iconv_t none() { return kNoDescriptor; }
  static void close(iconv_t cd) { iconv_close(cd); }
};
using Descriptor = handle::Owned<IconvTraits>;

// The encodings whose descriptors are kept between conversions: the ones converted on every
// request. Resetting the shift state returns their descriptors to exactly the state of a fresh
// one. That does not hold for every encoding: a decoder from "UTF-16" or "UTF-32" keeps the
// byte order that the first text's byte-order mark chose, so any other name gets a descriptor
// of its own per conversion.
bool kept_between_conversions(const char* name) {
  for (const char* kept : {"CP936", "UTF-16LE", "UTF-8", "UTF-32LE"}) {
    if (std::strcmp(name, kept) == 0) return true;
  }
  return false;
}

// Opening a descriptor costs more than converting a short text, so each thread keeps the
// descriptors it opened, one per (from, to) pair, for its later conversions. A handful of
// pairs is all the program uses; past that the least recently used idle one is closed. A
// descriptor serves one conversion at a time: a pair asked for while its descriptor is busy
// (the probe below, on a conversion into UTF-32LE) gets a descriptor of its own for that use.
class DescriptorCache {
 public:
  struct Entry {
    std::string from;
    std::string to;
    Descriptor cd;
    bool busy = false;
    std::uint64_t last_use = 0;
  };

  ~DescriptorCache() { gone_ = true; }

  // The thread's cache; null while the thread is ending and its cache is gone.
  static DescriptorCache* of_thread() {
    if (gone_) return nullptr;
    thread_local DescriptorCache cache;
    return &cache;
  }

  // A descriptor for the pair: the cached one, marked busy in `entry`, or, when that one is
  // busy or every slot is, one opened for this use alone (`entry` null). kNoDescriptor when
  // iconv does not know a name.
  iconv_t open(const char* from, const char* to, Entry*& entry) {
    entry = nullptr;
    Entry* slot = nullptr;  // to open into: an empty one, else the least recently used idle one
    for (Entry& cached : entries_) {
      if (cached.cd && cached.from == from && cached.to == to) {
        if (cached.busy) return iconv_open(to, from);
        entry = &use(cached);
        return cached.cd.get();
      }
      if (cached.busy) continue;
      if (!slot || (slot->cd && (!cached.cd || cached.last_use < slot->last_use))) {
        slot = &cached;
      }
    }
    const iconv_t cd = iconv_open(to, from);
    if (cd == kNoDescriptor || !slot) return cd;
    slot->from = from;
    slot->to = to;
    slot->cd.reset(cd);
    entry = &use(*slot);
    return cd;
  }

 private:
  static constexpr std::size_t kPairs = 8;

  Entry& use(Entry& entry) {
    entry.busy = true;
    entry.last_use = ++clock_;
    return entry;
  }

  static thread_local bool gone_;
  std::array<Entry, kPairs> entries_;
  std::uint64_t clock_ = 0;
};

thread_local bool DescriptorCache::gone_ = false;

// A descriptor for one conversion, in its initial shift state: the thread's cached one for
// the pair, or one opened for this use alone.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) {
    DescriptorCache* cache = kept_between_conversions(from) && kept_between_conversions(to)
                                 ? DescriptorCache::of_thread()
                                 : nullptr;
    if (cache) {
      cd_ = cache->open(from, to, entry_);
      if (!entry_) own_.reset(cd_);
    } else {
      own_.reset(cd_ = iconv_open(to, from));
    }
    if (entry_) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  }
  ~IconvHandle() {
    if (entry_) entry_->busy = false;
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool valid() const { return cd_ != kNoDescriptor; }
  iconv_t get() const { return cd_; }

 private:
  DescriptorCache::Entry* entry_ = nullptr;
  iconv_t cd_ = kNoDescriptor;
  Descriptor own_;  // a descriptor opened for this use alone
};

std::string_view replacement_for(std::string_view to) {
  if (bytes::starts_with_case_blind(to, "UTF-16BE")) return {"\xFF\xFD", 2};
  if (bytes::starts_with_case_blind(to, "UTF-16")) return {"\xFD\xFF", 2};
  if (bytes::starts_with_case_blind(to, "UTF-8")) return "\xEF\xBF\xBD";
  return "?";
}

struct OneChar {
  char32_t code_point = 0;
  std::size_t length = 0;  // in bytes of its encoding; 0: not a well-formed character
};

// The one character at the start of `in` when it is a well-formed character of `from`.
OneChar first_char(const char* from, const char* in, std::size_t left) {
  IconvHandle probe("UTF-32LE", from);
  if (!probe.valid()) return {};
  unsigned char out[8];
  char* inp = const_cast<char*>(in);
  std::size_t inleft = left;
  char* outp = reinterpret_cast<char*>(out);
  std::size_t outleft = 4;  // room for exactly one character
  iconv(probe.get(), &inp, &inleft, &outp, &outleft);
  if (outleft != 0) return {};
  return {static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24), left - inleft};
}

bool is_cp936(std::string_view name) {
  return bytes::equal_case_blind(name, "CP936");
}

// The user-defined areas of code page 936, which Windows maps onto the Private Use Area in
// this order, row by row; iconv's CP936 leaves them out:
//   AAA1-AFFE -> U+E000-U+E233 and F8A1-FEFE -> U+E234-U+E4C5 (trail bytes A1-FE),
//   A140-A7A0 -> U+E4C6-U+E765 (trail bytes 40-7E and 80-A0).
// Example: AAA1 is U+E000, AAA2 U+E001, ABA1 U+E05E (after the 94 characters of row AA).
struct UserArea {
  unsigned char first_lead, last_lead;
  bool low_trails;  // 40-7E, 80-A0 (96 a row) instead of A1-FE (94 a row)
  char32_t first;
  int per_row() const { return low_trails ? 96 : 94; }
  char32_t end() const {
    return first + static_cast<char32_t>((last_lead - first_lead + 1) * per_row());
  }
};
constexpr UserArea kUserAreas[] = {
    {0xAA, 0xAF, false, 0xE000}, {0xF8, 0xFE, false, 0xE234}, {0xA1, 0xA7, true, 0xE4C6}};

// The 255 further pairs that iconv's CP936 leaves out, scattered over the symbol rows and row FE,
// which Windows maps onto U+E766-U+E864 in the order of the pairs: A2AB is U+E766, A2AC U+E767,
// ..., A2E3 U+E76C, ..., FEA0 U+E864. Each run lies within one row; trail byte 7F is no cell.
struct PairRun {
  std::uint16_t first, last;
  // Cells from `first` up to `pair` (excluded).
  int cells_before(std::uint16_t pair) const {
    return pair - first - ((first & 0xFF) < 0x7F && (pair & 0xFF) > 0x7F ? 1 : 0);
  }
  int size() const { return cells_before(last) + 1; }
};
constexpr PairRun kPairRuns[] = {
    {0xA2AB, 0xA2B0}, {0xA2E3, 0xA2E4}, {0xA2EF, 0xA2F0}, {0xA2FD, 0xA2FE}, {0xA4F4, 0xA4FE},
    {0xA5F7, 0xA5FE}, {0xA6B9, 0xA6C0}, {0xA6D9, 0xA6DF}, {0xA6EC, 0xA6ED}, {0xA6F3, 0xA6F3},
    {0xA6F6, 0xA6FE}, {0xA7C2, 0xA7D0}, {0xA7F2, 0xA7FE}, {0xA896, 0xA8A0}, {0xA8BC, 0xA8BC},
    {0xA8BF, 0xA8BF}, {0xA8C1, 0xA8C4}, {0xA8EA, 0xA8FE}, {0xA958, 0xA958}, {0xA95B, 0xA95B},
    {0xA95D, 0xA95F}, {0xA989, 0xA995}, {0xA997, 0xA9A3}, {0xA9F0, 0xA9FE}, {0xD7FA, 0xD7FE},
    {0xFE50, 0xFEA0}};
constexpr char32_t kPairRunsFirst = 0xE766;

// The single byte FF, which Windows maps onto U+F8F5 (iconv's CP936 refuses it).
constexpr unsigned char kLastByte = 0xFF;
constexpr char32_t kLastBytePua = 0xF8F5;

// The Private Use Area character of a pair of code page 936 that iconv leaves out (see
// kUserAreas and kPairRuns), or 0 for any other pair.
char32_t user_defined_to_pua(unsigned char lead, unsigned char trail) {
  for (const UserArea& area : kUserAreas) {
    if (lead < area.first_lead || lead > area.last_lead) continue;
    int index = -1;
    if (!area.low_trails && trail >= 0xA1 && trail <= 0xFE) index = trail - 0xA1;
    if (area.low_trails && trail >= 0x40 && trail <= 0x7E) index = trail - 0x40;
    if (area.low_trails && trail >= 0x80 && trail <= 0xA0) index = trail - 0x41;
    if (index >= 0)
      return area.first + static_cast<char32_t>((lead - area.first_lead) * area.per_row() + index);
  }
  const auto pair = static_cast<std::uint16_t>(lead << 8 | trail);
  char32_t next = kPairRunsFirst;
  for (const PairRun& run : kPairRuns) {
    if (pair >= run.first && pair <= run.last && trail != 0x7F)
      return next + static_cast<char32_t>(run.cells_before(pair));
    next += static_cast<char32_t>(run.size());
  }
  return 0;
}

// The pair of code page 936 for a Private Use Area character that iconv leaves out; empty for
// any other character.
std::string pua_to_user_defined(char32_t c) {
  for (const UserArea& area : kUserAreas) {
    if (c < area.first || c >= area.end()) continue;
    const int offset = static_cast<int>(c - area.first);
    const int index = offset % area.per_row();
    const int trail = !area.low_trails ? 0xA1 + index : index < 63 ? 0x40 + index : 0x41 + index;
    return {static_cast<char>(area.first_lead + offset / area.per_row()), static_cast<char>(trail)};
  }
  if (c == kLastBytePua) return std::string(1, static_cast<char>(kLastByte));
  if (c < kPairRunsFirst) return {};
  int index = static_cast<int>(c - kPairRunsFirst);
  for (const PairRun& run : kPairRuns) {
    if (index >= run.size()) {
      index -= run.size();
      continue;
    }
    int pair = run.first + index;
    if ((run.first & 0xFF) < 0x7F && (pair & 0xFF) >= 0x7F) ++pair;  // past trail byte 7F
    return {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
  }
  return {};
}

std::string run(IconvHandle& cd, const char* from, const char* to, std::string_view bytes);

// What a sequence iconv refused at `in` stands for in `to` when it is a character of code page
// 936 that iconv leaves out, on one side of the conversion (see kUserAreas, kPairRuns and
// kLastByte): the bytes to emit and the input it takes. Nothing for every other sequence.
std::optional<std::pair<std::string, std::size_t>> user_defined(const char* from, const char* to,
                                                                const char* in, std::size_t left) {
  if (is_cp936(from) && left >= 1) {
    const auto lead = static_cast<unsigned char>(in[0]);
    const std::size_t length = lead == kLastByte ? 1 : 2;
    const char32_t c = lead == kLastByte ? kLastBytePua
                       : left >= 2 ? user_defined_to_pua(lead, static_cast<unsigned char>(in[1]))
                                   : 0;
    if (c == 0) return std::nullopt;
    const char utf32[4] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8), 0, 0};
    IconvHandle to_target(to, "UTF-32LE");
    if (!to_target.valid()) return std::nullopt;
    return std::pair(run(to_target, "UTF-32LE", to, std::string_view(utf32, 4)), length);
  }
  if (is_cp936(to)) {
    const OneChar one = first_char(from, in, left);
    std::string pair = one.length > 0 ? pua_to_user_defined(one.code_point) : std::string();
    if (pair.empty()) return std::nullopt;
    return std::pair(std::move(pair), one.length);
  }
  return std::nullopt;
}

// A tag character (U+E0000-U+E007F): iconv drops one silently where the target lacks it, where
// every other such character becomes a replacement.
struct TagChar {
  const char* at;      // the end of the input when there is none
  std::size_t length;  // 0 when there is none
};

// The first tag character in `in` when `from` is UTF-16LE or UTF-8, the encodings the program
// converts from; for any other encoding none is looked for.
// Example: in UTF-16LE, U+E0041 is the units DB40 DC41, the bytes 40 DB 41 DC.
TagChar next_tag_char(const char* from, const char* in, std::size_t left) {
  const std::string_view text(in, left);
  if (bytes::equal_case_blind(from, "UTF-16LE")) {
    for (std::size_t i = 0; i + 4 <= left; i += 2) {
      if (text[i] == '\x40' && text[i + 1] == '\xDB' && text[i + 3] == '\xDC' &&
          static_cast<unsigned char>(text[i + 2]) < 0x80)
        return {in + i, 4};
    }
  } else if (bytes::equal_case_blind(from, "UTF-8")) {
    // U+E0000-U+E007F: F3 A0 80 80 to F3 A0 81 BF.
    for (std::size_t i = text.find("\xF3\xA0"); i != std::string_view::npos && i + 4 <= left;
         i = text.find("\xF3\xA0", i + 1)) {
      const auto third = static_cast<unsigned char>(text[i + 2]);
      const auto fourth = static_cast<unsigned char>(text[i + 3]);
      if ((third == 0x80 || third == 0x81) && fourth >= 0x80 && fourth <= 0xBF) return {in + i, 4};
    }
  }
  return {in + left, 0};
}

std::string run(IconvHandle& cd, const char* from, const char* to, std::string_view bytes) {
  std::string out;
  out.resize(bytes.size() * 2 + 16);
  std::size_t used = 0;
  const std::string_view replacement = replacement_for(to);

  char* inp = const_cast<char*>(bytes.data());
  std::size_t inleft = bytes.size();
  auto emit = [&](std::string_view piece) {
    if (out.size() - used < piece.size()) out.resize(out.size() * 2 + piece.size());
    std::memcpy(out.data() + used, piece.data(), piece.size());
    used += piece.size();
  };

  // iconv gets the input up to the next tag character, which then goes alone.
  TagChar tag = next_tag_char(from, inp, inleft);
  while (true) {
    if (tag.at < inp) tag = next_tag_char(from, inp, inleft);
    if (tag.length > 0 && tag.at == inp) {
      // The target's form of it, or one replacement when iconv refuses it or gives nothing.
      char alone[16];
      char* alone_out = alone;
      std::size_t alone_left = sizeof alone;
      std::size_t tag_left = tag.length;
      const std::size_t rc = iconv(cd.get(), &inp, &tag_left, &alone_out, &alone_left);
      const bool kept = rc != static_cast<std::size_t>(-1) && alone_out != alone;
      emit(kept ? std::string_view(alone, static_cast<std::size_t>(alone_out - alone))
                : replacement);
      inp = const_cast<char*>(tag.at) + tag.length;
      inleft -= tag.length;
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    char* outp = out.data() + used;
    std::size_t outleft = out.size() - used;
    const std::size_t piece = static_cast<std::size_t>(tag.at - inp);
    std::size_t piece_left = piece;
    // On the final round (no input left) flush the shift state.
    std::size_t rc = inleft > 0 ? iconv(cd.get(), &inp, &piece_left, &outp, &outleft)
                                : iconv(cd.get(), nullptr, nullptr, &outp, &outleft);
    inleft -= piece - piece_left;
    used = static_cast<std::size_t>(outp - out.data());
    if (rc != static_cast<std::size_t>(-1)) {
      if (inleft == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    // A sequence cut short by the tag character after it is malformed, not incomplete.
    if (errno == EILSEQ || inleft > piece_left) {
      if (auto found = user_defined(from, to, inp, inleft)) {
        emit(found->first);
        inp += found->second;
        inleft -= found->second;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        continue;
      }
      // Either a malformed sequence (skip one code unit: a byte, or two for UTF-16 input, so that
      // a lone surrogate does not shift the units after it) or a character the target lacks
      // (skip it).
      std::size_t n = first_char(from, inp, inleft).length;
      if (n == 0)
        n = std::min(bytes::starts_with_case_blind(from, "UTF-16") ? std::size_t{2} : 1, inleft);
      emit(replacement);
      inp += n;
      inleft -= n;
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    // EINVAL: an incomplete sequence ends the input.
    emit(replacement);
    inleft = 0;
  }
  out.resize(used);
  return out;
}

std::u16string units_from_bytes(const std::string& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  return units;
}

std::string_view bytes_of(std::u16string_view units) {
  return {reinterpret_cast<const char*>(units.data()), units.size() * 2};
}

}  // namespace

std::optional<std::string> convert(std::string_view bytes, const char* from, const char* to) {
  IconvHandle cd(to, from);
  if (!cd.valid()) return std::nullopt;
  return run(cd, from, to, bytes);
}

std::u16string cp936_to_utf16(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (all_ascii(bytes)) return std::u16string(bytes.begin(), bytes.end());
  return units_from_bytes(*convert(bytes, "CP936", "UTF-16LE"));
}

std::string utf16_to_cp936(std::u16string_view units) {
  if (units.empty()) return {};
  if (all_ascii(units)) {
    std::string bytes(units.size(), '\0');
    std::transform(units.begin(), units.end(), bytes.begin(),
                   [](char16_t u) { return static_cast<char>(u); });
    return bytes;
  }
  return *convert(bytes_of(units), "UTF-16LE", "CP936");
}

bool cp936_holds(std::u16string_view units) {
  if (all_ascii(units)) return true;
  return cp936_to_utf16(utf16_to_cp936(units)) == units;
}

std::string utf8_to_cp936(std::string_view utf8) {
  if (utf8.empty()) return {};
  if (all_ascii(utf8)) return std::string(utf8);
  return *convert(utf8, "UTF-8", "CP936");
}

std::string cp936_to_utf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (all_ascii(bytes)) return std::string(bytes);
  return *convert(bytes, "CP936", "UTF-8");
}

}  // namespace platform::codepage
