// A recursive-descent JSON reader over a byte range. Values are read in
// place into the Json tree, and each object is sized from the last object of
// its depth, which keeps a 200-key chapters map to one allocation.
#include "engine/json_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tallyleaf {
namespace {

using Entry = std::pair<const std::string, Json>;
using ObjectT = Json::object_t;
using ObjectBase = std::vector<Entry>;

// What a byte is to the scanner: a byte a string holds as it is, the space
// (held by strings and skipped between tokens), the other white space
// (skipped between tokens, refused inside strings), or one that needs a
// closer look (a quote, a backslash, a control character, the start of a
// multi-byte character).
enum ByteClass : unsigned char { kPlain, kBlank, kSpace, kSpecial };

constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') ? kSpecial : kPlain;
  }
  table[' '] = kBlank;
  table['\n'] = kSpace;
  table['\r'] = kSpace;
  table['\t'] = kSpace;
  return table;
}
constexpr std::array<unsigned char, 256> kClass = make_classes();

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool document(Json& out) {
    // A UTF-8 byte order mark some editors put first.
    if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  void skip_space() {
    while (p_ < end_) {
      unsigned char cls = kClass[static_cast<unsigned char>(*p_)];
      if (cls != kBlank && cls != kSpace) break;
      ++p_;
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size()) return false;
    if (std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool value(Json& out, int depth) {
    if (p_ >= end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  bool object(Json& out, int depth) {
    if (depth > MAX_JSON_DEPTH) return false;
    ++p_;  // '{'
    out = Json::object();
    ObjectT& obj = out.get_ref<ObjectT&>();
    ObjectBase& base = obj;
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    // Objects at one depth tend to be alike (the chapters maps of successive
    // snapshots), so the last one's size is a good first capacity.
    if (size_hint_.size() <= static_cast<size_t>(depth)) size_hint_.resize(depth + 1, 0);
    base.reserve(size_hint_[depth]);
    for (;;) {
      skip_space();
      if (p_ >= end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (p_ >= end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      int64_t whole;
      if (p_ < end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '-') && small_integer(whole)) {
        base.emplace_back(std::move(key), Json(whole));
      } else {
        // Read in place; nested values never touch this object.
        base.emplace_back(std::move(key), Json());
        if (!value(base.back().second, depth)) return false;
      }
      skip_space();
      if (p_ >= end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        break;
      }
      return false;
    }
    size_hint_[depth] = base.size();
    if (!unique_keys(base, depth)) merge_repeated_keys(base);
    return true;
  }

  // A repeated key: the last value wins, in the place of the first. Each key
  // is looked up in a hash index, so a large object with repeats is merged in
  // linear time (the map's own insertion searches the whole object each time).
  static void merge_repeated_keys(ObjectBase& items) {
    std::unordered_map<std::string_view, size_t> first;  // key -> index in `merged`
    first.reserve(items.size() * 2);
    ObjectBase merged;
    merged.reserve(items.size());
    for (auto& entry : items) {
      auto [it, added] = first.emplace(entry.first, merged.size());
      if (added) {
        merged.emplace_back(entry.first, std::move(entry.second));
      } else {
        merged[it->second].second = std::move(entry.second);
      }
    }
    // The index points into `items`' keys, which stay in place until here.
    first.clear();
    items = std::move(merged);
  }

  // Whether the keys of `items` are all different. The chapters maps of
  // consecutive snapshots usually hold the same keys in the same order, so
  // the keys of the last object found unique at each depth are kept and a
  // repeat of them is recognised by a plain comparison.
  bool unique_keys(const ObjectBase& items, int depth) {
    size_t n = items.size();
    if (n <= 12) {
      for (size_t i = 1; i < n; ++i) {
        for (size_t j = 0; j < i; ++j) {
          if (items[i].first == items[j].first) return false;
        }
      }
      return true;
    }
    if (known_.size() <= static_cast<size_t>(depth)) known_.resize(depth + 1);
    std::vector<std::string>& known = known_[depth];
    if (known.size() == n) {
      size_t i = 0;
      while (i < n && same_bytes(known[i], items[i].first)) ++i;
      if (i == n) return true;
    }
    size_t size = 1;
    while (size < n * 2) size *= 2;
    table_.assign(size, 0);
    std::hash<std::string_view> hasher;
    for (size_t i = 0; i < n; ++i) {
      size_t slot = hasher(items[i].first) & (size - 1);
      while (table_[slot] != 0) {
        if (items[table_[slot] - 1].first == items[i].first) return false;
        slot = (slot + 1) & (size - 1);
      }
      table_[slot] = i + 1;
    }
    known.clear();
    for (const auto& item : items) known.push_back(item.first);
    return true;
  }

  bool array(Json& out, int depth) {
    if (depth > MAX_JSON_DEPTH) return false;
    ++p_;  // '['
    out = Json::array();
    Json::array_t& arr = out.get_ref<Json::array_t&>();
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      arr.emplace_back();
      if (!value(arr.back(), depth)) return false;
      skip_space();
      if (p_ >= end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(uint32_t& cp) {
    if (end_ - p_ < 4) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex(p_[i]);
      if (h < 0) return false;
      cp = cp * 16 + static_cast<uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  static void append_utf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One UTF-8 sequence starting at p_ (a byte >= 0x80), copied to `s`.
  bool utf8(std::string& s) {
    const auto* u = reinterpret_cast<const unsigned char*>(p_);
    size_t avail = static_cast<size_t>(end_ - p_);
    unsigned char b0 = u[0];
    size_t len;
    uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
    } else {
      return false;
    }
    if (avail < len) return false;
    for (size_t i = 1; i < len; ++i) {
      if ((u[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (u[i] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    s.append(p_, len);
    p_ += len;
    return true;
  }

  bool string(std::string& s) {
    ++p_;  // opening quote
    for (;;) {
      // Copy the plain ASCII run in one piece.
      const char* run = p_;
      while (p_ < end_ && kClass[static_cast<unsigned char>(*p_)] <= kBlank) ++p_;
      s.append(run, static_cast<size_t>(p_ - run));
      if (p_ >= end_) return false;
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8(s)) return false;
        continue;
      }
      // A backslash escape.
      ++p_;
      if (p_ >= end_) return false;
      char e = *p_++;
      switch (e) {
        case '"':
          s += '"';
          break;
        case '\\':
          s += '\\';
          break;
        case '/':
          s += '/';
          break;
        case 'b':
          s += '\b';
          break;
        case 'f':
          s += '\f';
          break;
        case 'n':
          s += '\n';
          break;
        case 'r':
          s += '\r';
          break;
        case 't':
          s += '\t';
          break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(s, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  // A plain whole number of at most 18 digits (the usual value of a chapters
  // map), read without the general number rules. Leaves anything else alone.
  bool small_integer(int64_t& v) {
    const char* q = p_;
    bool negative = q < end_ && *q == '-';
    if (negative) ++q;
    const char* digits = q;
    int64_t n = 0;
    while (q < end_ && *q >= '0' && *q <= '9' && q - digits < 18) {
      n = n * 10 + (*q - '0');
      ++q;
    }
    if (q == digits || (q - digits > 1 && *digits == '0')) return false;
    if (q < end_ && ((*q >= '0' && *q <= '9') || *q == '.' || *q == 'e' || *q == 'E')) return false;
    p_ = q;
    v = negative ? -n : n;
    return true;
  }

  bool number(Json& out) {
    const char* start = p_;
    bool negative = false;
    if (p_ < end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ >= end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
      integral = false;
      ++p_;
      const char* digits = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == digits) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* digits = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == digits) return false;
    }
    if (integral) {
      if (negative) {
        int64_t v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          out = v;
          return true;
        }
      } else {
        uint64_t v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          if (v <= static_cast<uint64_t>(INT64_MAX)) {
            out = static_cast<int64_t>(v);
          } else {
            out = v;
          }
          return true;
        }
      }
      // Too large for 64 bits: read it as a fraction, as the general parser does.
    }
    double d = 0;
    auto r = std::from_chars(start, p_, d);
    if (r.ptr != p_) return false;
    if (r.ec == std::errc::result_out_of_range) {
      // Too small rounds to zero; too large is refused, as the general parser does.
      std::string copy(start, p_);
      d = std::strtod(copy.c_str(), nullptr);
      if (std::isinf(d)) return false;
    } else if (r.ec != std::errc()) {
      return false;
    }
    out = d;
    return true;
  }

  const char* p_;
  const char* end_;
  // Per nesting level, the size of the last object read there.
  std::vector<size_t> size_hint_;
  // Per nesting level, the keys of the last object found free of repeats.
  std::vector<std::vector<std::string>> known_;
  // Open-addressing table for the repeat check (index + 1, 0 for empty).
  std::vector<size_t> table_;
};

}  // namespace

std::optional<Json> parse_json_fast(std::string_view text) {
  Reader reader(text);
  Json out;
  if (!reader.document(out)) return std::nullopt;
  return out;
}

}  // namespace tallyleaf
