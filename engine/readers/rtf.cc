// The Rich Text reader. The file is organised as: the code-page decoder over
// iconv; the tables of control words; the stack of group states (Unicode
// fallback length, tracked deletion); the single-pass tokenizer that writes
// the prose (RtfText); and read_rtf().
//
// Text marked as a tracked deletion ("\deleted", a character property that
// lasts to the end of its group, "\deleted0" or "\plain") is written apart
// from the prose, so its words are reported as left out, as the Word and
// OpenDocument readers do with theirs.
//
// The tokenizer reads the file once, byte by byte, with an explicit group
// depth instead of recursion, so deeply nested groups cost no stack; the only
// memory that grows with nesting is the run-length-coded fallback stack.
#include "engine/readers/rtf.h"

#include <iconv.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/regex.h"

namespace tallyleaf {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes bytes of one code page to UTF-8 through iconv. Every byte that the
// code page cannot decode becomes U+FFFD on its own; nothing is dropped.
class CodePage {
 public:
  explicit CodePage(long long number) {
    std::string name;
    if (number == 65001) {
      name = "UTF-8";
    } else if (number == 10000) {
      name = "MACINTOSH";
    } else if (number > 0 && number < 100000) {
      name = fmt::format("CP{}", number);
    }
    if (!name.empty()) cd_ = ::iconv_open("UTF-8", name.c_str());
    if (cd_ == kNone) cd_ = ::iconv_open("UTF-8", "CP1252");
  }
  ~CodePage() {
    if (cd_ != kNone) ::iconv_close(cd_);
  }
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  // Appends the decoded `bytes` to `out`.
  void decode(std::string_view bytes, std::string& out) {
    if (cd_ == kNone) {  // no converter at all: read the bytes as Latin-1
      for (unsigned char b : bytes) append_utf8(out, b);
      return;
    }
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char buf[1024];
    while (in_left > 0) {
      char* o = buf;
      size_t o_left = sizeof buf;
      size_t rc = ::iconv(cd_, &in, &in_left, &o, &o_left);
      out.append(buf, static_cast<size_t>(o - buf));
      if (rc != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      if (errno == EINVAL) {  // an unfinished sequence at the end
        for (size_t k = 0; k < in_left; ++k) append_utf8(out, kReplacement);
        break;
      }
      // EILSEQ (or anything else): this byte cannot be decoded.
      append_utf8(out, kReplacement);
      ++in;
      --in_left;
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    // Some code pages hold back a base letter in case a combining mark follows.
    char* o = buf;
    size_t o_left = sizeof buf;
    ::iconv(cd_, nullptr, nullptr, &o, &o_left);
    out.append(buf, static_cast<size_t>(o - buf));
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  iconv_t cd_ = kNone;  // the converter, or kNone
};

// What a control word does.
enum class Action {
  kNone,      // outputs nothing
  kSkip,      // its group is dropped from here to the group's end
  kText,      // stands for text
  kUnicode,   // \u: one UTF-16 code unit
  kFallback,  // \uc: the number of fallback characters after \u
  kFootnote,  // a footnote: prose set apart by a space on each side
  kDeleted,   // \deleted: the text that follows is a tracked deletion (\deleted0 ends it)
  kPlain,     // \plain: character formatting back to the default, deletion included
};

struct WordRule {
  Action action = Action::kNone;  // what the word does
  const char* text = "";          // its text, for kText
};

const std::unordered_map<std::string_view, WordRule>& word_rules() {
  static const std::unordered_map<std::string_view, WordRule> rules = [] {
    std::unordered_map<std::string_view, WordRule> r;
    for (const char* w :
         {"info", "pict", "footer", "header", "object", "fonttbl", "footerf", "footerl", "footerr",
          "headerf", "headerl", "headerr", "private", "rsidtbl", "shpinst", "colortbl", "xmlnstbl",
          "datastore", "generator", "listtable", "themedata", "nonshppict", "stylesheet",
          "latentstyles", "listoverridetable", "colorschememapping"}) {
      r[w] = {Action::kSkip, ""};
    }
    const std::pair<const char*, const char*> texts[] = {
        {"par", "\n\n"},        {"sect", "\n\n"},         {"line", "\n"},
        {"page", "\n"},         {"tab", "\t"},            {"emdash", "\u2014"},
        {"endash", "\u2013"},   {"lquote", "\u2018"},     {"rquote", "\u2019"},
        {"ldblquote", "\u201C"}, {"rdblquote", "\u201D"}, {"bullet", "\u2022"},
        {"emspace", " "},       {"enspace", " "},         {"qmspace", " "},
        // Table cells and rows keep their words apart: neighbouring cells
        // must never join into one word.
        {"cell", " "},          {"nestcell", " "},        {"row", "\n"},
        {"nestrow", "\n"},
    };
    for (const auto& [w, t] : texts) r[w] = {Action::kText, t};
    r["u"] = {Action::kUnicode, ""};
    r["uc"] = {Action::kFallback, ""};
    r["footnote"] = {Action::kFootnote, ""};
    r["deleted"] = {Action::kDeleted, ""};
    r["plain"] = {Action::kPlain, ""};
    return r;
  }();
  return rules;
}

// What a group saves when it opens and gets back when it closes.
struct GroupState {
  long long fallback = 1;  // characters that stand in for each \u
  bool deleted = false;    // the text is a tracked deletion

  bool operator==(const GroupState&) const = default;
};

// The states saved by the open groups, run-length coded so that a file of
// many nested groups with the same state costs almost nothing.
class GroupStack {
 public:
  void push(GroupState value) {
    if (!runs_.empty() && runs_.back().first == value) {
      ++runs_.back().second;
    } else {
      runs_.emplace_back(value, 1);
    }
  }
  // The saved state, or the starting one when no group is open.
  GroupState pop() {
    if (runs_.empty()) return GroupState{};
    GroupState value = runs_.back().first;
    if (--runs_.back().second == 0) runs_.pop_back();
    return value;
  }

 private:
  std::vector<std::pair<GroupState, size_t>> runs_;  // (state, how many groups in a row saved it)
};

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Whitespace as the header check counts it (the bytes read as Latin-1).
bool is_leading_space(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85 ||
         c == 0xA0;
}

// A decimal number, saturated far beyond any meaningful value.
long long parse_number(std::string_view digits, bool negative) {
  long long n = 0;
  for (char c : digits) {
    n = n * 10 + (c - '0');
    if (n > 1'000'000'000'000LL) {
      n = 1'000'000'000'000LL;
      break;
    }
  }
  return negative ? -n : n;
}

// The number of the first "\ansicpg" with digits, or -1.
long long ansi_code_page(std::string_view bytes) {
  constexpr std::string_view kWord = "\\ansicpg";
  size_t pos = 0;
  while ((pos = bytes.find(kWord, pos)) != std::string_view::npos) {
    size_t start = pos + kWord.size();
    size_t end = start;
    while (end < bytes.size() && is_digit(static_cast<unsigned char>(bytes[end]))) ++end;
    if (end > start) return parse_number(bytes.substr(start, end - start), false);
    pos = start;
  }
  return -1;
}

// The tokenizer and its state. One object reads one file.
class RtfText {
 public:
  explicit RtfText(std::string_view bytes) : in_(bytes), code_page_(ansi_code_page(bytes)) {}
  RtfText(const RtfText&) = delete;  // out_ points into the object itself
  RtfText& operator=(const RtfText&) = delete;

  std::string run() {
    const size_t n = in_.size();
    size_t i = 0;
    while (i < n) {
      const unsigned char c = static_cast<unsigned char>(in_[i]);
      if (c == '{' || c == '}') {
        before_token(false);
        c == '{' ? open_group() : close_group();
        ++i;
      } else if (c != '\\') {
        size_t end = i;
        while (end < n && in_[end] != '\\' && in_[end] != '{' && in_[end] != '}') ++end;
        before_token(false);
        if (!dropping()) plain_run(in_.substr(i, end - i));
        i = end;
      } else if (i + 1 >= n) {
        ++i;  // a lone backslash at the very end is passed over
      } else if (is_letter(static_cast<unsigned char>(in_[i + 1]))) {
        size_t end = i + 1;
        while (end < n && is_letter(static_cast<unsigned char>(in_[end]))) ++end;
        std::string_view name = in_.substr(i + 1, end - i - 1);
        bool has_number = false;
        long long number = 0;
        size_t num = end;
        bool negative = num < n && in_[num] == '-' && num + 1 < n &&
                        is_digit(static_cast<unsigned char>(in_[num + 1]));
        if (negative) ++num;
        if (num < n && is_digit(static_cast<unsigned char>(in_[num]))) {
          size_t digits_end = num;
          while (digits_end < n && is_digit(static_cast<unsigned char>(in_[digits_end]))) {
            ++digits_end;
          }
          number = parse_number(in_.substr(num, digits_end - num), negative);
          has_number = true;
          end = digits_end;
        }
        if (end < n && in_[end] == ' ') ++end;
        if (name == "bin" && has_number && number > 0) {
          // Raw binary data (a picture, usually): its bytes are no text and
          // may hold braces that must not open or close groups.
          before_token(false);
          i = end + static_cast<size_t>(std::min<long long>(number, static_cast<long long>(n - end)));
          continue;
        }
        control_word(name, has_number, number);
        i = end;
      } else if (in_[i + 1] == '\'' && i + 3 < n &&
                 is_hex(static_cast<unsigned char>(in_[i + 2])) &&
                 is_hex(static_cast<unsigned char>(in_[i + 3]))) {
        before_token(true);
        if (!dropping()) {
          hex_byte(static_cast<char>(hex_value(static_cast<unsigned char>(in_[i + 2])) * 16 +
                                     hex_value(static_cast<unsigned char>(in_[i + 3]))));
        }
        i += 4;
      } else {
        before_token(false);
        if (!dropping()) control_symbol(static_cast<unsigned char>(in_[i + 1]));
        i += 2;
      }
    }
    flush_bytes();
    settle_surrogate();
    return collapse_line_feeds(prose_);
  }

  // The text of the tracked deletions, each set apart from the next; valid
  // after run().
  const std::string& deleted() const { return deleted_; }

 private:
  bool dropping() const { return drop_depth_.has_value(); }

  // Every token ends the "\*" look-ahead and, unless it is another escaped
  // byte, the run of escaped bytes waiting to be decoded together.
  void before_token(bool hex) {
    star_ = false;
    if (!hex) flush_bytes();
  }

  void open_group() {
    groups_.push(GroupState{fallback_len_, in_deletion_});
    ++depth_;
  }

  void close_group() {
    if (!footnotes_.empty() && footnotes_.back() == depth_) {
      footnotes_.pop_back();
      emit(" ");
    }
    const GroupState saved = groups_.pop();
    fallback_len_ = saved.fallback;
    set_deletion(saved.deleted);
    --depth_;
    if (drop_depth_ && *drop_depth_ > depth_) drop_depth_.reset();
  }

  void control_word(std::string_view name, bool has_number, long long number) {
    const bool after_star = star_;
    before_token(false);
    auto rule = word_rules().find(name);
    const Action action = rule == word_rules().end() ? Action::kNone : rule->second.action;
    if (dropping()) {
      // A footnote marked ignorable is prose all the same: take it back.
      if (after_star && action == Action::kFootnote && *drop_depth_ == depth_) {
        drop_depth_.reset();
        start_footnote();
      }
      return;
    }
    switch (action) {
      case Action::kNone:
        break;
      case Action::kSkip:
        drop_depth_ = depth_;
        break;
      case Action::kText:
        emit(rule->second.text);
        break;
      case Action::kUnicode:
        if (has_number) {
          unicode(number);
          to_drop_ = fallback_len_;
        }
        break;
      case Action::kFallback:
        if (has_number) fallback_len_ = number;
        break;
      case Action::kFootnote:
        start_footnote();
        break;
      case Action::kDeleted:
        set_deletion(!has_number || number != 0);
        break;
      case Action::kPlain:
        set_deletion(false);
        break;
    }
  }

  // Turns the tracked deletion on or off. What was written so far is settled
  // first, and each deletion ends with a space so two never join into a word.
  void set_deletion(bool on) {
    if (on == in_deletion_) return;
    flush_bytes();
    settle_surrogate();
    if (in_deletion_) deleted_.push_back(' ');
    in_deletion_ = on;
    out_ = on ? &deleted_ : &prose_;
  }

  void start_footnote() {
    emit(" ");
    footnotes_.push_back(depth_);
  }

  void control_symbol(unsigned char c) {
    switch (c) {
      case '*':
        drop_depth_ = depth_;
        star_ = true;
        break;
      case '\\':
      case '{':
      case '}':
        emit(std::string_view(reinterpret_cast<const char*>(&c), 1));
        break;
      case '~':
        emit(" ");
        break;
      case '_':
        emit("-");
        break;
      case '\r':
      case '\n':
        emit("\n\n");
        break;
      default:
        break;
    }
  }

  void hex_byte(char byte) {
    if (to_drop_ > 0) {
      --to_drop_;
      return;
    }
    bytes_.push_back(byte);
  }

  void plain_run(std::string_view run) {
    if (to_drop_ > 0) {
      long long len = static_cast<long long>(run.size());
      size_t cut = static_cast<size_t>(std::min(to_drop_, len));
      run.remove_prefix(cut);
      to_drop_ = std::max(0LL, to_drop_ - len);
    }
    if (run.empty()) return;
    settle_surrogate();
    for (unsigned char b : run) {
      if (b == '\r' || b == '\n') continue;
      if (b < 0x80) {
        out_->push_back(static_cast<char>(b));
      } else {
        append_utf8(*out_, b);
      }
    }
  }

  // One UTF-16 code unit (a negative number counts from 65536). Halves of a
  // surrogate pair are joined; a half without its partner becomes U+FFFD.
  void unicode(long long number) {
    long long cp = number < 0 ? number + 65536 : number;
    if (cp < 0 || cp > 0x10FFFF) {
      throw ReadError("invalid character",
                      fmt::format("the Unicode escape \\u{} names no character", number));
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      settle_surrogate();
      high_ = static_cast<char32_t>(cp);
      return;
    }
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      if (high_) {
        char32_t joined = 0x10000 + ((high_ - 0xD800) << 10) + (static_cast<char32_t>(cp) - 0xDC00);
        high_ = 0;
        append_utf8(*out_, joined);
      } else {
        append_utf8(*out_, kReplacement);
      }
      return;
    }
    settle_surrogate();
    append_utf8(*out_, static_cast<char32_t>(cp));
  }

  void settle_surrogate() {
    if (high_) {
      append_utf8(*out_, kReplacement);
      high_ = 0;
    }
  }

  void flush_bytes() {
    if (bytes_.empty()) return;
    settle_surrogate();
    code_page_.decode(bytes_, *out_);
    bytes_.clear();
  }

  void emit(std::string_view text) {
    settle_surrogate();
    out_->append(text);
  }


  std::string_view in_;                  // the file's bytes
  CodePage code_page_;                   // decodes escaped bytes
  std::string prose_;                    // the prose so far (UTF-8)
  std::string deleted_;                  // the tracked deletions so far (UTF-8)
  std::string* out_ = &prose_;           // where text goes now: prose_ or deleted_
  bool in_deletion_ = false;             // the text is a tracked deletion
  std::string bytes_;                    // escaped bytes waiting to be decoded together
  GroupStack groups_;                    // states saved by the open groups
  long long depth_ = 0;                  // group depth
  std::optional<long long> drop_depth_;  // where dropping began, if dropping
  long long fallback_len_ = 1;           // characters that stand in for each \u
  long long to_drop_ = 0;                // fallback characters still to drop
  bool star_ = false;                    // the previous token was "\*"
  std::vector<long long> footnotes_;     // depths of the open footnote groups
  char32_t high_ = 0;                    // a high surrogate waiting for its partner
};

}  // namespace

namespace detail {

std::string rtf_text(std::string_view bytes, std::string* deleted) {
  size_t start = 0;
  while (start < bytes.size() && is_leading_space(static_cast<unsigned char>(bytes[start]))) {
    ++start;
  }
  if (bytes.substr(start, 5) != "{\\rtf") {
    throw UnreadableError("This doesn't look like a Rich Text (.rtf) file.");
  }
  RtfText reader(bytes);
  std::string prose = reader.run();
  if (deleted) *deleted = reader.deleted();
  return prose;
}

}  // namespace detail

DocumentRecord read_rtf(const std::filesystem::path& path, bool) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_size) > MAX_PART_BYTES) {
    throw UnreadableError(TOO_LARGE);
  }
  const std::string bytes = read_file_bytes(path);
  std::string deleted;
  DocumentRecord doc = plain_doc(detail::rtf_text(bytes, &deleted));
  doc.ignored = count_words(deleted);
  return doc;
}

}  // namespace tallyleaf
