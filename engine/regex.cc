// PCRE2 wrapper: compilation, per-thread match resources, and the whole-text
// operations built on a single search loop.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/regex.h"

#include <pcre2.h>

#include <memory>

namespace tallyleaf {
namespace {

// The JIT stack starts at 64 KiB and may grow to 256 MiB per thread. kMatchLimit caps both the
// match limit and the depth limit of every match, and reaching either makes run_match throw
// RegexError.
constexpr size_t kJitStackStart = 64 * 1024;
constexpr size_t kJitStackMax = 256 * 1024 * 1024;
constexpr uint32_t kMatchLimit = 100'000'000;

// The header stores code_ as void*, and this casts it back to the compiled pattern that every
// member function uses.
pcre2_code* as_code(void* p) { return static_cast<pcre2_code*>(p); }

// Match context and JIT stack, one per thread, made on first use.
struct ThreadMatchResources {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  // The match context carries both the JIT stack and the limits, so every pcre2_match call that is
  // given this context gets all of them together.
  ThreadMatchResources() {
    context = pcre2_match_context_create(nullptr);
    stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    pcre2_jit_stack_assign(context, nullptr, stack);
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kMatchLimit);
  }
  ~ThreadMatchResources() {
    pcre2_jit_stack_free(stack);
    pcre2_match_context_free(context);
  }
};

// The object is thread_local, so it is built on the first match in each thread and freed when that
// thread exits. Threads that share one Regex therefore never share a JIT stack or a match context.
pcre2_match_context* thread_context() {
  thread_local ThreadMatchResources resources;
  return resources.context;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// Runs one match; returns false for "no match", throws on a matcher failure.
bool run_match(pcre2_code* code, std::string_view subject, size_t start, uint32_t options,
               pcre2_match_data* md) {
  // PCRE2_NO_UTF_CHECK skips PCRE2's own validation of the subject. For that reason search and
  // match_at require valid UTF-8, and the whole-text operations repair the text before they call
  // in here.
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                       options | PCRE2_NO_UTF_CHECK, md, thread_context());
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  // Any other negative code, such as reaching the match or depth limit, is a failure of the
  // matcher and not a "no match" result.
  if (rc < 0) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(rc, buffer, sizeof buffer);
    throw RegexError(std::string("pattern matching failed: ") + reinterpret_cast<char*>(buffer));
  }
  return true;
}

RegexMatch to_match(pcre2_code* code, pcre2_match_data* md) {
  // The match data was made from the pattern, so the ovector holds capture count plus one pairs,
  // and pair 0 is the whole match. For example, "(a)(b)?" on "ac" gives the match (0,1), group 1
  // as (0,1) and group 2 as (npos,npos).
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  uint32_t groups = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  RegexMatch m;
  m.begin = ov[0];
  m.end = ov[1];
  m.groups.reserve(groups);
  for (uint32_t g = 1; g <= groups; ++g) {
    if (ov[2 * g] == PCRE2_UNSET) {
      m.groups.emplace_back(std::string_view::npos, std::string_view::npos);
    } else {
      m.groups.emplace_back(ov[2 * g], ov[2 * g + 1]);
    }
  }
  return m;
}

// Length of the UTF-8 character starting at `p` (1 for a stray byte).
size_t char_length(std::string_view s, size_t p) {
  unsigned char c = static_cast<unsigned char>(s[p]);
  // The length comes from the lead byte alone; continuation bytes are not checked. It is clamped
  // so that p + n never passes the end: a 0xE2 lead with two bytes left gives 2.
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return p + n <= s.size() ? n : s.size() - p;
}

// "\s" everywhere means the Unicode White_Space set (PCRE2's own \s leaves
// out U+0085), so the patterns and the trimming helpers agree.
constexpr const char* kWhiteSpace =
    "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}";

// Each "\s" is rewritten. Outside a class it becomes a bracketed class of kWhiteSpace; inside a
// class the bare members are spliced in, so "[^\s]" stays a negated class of the same set. Any
// other escape pair is copied whole, so an escaped backslash followed by "s" is left alone.
std::string with_unicode_space(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 's') {
        out += in_class ? std::string(kWhiteSpace) : "[" + std::string(kWhiteSpace) + "]";
      } else {
        out += c;
        out += pattern[i + 1];
      }
      ++i;
      continue;
    }
    if (c == '[' && !in_class) {
      in_class = true;
      out += c;
      // A "]" right after "[" or "[^" is a literal member.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    if (c == ']' && in_class) in_class = false;
    out += c;
  }
  return out;
}

}  // namespace

std::string_view RegexMatch::group(std::string_view subject, size_t n) const {
  // Group 0 is the whole match. An unset group gives an empty view, and an n past the group count
  // makes groups.at throw std::out_of_range.
  if (n == 0) return subject.substr(begin, end - begin);
  const auto& g = groups.at(n - 1);
  if (g.first == std::string_view::npos) return {};
  return subject.substr(g.first, g.second - g.first);
}

Regex::Regex(std::string_view pattern, uint32_t modes) {
  // UTF and UCP together make \w, \d, \b and caseless matching follow Unicode properties instead
  // of ASCII only.
  uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (modes & kDotAll) options |= PCRE2_DOTALL;
  if (modes & kMultiline) options |= PCRE2_MULTILINE;
  if (modes & kCaseless) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Line breaks for "^", "$" and "." are line feeds only, whatever the build's default.
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  const std::string translated = with_unicode_space(pattern);
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()),
                                   translated.size(), options, &error, &offset, cc);
  pcre2_compile_context_free(cc);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    throw std::invalid_argument("bad pattern '" + std::string(pattern) + "' at " +
                                std::to_string(offset) + ": " + reinterpret_cast<char*>(buffer));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter if JIT is absent
  code_ = code;
}

Regex::~Regex() { pcre2_code_free(as_code(code_)); }

std::optional<RegexMatch> Regex::search(std::string_view subject, size_t start) const {
  // Match data is made per call, so one Regex can serve several threads at once. A start past the
  // end returns nothing without running the matcher.
  MatchData md(pcre2_match_data_create_from_pattern(as_code(code_), nullptr));
  if (start > subject.size() || !run_match(as_code(code_), subject, start, 0, md.get())) {
    return std::nullopt;
  }
  return to_match(as_code(code_), md.get());
}

std::optional<RegexMatch> Regex::match_at(std::string_view subject, size_t pos) const {
  MatchData md(pcre2_match_data_create_from_pattern(as_code(code_), nullptr));
  // PCRE2_ANCHORED makes the match begin exactly at pos rather than at any later position.
  if (pos > subject.size() || !run_match(as_code(code_), subject, pos, PCRE2_ANCHORED, md.get())) {
    return std::nullopt;
  }
  return to_match(as_code(code_), md.get());
}

void Regex::for_each(std::string_view subject,
                     const std::function<bool(const RegexMatch&, std::string_view)>& visit) const {
  // When the text is repaired, the match offsets and the view passed to visit both refer to the
  // repaired copy, whose length can differ from the input. A visitor must read from the view it is
  // given.
  if (!is_valid_utf8(subject)) {
    std::string repaired = repair_utf8(subject);
    for_each_valid(repaired, visit);
  } else {
    for_each_valid(subject, visit);
  }
}

void Regex::for_each_valid(
    std::string_view subject,
    const std::function<bool(const RegexMatch&, std::string_view)>& visit) const {
  MatchData md(pcre2_match_data_create_from_pattern(as_code(code_), nullptr));
  size_t pos = 0;
  bool last_was_empty_at_pos = false;
  // The loop still runs when pos equals the size, so a pattern that can match empty text is also
  // found at the very end.
  while (pos <= subject.size()) {
    // After an empty match, the next match may not be empty at the same place.
    uint32_t options = last_was_empty_at_pos ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    // For example, "x*" on "ab" matches empty at 0, which is visited. The anchored non-empty retry
    // at 0 then fails and pos moves to 1. The same happens at 1 and 2, giving three empty matches.
    if (!run_match(as_code(code_), subject, pos, options, md.get())) {
      if (last_was_empty_at_pos) {
        last_was_empty_at_pos = false;
        if (pos >= subject.size()) break;
        // Stepping by a whole character keeps pos on a character boundary, which matching with
        // PCRE2_NO_UTF_CHECK requires.
        pos += char_length(subject, pos);
        continue;
      }
      break;
    }
    RegexMatch m = to_match(as_code(code_), md.get());
    // When visit returns false, the loop stops at once and later matches are never visited.
    if (!visit(m, subject)) return;
    last_was_empty_at_pos = m.begin == m.end;
    pos = m.end;
  }
}

size_t Regex::count(std::string_view subject) const {
  if (!is_valid_utf8(subject)) return count_valid(repair_utf8(subject));
  return count_valid(subject);
}

size_t Regex::count_valid(std::string_view subject) const {
  size_t n = 0;
  // Each visit of for_each_valid adds one, so empty matches are counted as well.
  for_each_valid(subject, [&](const RegexMatch&, std::string_view) {
    ++n;
    return true;
  });
  return n;
}

std::string Regex::replace(std::string_view subject, std::string_view with) const {
  // The lambda returns `with` unchanged, so no group references such as "$1" are expanded.
  return replace(subject, [&](const RegexMatch&, std::string_view) { return std::string(with); });
}

std::string Regex::replace(
    std::string_view subject,
    const std::function<std::string(const RegexMatch&, std::string_view)>& fn) const {
  if (!is_valid_utf8(subject)) return replace_valid(repair_utf8(subject), fn);
  return replace_valid(subject, fn);
}

std::string Regex::replace_valid(std::string_view subject, std::string_view with) const {
  return replace_valid(subject,
                       [&](const RegexMatch&, std::string_view) { return std::string(with); });
}

std::string Regex::replace_valid(
    std::string_view text,
    const std::function<std::string(const RegexMatch&, std::string_view)>& fn) const {
  std::string out;
  size_t copied = 0;
  bool any = false;
  // For each match, the untouched text from the end of the previous match up to this match is
  // appended first, then fn's result. `copied` holds the end of the last match.
  for_each_valid(text, [&](const RegexMatch& m, std::string_view s) {
    if (!any) {
      out.reserve(s.size());
      any = true;
    }
    out.append(s.substr(copied, m.begin - copied));
    out += fn(m, s);
    copied = m.end;
    return true;
  });
  // When nothing matched, the text comes back as a plain copy and no reserve was made.
  if (!any) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0, n = s.size();
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  // Choosing 0xC2 as the lowest lead byte rules out overlong two-byte forms. The check after
  // decoding rules out three- and four-byte overlongs, encoded surrogates and values past
  // U+10FFFF. For example, ED A0 80 decodes to 0xD800 and is rejected.
  while (i < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t block;
      __builtin_memcpy(&block, p + i, 8);
      // Any byte with its top bit set stops the fast path, and the bytes from there on are checked
      // one character at a time below.
      if (block & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += len;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  // For example, U+20AC takes the three-byte branch and is written as E2 82 AC.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string repair_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    // Find the longest valid prefix of the rest by checking one character.
    size_t len = 1;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
      // Only the one sequence named by the lead byte is checked. If it fails, one U+FFFD is
      // written and the scan moves on by a single byte, so each following stray continuation byte
      // gets its own U+FFFD. A "\xE2\x80" at the end of the text therefore becomes two of them.
      if (len == 0 || i + len > s.size() || !is_valid_utf8(s.substr(i, len))) {
        append_utf8(out, 0xFFFD);
        ++i;
        continue;
      }
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace tallyleaf
