// Text rules: decoding, notes, cleaning, counting and titles.
//
// Organisation: the shared patterns first, then the small Unicode helpers,
// then decoding, then notes and cleaning in the order the cleaning applies
// them, then titles and the two plain record builders.
#include "engine/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <locale.h>
#include <map>
#include <wctype.h>

namespace tallyleaf {

const Regex YAML_FRONT(R"(\A---\s*\n.*?\n(---|\.\.\.)\s*\n)", kDotAll);
const Regex HTML_COMMENT(R"(<!--.*?-->)", kDotAll);
const Regex NOTE_BLOCK(
    R"(<!--\s*([A-Za-z][\w-]*)\s*:\s*START\s*-->.*?<!--\s*\1\s*:\s*END\s*-->)",
    kDotAll | kCaseless);
const Regex NOTE_MARKER(R"(<!--\s*[A-Za-z][\w-]*\s*:\s*(?:START|END)\s*-->)", kCaseless);
const Regex PANDOC_COMMENT(R"(^\[(?:\/\/|comment)\]:\s*#.*$)", kMultiline);
const Regex QUOTE_BLOCK(R"(^(?:[ \t]*>.*(?:\n|$))+)", kMultiline);
const Regex NOTE_QUOTE(
    R"([ \t]*>\s*\*{0,2}\[\s*(?:EDITOR|NOTE|TODO|FIXME|COMMENT|QUERY|AUTHOR|REVISION)\b)",
    kCaseless);
const Regex CODE_FENCE(R"(^```.*?^```)", kDotAll | kMultiline);
const Regex LATEX_LAYOUT(
    R"(\\(?:vspace|hspace|noindent|hfill|break|pagebreak|newpage|clearpage|ldots|bigskip|medskip|smallskip|centering|vfill)\*?(?:\[[^\]]*\])?(?:\{[^}]*\})?)");
const Regex LATEX_OTHER(R"(\\[a-zA-Z]+\*?(?:\[[^\]]*\])?)");
const Regex MD_IMAGE(R"(!\[[^\]]*\]\([^)]*\))");
const Regex MD_LINK(R"(\[([^\]]*)\]\([^)]*\))");
const Regex MD_HEADING(R"(^#{1,6}\s*)", kMultiline);
const Regex HEADING_LINE(R"(^#{1,6}\s+.*$)", kMultiline);
const Regex MD_EMPH(R"([*_]{1,3})");
const Regex HARD_BREAK(R"(\\\s*$|\s{2,}$)", kMultiline);
const Regex DASH(R"(-{2,}|[\x{2013}\x{2014}])");
const Regex WORD(
    R"([A-Za-z0-9\x{00C0}-\x{024F}]+(?:['\x{2019}\-][A-Za-z0-9\x{00C0}-\x{024F}]+)*)");

namespace {

const Regex TITLE_LINE(R"(^#\s+(.+)$)", kMultiline);
const Regex TITLE_LEAD(R"(^[#*=\s]+)");
const Regex MARKER_OPENERS(R"(<!--|-->)");
const Regex QUOTE_MARKS(R"(^[ \t]*>+)", kMultiline);
const Regex BLANK_LINE(R"(\n[ \t]*\n)");
const Regex PARAGRAPH_BREAK(R"(\n\s*\n)");

bool contains(std::string_view s, std::string_view needle) {
  return s.find(needle) != std::string_view::npos;
}

bool is_word_char(char32_t cp) {
  return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
         (cp >= 0xC0 && cp <= 0x24F);
}

size_t space_at(std::string_view s, size_t pos);

}  // namespace

// ---------------------------------------------------------------- Unicode

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

char32_t next_codepoint(std::string_view s, size_t& pos) {
  auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  size_t len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (len > s.size() - pos) {
    // A sequence cut off by the end of the text: never step past the end.
    pos = s.size();
    return 0xFFFD;
  }
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  }
  pos += len;
  return cp;
}

size_t codepoint_length(std::string_view s) {
  size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

namespace {

// The whitespace character starting at `pos`: its length in bytes, or 0 when
// the character there is not whitespace.
size_t space_at(std::string_view s, size_t pos) {
  auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  if (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3) return 0;  // no space starts otherwise
  size_t p = pos;
  return is_unicode_space(next_codepoint(s, p)) ? p - pos : 0;
}

}  // namespace

std::string unicode_lower(std::string_view s) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string text = is_valid_utf8(s) ? std::string(s) : repair_utf8(s);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      ++i;
      continue;
    }
    char32_t cp = next_codepoint(text, i);
    if (utf8) cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
    append_utf8(out, cp);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t p = begin;
    if (!is_unicode_space(next_codepoint(s, p))) break;
    begin = p;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t p = start;
    if (!is_unicode_space(next_codepoint(s, p))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// ---------------------------------------------------------------- decoding

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined bytes.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  auto unit = [&](size_t at) -> char16_t {
    auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    return little_endian ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
  };
  while (i + 1 < bytes.size()) {
    char16_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        char16_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      append_utf8(out, 0xFFFD);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  if (i < bytes.size()) append_utf8(out, 0xFFFD);  // a dangling odd byte
  return out;
}

std::string decode_cp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c < 0xA0) {
      char16_t cp = kCp1252High[c - 0x80];
      append_utf8(out, cp == 0 ? 0xFFFD : cp);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace

std::string decode_text(std::string_view bytes) {
  if (bytes.size() >= 2) {
    auto a = static_cast<unsigned char>(bytes[0]), b = static_cast<unsigned char>(bytes[1]);
    if (a == 0xFF && b == 0xFE) return decode_utf16(bytes.substr(2), true);
    if (a == 0xFE && b == 0xFF) return decode_utf16(bytes.substr(2), false);
  }
  // A UTF-8 byte-order mark is dropped whichever decoding follows, so it never
  // reads as three letters in the Windows-1252 fallback.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return decode_cp1252(bytes);
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::filesystem::filesystem_error("cannot open file", path,
                                            std::error_code(errno, std::generic_category()));
  }
  // Sized from the file's length and read at once, so a large file is never
  // copied as its buffer grows; whatever is left (a file still growing, or
  // one that cannot seek) is read after.
  std::string bytes;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.clear();
  in.seekg(0, std::ios::beg);
  if (size > 0 && in) {
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), size);
    bytes.resize(static_cast<size_t>(in.gcount()));
  }
  if (!in.bad()) {
    in.clear();
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad()) {
    throw std::filesystem::filesystem_error("cannot read file", path,
                                            std::error_code(errno, std::generic_category()));
  }
  return bytes;
}

std::string read_text_file(const std::filesystem::path& path) {
  std::string bytes = read_file_bytes(path);
  // Valid UTF-8 is already the text: kept as read, without a copy.
  std::string_view v = bytes;
  if (!v.starts_with("\xFF\xFE") && !v.starts_with("\xFE\xFF")) {
    size_t mark = v.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (is_valid_utf8(v.substr(mark))) {
      bytes.erase(0, mark);
      return bytes;
    }
  }
  return decode_text(bytes);
}

// ---------------------------------------------------------------- counting

namespace {

// ASCII letters and digits.
constexpr bool kAsciiWord[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};

// The same as tables of every byte: ASCII letters and digits; other ASCII.
constexpr std::array<bool, 256> ascii_table(bool letters_and_digits) {
  std::array<bool, 256> t{};
  for (int c = 0; c < 128; ++c) t[c] = kAsciiWord[c] == letters_and_digits;
  return t;
}
constexpr std::array<bool, 256> kAsciiLetterOrDigit = ascii_table(true);
constexpr std::array<bool, 256> kAsciiOther = ascii_table(false);

// Whether a word character starts at `i`; if so, moves `i` past it.
inline bool take_word_char(std::string_view s, size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    if (!kAsciiWord[c]) return false;
    ++i;
    return true;
  }
  size_t p = i;
  if (!is_word_char(next_codepoint(s, p))) return false;
  i = p;
  return true;
}

// Whether a joiner starts at `i`; if so, moves `i` past it.
inline bool take_joiner(std::string_view s, size_t& i) {
  const char c = s[i];
  if (c == '\'' || c == '-') {
    ++i;
    return true;
  }
  if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && s[i + 2] == '\x99') {
    i += 3;
    return true;
  }
  return false;
}

// Moves `i` past what comes before the next word and past that word's first
// character; false when no word is left. Runs of ASCII are passed with one
// table look a byte; anything beyond ASCII takes the careful steps.
bool take_word_start(std::string_view s, size_t& i) {
  const size_t n = s.size();
  while (i < n) {
    while (i < n && kAsciiOther[static_cast<unsigned char>(s[i])]) ++i;
    if (i >= n) return false;
    if (take_word_char(s, i)) return true;
    next_codepoint(s, i);  // beyond ASCII, and no word character
  }
  return false;
}

// Whether `s` holds a word (count_words(s) > 0), stopping at the first.
bool has_word(std::string_view s) {
  size_t i = 0;
  return take_word_start(s, i);
}

}  // namespace

long long count_words(std::string_view s) {
  long long words = 0;
  size_t i = 0;
  const size_t n = s.size();
  while (take_word_start(s, i)) {
    // A run of word characters, then joiner and run as long as they follow.
    ++words;
    for (;;) {
      while (i < n && kAsciiLetterOrDigit[static_cast<unsigned char>(s[i])]) ++i;
      if (i < n && static_cast<unsigned char>(s[i]) >= 0x80 && take_word_char(s, i)) continue;
      size_t j = i;
      if (i >= n || !take_joiner(s, j) || j >= n || !take_word_char(s, j)) break;
      i = j;
    }
  }
  return words;
}

long long count_paragraphs(std::string_view text) {
  // Pieces are split at every "\n\s*\n": from a line feed, across
  // whitespace, to the last line feed of that whitespace run.
  long long paragraphs = 0;
  size_t start = 0, i = 0;
  const size_t n = text.size();
  auto piece = [&](size_t end) {
    if (has_word(text.substr(start, end - start))) ++paragraphs;
  };
  while (i < n) {
    if (text[i] != '\n') {
      const void* feed = std::memchr(text.data() + i, '\n', n - i);
      i = feed == nullptr ? n : static_cast<size_t>(static_cast<const char*>(feed) - text.data());
      continue;
    }
    size_t e = i + 1, last_feed = std::string_view::npos, len;
    while (e < n && (len = space_at(text, e)) != 0) {
      if (text[e] == '\n') last_feed = e;
      e += len;
    }
    if (last_feed == std::string_view::npos) {
      i = e;
      continue;
    }
    piece(i);
    start = last_feed + 1;
    i = start;
  }
  piece(n);
  return paragraphs;
}

// ---------------------------------------------------------------- scanners
//
// Patterns of the form "opener, anything but the closer, closer" cost a scan
// to the end of the text for every opener that no closer follows, which
// makes a hostile file of openers take hours. The scanners below find
// exactly the matches of their patterns in one pass each.

namespace {

// One match of a scanned pattern, with its first group when it has one.
struct Span {
  size_t begin = 0, end = 0;                                           // the whole match
  size_t group_begin = std::string_view::npos, group_end = group_begin;  // group 1
};

// Replaces each span of `text` by what `fn` gives for it, in place: every
// replacement is shorter than its span, so the text only ever moves back.
// REQUIRES: spans are in order and do not overlap; `fn` gives no more bytes
// than its span holds, and reads nothing of the text before that span.
template <typename Fn>
void splice(std::string& text, const std::vector<Span>& spans, Fn fn) {
  if (spans.empty()) return;
  char* data = text.data();
  size_t copied = 0, out = 0;
  for (const Span& sp : spans) {
    std::string with = fn(sp);
    std::memmove(data + out, data + copied, sp.begin - copied);
    out += sp.begin - copied;
    std::memcpy(data + out, with.data(), with.size());
    out += with.size();
    copied = sp.end;
  }
  std::memmove(data + out, data + copied, text.size() - copied);
  text.resize(out + text.size() - copied);
}

// Matches of "<!--.*?-->" (dot matching line breaks).
std::vector<Span> html_comment_spans(std::string_view s) {
  std::vector<Span> spans;
  size_t pos = 0;
  for (;;) {
    size_t open = s.find("<!--", pos);
    if (open == std::string_view::npos) break;
    size_t close = s.find("-->", open + 4);
    if (close == std::string_view::npos) break;  // no later opener can close either
    spans.push_back({open, close + 3});
    pos = close + 3;
  }
  return spans;
}

// Matches of "{opener}\[[^\]]*\]\([^)]*\)": an inline link ("[") or
// image ("![").
std::vector<Span> bracket_paren_spans(std::string_view s, std::string_view opener) {
  std::vector<Span> spans;
  size_t pos = 0;
  for (;;) {
    size_t open = s.find(opener, pos);
    if (open == std::string_view::npos) break;
    size_t text_begin = open + opener.size();
    size_t close = s.find(']', text_begin);
    if (close == std::string_view::npos) break;
    if (close + 1 < s.size() && s[close + 1] == '(') {
      size_t paren = s.find(')', close + 2);
      if (paren == std::string_view::npos) break;  // no later candidate finds one either
      spans.push_back({open, paren + 1, text_begin, close});
      pos = paren + 1;
    } else {
      pos = close + 1;  // every opener before this "]" reaches it and fails the same way
    }
  }
  return spans;
}

const Regex MARKER_PARTS(R"(<!--\s*([A-Za-z][\w-]*)\s*:\s*(START|END)\s*-->)", kCaseless);

// Matches of the note-block pattern: a START marker to the first following END
// marker of the same name, names compared without regard to case.
// REQUIRES: `s` is valid UTF-8.
std::vector<Span> note_block_spans(std::string_view s) {
  struct Marker {
    size_t begin, end;
    std::string name;  // lower-cased
    bool start;
  };
  std::vector<Marker> markers;
  std::map<std::string, std::vector<const Marker*>> ends;
  MARKER_PARTS.for_each(s, [&](const RegexMatch& m, std::string_view text) {
    bool start = unicode_lower(m.group(text, 2)) == "start";
    markers.push_back({m.begin, m.end, unicode_lower(m.group(text, 1)), start});
    return true;
  });
  for (const Marker& m : markers) {
    if (!m.start) ends[m.name].push_back(&m);
  }
  std::vector<Span> spans;
  size_t pos = 0;
  for (const Marker& m : markers) {
    if (!m.start || m.begin < pos) continue;
    auto it = ends.find(m.name);
    if (it == ends.end()) continue;
    const auto& list = it->second;
    auto end = std::lower_bound(list.begin(), list.end(), m.end,
                                [](const Marker* e, size_t at) { return e->begin < at; });
    if (end == list.end()) continue;
    spans.push_back({m.begin, (*end)->end});
    pos = (*end)->end;
  }
  return spans;
}

// A private-use character that `text` does not hold, to stand in for another.
std::string stand_in(std::string_view text, char32_t from) {
  for (char32_t cp = from;; ++cp) {
    std::string c;
    append_utf8(c, cp);
    if (text.find(c) == std::string_view::npos) return c;
  }
}

// `re` (a command pattern whose bracket and brace arguments are optional)
// replaced by `with`. Openers that no closer follows can never open an
// argument; they are hidden behind stand-ins while the pattern runs so it does
// not scan to the end of the text for each of them.
// REQUIRES: `text` is valid UTF-8.
std::string replace_commands(const Regex& re, std::string text, std::string_view with) {
  const size_t last_bracket = text.rfind(']');
  const size_t last_brace = text.rfind('}');
  const size_t after_bracket = last_bracket == std::string::npos ? 0 : last_bracket + 1;
  const size_t after_brace = last_brace == std::string::npos ? 0 : last_brace + 1;
  const bool hide_bracket = text.find('[', after_bracket) != std::string::npos;
  const bool hide_brace = text.find('{', after_brace) != std::string::npos;
  if (!hide_bracket && !hide_brace) return re.replace_valid(text, with);
  const std::string bracket = stand_in(text, 0xE000);
  const std::string brace = stand_in(text + bracket, 0xE000);
  std::string hidden;
  hidden.reserve(text.size() + 64);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[' && hide_bracket && i >= after_bracket) {
      hidden += bracket;
    } else if (text[i] == '{' && hide_brace && i >= after_brace) {
      hidden += brace;
    } else {
      hidden += text[i];
    }
  }
  std::string replaced = re.replace_valid(hidden, with);
  std::string out;
  out.reserve(replaced.size());
  for (size_t i = 0; i < replaced.size();) {
    if (hide_bracket && replaced.compare(i, bracket.size(), bracket) == 0) {
      out += '[';
      i += bracket.size();
    } else if (hide_brace && replaced.compare(i, brace.size(), brace) == 0) {
      out += '{';
      i += brace.size();
    } else {
      out += replaced[i++];
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- notes

StrippedNotes strip_notes(std::string_view input) {
  StrippedNotes out;
  std::string text = is_valid_utf8(input) ? std::string(input) : repair_utf8(input);
  auto take = [&](const RegexMatch& m, std::string_view s) {
    out.removed.emplace_back(m.group(s, 0));
    return std::string(" ");
  };
  auto take_span = [&](std::string_view s) {
    return [&out, s](const Span& sp) {
      out.removed.emplace_back(s.substr(sp.begin, sp.end - sp.begin));
      return std::string(" ");
    };
  };
  const bool has_comment = contains(text, "<!--");
  if (has_comment) {
    splice(text, note_block_spans(text), take_span(text));
    out.unmatched = static_cast<long long>(NOTE_MARKER.count_valid(text));
  }
  if (contains(text, ">")) {
    text = QUOTE_BLOCK.replace_valid(text, [&](const RegexMatch& m, std::string_view s) {
      if (NOTE_QUOTE.match_at(s, m.begin)) return take(m, s);
      return std::string(m.group(s, 0));
    });
  }
  if (has_comment) splice(text, html_comment_spans(text), take_span(text));
  if (contains(text, "]:")) text = PANDOC_COMMENT.replace_valid(text, take);
  out.text = std::move(text);
  return out;
}

namespace {

std::string_view without_front_matter(std::string_view raw) {
  if (raw.substr(0, 3) == "---") {
    if (auto m = YAML_FRONT.match_at(raw, 0)) return raw.substr(m->end);
  }
  return raw;
}

// Words inside removed note pieces, their markers and quote marks aside.
long long words_in_removed(const std::vector<std::string>& removed) {
  long long total = 0;
  for (const std::string& piece : removed) {
    std::string seg = NOTE_MARKER.replace(piece, " ");
    seg = MARKER_OPENERS.replace(seg, " ");
    seg = QUOTE_MARKS.replace(seg, " ");
    total += count_words(seg);
  }
  return total;
}

}  // namespace

long long ignored_words(std::string_view raw) {
  // The front-matter pattern needs valid UTF-8, as every other rule does.
  std::string repaired;
  if (!is_valid_utf8(raw)) {
    repaired = repair_utf8(raw);
    raw = repaired;
  }
  return words_in_removed(strip_notes(without_front_matter(raw)).removed);
}

// ---------------------------------------------------------------- cleaning

namespace {

// Every "{" and "}" becomes a space, then every emphasis mark goes: runs of
// one to three '*' or '_', repeated, are all of them. One pass for both.
void remove_braces_and_emphasis(std::string& text) {
  size_t out = 0;
  for (char c : text) {
    if (c == '*' || c == '_') continue;
    text[out++] = (c == '{' || c == '}') ? ' ' : c;
  }
  text.resize(out);
}

// Moves [copied, to) of `text` back to `out`, in place, and notes it moved.
// REQUIRES: out <= copied <= to.
void keep_until(std::string& text, size_t& out, size_t& copied, size_t to) {
  std::memmove(text.data() + out, text.data() + copied, to - copied);
  out += to - copied;
  copied = to;
}

// Two or more hyphens, an en dash or an em dash become one space, in place.
void replace_dashes(std::string& text) {
  const std::string_view s = text;
  size_t i = 0, copied = 0, out = 0;
  const size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      keep_until(text, out, copied, i);
      while (i < n && s[i] == '-') ++i;
      text[out++] = ' ';
      copied = i;
    } else if (c == '\xE2' && i + 2 < n && s[i + 1] == '\x80' &&
               (s[i + 2] == '\x93' || s[i + 2] == '\x94')) {
      keep_until(text, out, copied, i);
      text[out++] = ' ';
      i += 3;
      copied = i;
    } else {
      ++i;
    }
  }
  keep_until(text, out, copied, n);
  text.resize(out);
}

// Removes line-end break marks: a backslash, or a run of two or more
// whitespace characters, that reaches a line end (a line feed or the end of
// the text). Within a whitespace run the longest such piece is taken, so a
// gap of several blank lines shrinks to one line feed; the text of the
// multi-line pattern "\\\s*$|\s{2,}$", done in one pass, in place (only what
// lies before the position being read is ever written).
void remove_hard_breaks(std::string& text) {
  const std::string_view s = text;
  const size_t n = s.size();
  size_t i = 0, copied = 0, out = 0;
  // The last line end within [from, to]: the end of the text or a line feed.
  auto last_line_end = [&](size_t from, size_t to) -> size_t {
    if (from > to) return std::string_view::npos;
    if (to == n) return n;
    for (size_t p = to + 1; p-- > from;) {
      if (s[p] == '\n') return p;
    }
    return std::string_view::npos;
  };
  // Drops [from, to) from the output.
  auto drop = [&](size_t from, size_t to) {
    keep_until(text, out, copied, from);
    copied = to;
  };
  while (i < n) {
    const char c = s[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte > ' ' && byte < 0xC2 && c != '\\') {  // the common case: nothing to look at
      ++i;
      continue;
    }
    if (c == '\\') {
      size_t e = i + 1, len;
      while (e < n && (len = space_at(s, e)) != 0) e += len;
      size_t p = last_line_end(i + 1, e);
      if (p != std::string_view::npos) {
        drop(i, p);  // the backslash and the whitespace before the line end
        i = p;
      } else {
        i = e;
      }
      continue;
    }
    size_t first = space_at(s, i);
    if (first == 0) {
      ++i;
      continue;
    }
    size_t e = i + first, len, second = std::string_view::npos;
    if (e < n && (len = space_at(s, e)) != 0) second = e + len;
    if (second == std::string_view::npos) {
      i = e;  // a single whitespace character is never a break mark
      continue;
    }
    e = second;
    while (e < n && (len = space_at(s, e)) != 0) e += len;
    size_t p = last_line_end(second, e);
    if (p != std::string_view::npos) {
      drop(i, p);
      i = p;
    } else {
      i = e;  // no line end two characters in: the run stays
    }
  }
  keep_until(text, out, copied, n);
  text.resize(out);
}

}  // namespace

namespace {

// The cleaning steps after front matter and notes are gone.
// REQUIRES: `text` is valid UTF-8.
std::string clean_after_notes(std::string text, bool count_headings) {
  if (contains(text, "```")) text = CODE_FENCE.replace_valid(text, "");
  const bool has_backslash = contains(text, "\\");
  if (has_backslash) text = replace_commands(LATEX_LAYOUT, std::move(text), " ");
  if (contains(text, "![")) {
    splice(text, bracket_paren_spans(text, "!["), [](const Span&) { return std::string(); });
  }
  if (contains(text, "](")) {
    std::string_view t = text;
    splice(text, bracket_paren_spans(t, "["), [t](const Span& sp) {
      return std::string(t.substr(sp.group_begin, sp.group_end - sp.group_begin));
    });
  }
  if (contains(text, "#")) text = (count_headings ? MD_HEADING : HEADING_LINE).replace_valid(text, "");
  if (has_backslash) text = replace_commands(LATEX_OTHER, std::move(text), " ");
  remove_braces_and_emphasis(text);
  remove_hard_breaks(text);
  replace_dashes(text);
  return text;
}

}  // namespace

std::string clean_text(std::string_view input, bool count_headings) {
  std::string repaired;
  if (!is_valid_utf8(input)) {
    repaired = repair_utf8(input);
    input = repaired;
  }
  return clean_after_notes(strip_notes(without_front_matter(input)).text, count_headings);
}

std::string collapse_line_feeds(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  size_t run = 0;
  for (char ch : text) {
    if (ch == '\n') {
      if (++run > 2) continue;
    } else {
      run = 0;
    }
    result.push_back(ch);
  }
  return result;
}

// ---------------------------------------------------------------- titles

std::optional<std::string> guess_title(std::optional<std::string_view> line) {
  std::string_view given = line.value_or(std::string_view{});
  std::string repaired;
  if (!is_valid_utf8(given)) {
    repaired = repair_utf8(given);
    given = repaired;
  }
  std::string_view rest = trim(given);
  if (auto m = TITLE_LEAD.match_at(rest, 0)) rest.remove_prefix(m->end);
  if (rest.empty() || codepoint_length(rest) > 70) return std::nullopt;
  char last = rest.back();
  if (last == '.' || last == '!' || last == '?') return std::nullopt;
  return std::string(rest);
}

std::optional<std::string> chapter_title(std::string_view raw, std::optional<std::string> fallback) {
  if (contains(raw, "#")) {
    std::string repaired;
    if (!is_valid_utf8(raw)) {
      repaired = repair_utf8(raw);
      raw = repaired;
    }
    if (auto m = TITLE_LINE.search(raw)) return std::string(trim(m->group(raw, 1)));
  }
  return fallback;
}

// ---------------------------------------------------------------- records

namespace {

// Lines of `raw` split at every line break (LF, CR, CR LF, VT, FF, NEL,
// U+2028, U+2029).
std::vector<std::string_view> split_lines(std::string_view raw) {
  std::vector<std::string_view> lines;
  size_t start = 0, i = 0;
  while (i < raw.size()) {
    auto c = static_cast<unsigned char>(raw[i]);
    size_t brk = 0;
    if (c == '\n' || c == '\v' || c == '\f') {
      brk = 1;
    } else if (c == '\r') {
      brk = (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else if (c == 0xC2 && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) == 0x85) {
      brk = 2;
    } else if (c == 0xE2 && raw.compare(i, 3, "\u2028") == 0) {
      brk = 3;
    } else if (c == 0xE2 && raw.compare(i, 3, "\u2029") == 0) {
      brk = 3;
    }
    if (brk) {
      lines.push_back(raw.substr(start, i - start));
      i += brk;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < raw.size()) lines.push_back(raw.substr(start));
  return lines;
}

}  // namespace

DocumentRecord plain_doc(std::string_view raw_in) {
  std::string repaired;
  std::string_view raw = raw_in;
  if (!is_valid_utf8(raw)) {
    repaired = repair_utf8(raw);
    raw = repaired;
  }
  std::vector<std::string_view> kept;
  for (std::string_view line : split_lines(raw)) {
    if (!trim(line).empty()) kept.push_back(line);
  }
  DocumentRecord doc;
  std::string_view trimmed = trim(raw);
  if (kept.size() >= 3 && !BLANK_LINE.search(trimmed)) {
    for (size_t k = 0; k < kept.size(); ++k) {
      if (k) doc.text += "\n\n";
      doc.text += kept[k];
    }
  } else {
    doc.text = std::string(raw);
  }
  if (!kept.empty()) doc.title = guess_title(kept.front());
  return doc;
}

DocumentRecord markdown_doc(std::string_view raw_in, bool count_headings) {
  std::string repaired;
  std::string_view raw = raw_in;
  if (!is_valid_utf8(raw)) {
    repaired = repair_utf8(raw);
    raw = repaired;
  }
  DocumentRecord doc;
  StrippedNotes stripped = strip_notes(without_front_matter(raw));
  doc.text = clean_after_notes(std::move(stripped.text), count_headings);
  doc.title = chapter_title(raw);
  doc.ignored = words_in_removed(stripped.removed);
  if (stripped.unmatched > 0) {
    doc.warnings.push_back(std::to_string(stripped.unmatched) +
                           " unmatched NOTE:START/END marker(s); text after an unclosed START may "
                           "still be counted");
  }
  return doc;
}

}  // namespace tallyleaf
