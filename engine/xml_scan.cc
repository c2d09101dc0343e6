// The scanner walks the part once, front to back, with an explicit stack of
// the open elements' names: nothing recurses. Runs of plain bytes are passed
// with table lookups; text is handed to the handler as views into the part,
// copied only where a reference or a line end changes it.
#include "engine/xml_scan.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallyleaf::detail {

namespace {

// The namespace names no binding may use, and the one the xml prefix has.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
// Above this many prefixed attributes on one element, while two prefixes in
// scope share a namespace, the duplicate check is left to expat.
constexpr size_t kMaxAliasedAttributes = 32;

// Whether `c` may begin the local part of a name resolved here: ASCII only,
// so that every such name is one expat's namespace mode accepts.
inline bool plain_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A qualified name split at its colon (as colon_of() gives it). False for a
// colon first or last, two colons, or a local part that does not begin with
// an ASCII letter or underscore.
[[gnu::always_inline]] inline bool split_qname(std::string_view qname, size_t colon,
                                               std::string_view& prefix, std::string_view& local) {
  if (colon == kNoColon) {
    prefix = std::string_view();
    local = qname;
    return true;
  }
  if (colon == kManyColons || colon == 0 || colon + 1 == qname.size() ||
      !plain_name_start(qname[colon + 1])) {
    return false;
  }
  prefix = qname.substr(0, colon);
  local = qname.substr(colon + 1);
  return true;
}

// Whether an attribute of this name declares a namespace.
inline bool is_declaration(std::string_view name) {
  return name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':');
}

}  // namespace

size_t colon_of(std::string_view qname) {
  size_t colon = kNoColon;
  for (size_t i = 0; i < qname.size(); ++i) {
    if (qname[i] != ':') continue;
    if (colon != kNoColon) return kManyColons;
    colon = i;
  }
  return colon;
}

PrefixScope::PrefixScope() { bindings_.push_back({"xml", std::string(kXmlNamespace), 0, false}); }

bool PrefixScope::open(std::string_view qname, size_t colon,
                       std::span<const RawAttribute> attributes, bool declarations, size_t depth,
                       std::string_view& ns, std::string_view& local,
                       std::vector<XmlAttributes::Item>& items) {
  for (const RawAttribute& a : attributes) {
    if (!declarations) break;
    if (!is_declaration(a.name)) continue;
    bool prefixed = a.name.size() > 5;
    std::string_view prefix = prefixed ? a.name.substr(6) : std::string_view();
    std::string_view uri(a.value, a.size);
    if (prefixed && (prefix.empty() || !plain_name_start(prefix[0]) ||
                     prefix.find(':') != std::string_view::npos || uri.empty() ||
                     prefix == "xml" || prefix == "xmlns")) {
      return false;
    }
    if (uri == kXmlNamespace || uri == kXmlnsNamespace ||
        uri.find(kNamespaceSeparator) != std::string_view::npos) {
      return false;
    }
    bool shares = false;
    if (!uri.empty()) {
      for (const Binding& b : bindings_) shares = shares || (b.uri == uri && b.prefix != prefix);
    }
    if (shares) ++sharing_;
    bindings_.push_back({std::string(prefix), std::string(uri), depth, shares});
    last_ = nullptr;
  }

  items.clear();
  size_t prefixed = 0;
  for (const RawAttribute& a : attributes) {
    if (declarations && is_declaration(a.name)) continue;
    std::string_view prefix, part;
    if (!split_qname(a.name, a.colon, prefix, part)) return false;
    if (prefix.empty()) {
      items.push_back({std::string_view(), part, a.value});
      continue;
    }
    const Binding* b = find(prefix);
    if (b == nullptr || b->uri.empty()) return false;
    items.push_back({b->uri, part, a.value});
    ++prefixed;
  }
  if (sharing_ != 0 && prefixed > 1) {
    if (prefixed > kMaxAliasedAttributes) return false;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].ns.empty()) continue;
      for (size_t j = i + 1; j < items.size(); ++j) {
        if (items[j].name == items[i].name && items[j].ns == items[i].ns) return false;
      }
    }
  }

  std::string_view prefix;
  if (!split_qname(qname, colon, prefix, local)) return false;
  const Binding* b = find(prefix);
  if (b != nullptr) {
    if (!prefix.empty() && b->uri.empty()) return false;
    ns = b->uri;
  } else if (!prefix.empty()) {
    return false;
  } else {
    ns = std::string_view();
  }
  return true;
}

void PrefixScope::close(size_t depth) {
  while (bindings_.back().depth == depth) {
    if (bindings_.back().shares) --sharing_;
    bindings_.pop_back();
    last_ = nullptr;
  }
}

const PrefixScope::Binding* PrefixScope::search(std::string_view prefix) {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->prefix == prefix) return last_ = &*it;
  }
  return nullptr;
}

namespace {

// Which bytes each context passes without a second look.
struct ByteClasses {
  std::array<bool, 256> text{};        // character data: not '<', '&', ']', CR, controls, non-ASCII
  std::array<bool, 256> cdata{};       // a CDATA section: not ']', CR, controls, non-ASCII
  std::array<bool, 256> value{};       // an attribute value: not '<', '&', quotes, white space
                                       // other than the space, controls, non-ASCII
  std::array<bool, 256> comment{};     // a comment: not '-', controls, non-ASCII
  std::array<bool, 256> name_start{};  // ASCII name start characters but the colon
  std::array<bool, 256> name{};        // ASCII name characters but the colon
};

constexpr ByteClasses make_byte_classes() {
  ByteClasses c;
  for (int b = 0x20; b < 0x80; ++b) {
    c.text[b] = c.cdata[b] = c.value[b] = c.comment[b] = true;
  }
  for (int b : {'\t', '\n'}) c.text[b] = c.cdata[b] = c.comment[b] = true;
  c.comment['\r'] = true;
  for (int b : {'<', '&', ']'}) c.text[b] = false;
  c.cdata[']'] = false;
  for (int b : {'<', '&', '"', '\''}) c.value[b] = false;
  c.comment['-'] = false;
  for (int b = 'a'; b <= 'z'; ++b) c.name_start[b] = true;
  for (int b = 'A'; b <= 'Z'; ++b) c.name_start[b] = true;
  c.name_start['_'] = true;
  c.name = c.name_start;
  for (int b = '0'; b <= '9'; ++b) c.name[b] = true;
  c.name['-'] = c.name['.'] = true;
  return c;
}

constexpr ByteClasses kClasses = make_byte_classes();

inline unsigned char byte(char c) { return static_cast<unsigned char>(c); }
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The length of the UTF-8 sequence at `p` (whose first byte is not ASCII) when
// it encodes an XML character: no overlong forms, surrogates, U+FFFE, U+FFFF
// or code points past U+10FFFF. 0 otherwise.
size_t xml_char_length(const char* p, const char* end) {
  auto at = [&](size_t i) { return byte(p[i]); };
  auto follows = [&](size_t i) { return (at(i) & 0xC0) == 0x80; };
  size_t room = static_cast<size_t>(end - p);
  unsigned c = at(0);
  if (c < 0xC2) return 0;
  if (c < 0xE0) return room >= 2 && follows(1) ? 2 : 0;
  if (c < 0xF0) {
    if (room < 3 || !follows(1) || !follows(2)) return 0;
    if (c == 0xE0 && at(1) < 0xA0) return 0;
    if (c == 0xED && at(1) >= 0xA0) return 0;
    if (c == 0xEF && at(1) == 0xBF && at(2) >= 0xBE) return 0;
    return 3;
  }
  if (c < 0xF5) {
    if (room < 4 || !follows(1) || !follows(2) || !follows(3)) return 0;
    if (c == 0xF0 && at(1) < 0x90) return 0;
    if (c == 0xF4 && at(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Whether a code point is an XML character.
bool is_xml_char(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Writes the UTF-8 form of `c` to `out`; returns its length.
size_t encode_utf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The longest reference read here, "&#x" and the ';' included: a character
// reference with more leading zeros is left to expat.
constexpr size_t kMaxReference = 16;
// Above this many attributes on one element the scanner gives up, so the
// check for repeated names stays small.
constexpr size_t kMaxAttributes = 64;

class PlainScanner {
 public:
  PlainScanner(std::string_view bytes, XmlHandler& handler, const XmlOptions& options)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()), handler_(handler),
        options_(options) {}

  bool run() {
    if (starts("\xEF\xBB\xBF")) p_ += 3;
    if (starts("<?xml") && end_ - p_ > 5 && is_space(p_[5]) && !declaration()) return false;
    if (!misc() || !starts("<") || !start_tag()) return false;
    while (!open_.empty()) {
      if (!text()) return false;
      // At a '<'.
      if (end_ - p_ < 2) return false;
      bool ok = false;
      if (p_[1] == '/') {
        ok = end_tag();
      } else if (starts("<!--")) {
        ok = comment();
      } else if (starts("<![CDATA[")) {
        ok = cdata();
      } else {
        ok = start_tag();  // fails at once on any other '<!' and on '<?'
      }
      if (!ok) return false;
    }
    return misc() && p_ == end_;
  }

 private:
  bool starts(std::string_view s) const {
    return static_cast<size_t>(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
  }

  // Skips white space; whether there was any.
  bool skip_space() {
    if (p_ == end_ || byte(*p_) > ' ') return false;
    const char* from = p_;
    const char* q = p_;
    while (q != end_ && is_space(*q)) ++q;
    p_ = q;
    return q != from;
  }

  // Moves p_ past the bytes `table` passes.
  void pass(const std::array<bool, 256>& table) {
    const char* q = p_;
    while (q != end_ && table[byte(*q)]) ++q;
    p_ = q;
  }

  // Moves p_ past the bytes `table` passes, where that table passes no byte
  // below the space but tabs and line feeds, no byte beyond ASCII, and none
  // of `a`, `b`, `c`, `d`: sixteen bytes at a time where the processor can.
  void pass_quickly(const std::array<bool, 256>& table, char a, char b, char c, char d) {
    const char* q = p_;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(' ');
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c),
                  vd = _mm_set1_epi8(d);
    for (;;) {
      while (end_ - q >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        // Bytes beyond ASCII are negative as signed bytes, so below the space.
        __m128i stop = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi8(v, low), _mm_cmpeq_epi8(v, va)),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, vb), _mm_cmpeq_epi8(v, vc)),
                         _mm_cmpeq_epi8(v, vd)));
        int mask = _mm_movemask_epi8(stop);
        if (mask != 0) {
          q += __builtin_ctz(static_cast<unsigned>(mask));
          break;
        }
        q += 16;
      }
      if (end_ - q < 16 || !table[byte(*q)]) break;
      ++q;  // a tab or line feed: passed, and on
    }
#endif
    while (q != end_ && table[byte(*q)]) ++q;
    p_ = q;
  }

  // The text of the innermost element up to the next '<'.
  bool text() {
    const char* run = p_;
    for (;;) {
      pass_quickly(kClasses.text, '<', '&', ']', '<');
      if (p_ == end_) return false;
      unsigned char c = byte(*p_);
      if (c == '<') break;
      if (c >= 0x80) {
        size_t n = xml_char_length(p_, end_);
        if (n == 0) return false;
        p_ += n;
      } else if (c == ']') {
        if (starts("]]>")) return false;
        ++p_;
      } else if (c == '\r') {
        emit(run, p_);
        line_end();
        run = p_;
      } else if (c == '&') {
        emit(run, p_);
        char buffer[4];
        size_t n = 0;
        if (!reference(buffer, n)) return false;
        handler_.text(std::string_view(buffer, n));
        run = p_;
      } else {
        return false;  // a control character
      }
    }
    emit(run, p_);
    return true;
  }

  // A line end at a CR: CR LF and a lone CR are each one line feed.
  void line_end() {
    handler_.text("\n");
    ++p_;
    if (p_ != end_ && *p_ == '\n') ++p_;
  }

  void emit(const char* from, const char* to) {
    if (to != from) handler_.text(std::string_view(from, static_cast<size_t>(to - from)));
  }

  // A reference at p_ ('&'): the character it stands for, in UTF-8, into
  // `out`, and p_ past its ';'. False for anything but the predefined
  // entities and character references to XML characters.
  bool reference(char* out, size_t& n) {
    size_t room = std::min(static_cast<size_t>(end_ - p_), kMaxReference);
    const char* semicolon = static_cast<const char*>(std::memchr(p_, ';', room));
    if (semicolon == nullptr) return false;
    std::string_view name(p_ + 1, static_cast<size_t>(semicolon - p_ - 1));
    p_ = semicolon + 1;
    n = 1;
    if (name == "lt") {
      out[0] = '<';
    } else if (name == "gt") {
      out[0] = '>';
    } else if (name == "amp") {
      out[0] = '&';
    } else if (name == "quot") {
      out[0] = '"';
    } else if (name == "apos") {
      out[0] = '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
      bool hex = name[1] == 'x';
      std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) return false;
      uint32_t c = 0;
      for (char d : digits) {
        uint32_t v;
        if (d >= '0' && d <= '9') {
          v = static_cast<uint32_t>(d - '0');
        } else if (hex && d >= 'a' && d <= 'f') {
          v = static_cast<uint32_t>(d - 'a' + 10);
        } else if (hex && d >= 'A' && d <= 'F') {
          v = static_cast<uint32_t>(d - 'A' + 10);
        } else {
          return false;
        }
        c = c * (hex ? 16 : 10) + v;
        if (c > 0x10FFFF) return false;
      }
      if (!is_xml_char(c)) return false;
      n = encode_utf8(c, out);
    } else {
      return false;
    }
    return true;
  }

  // An ASCII name at p_, and where its colon is (as colon_of() gives it).
  bool name(std::string_view& out, size_t& colon) {
    const char* from = p_;
    const char* q = p_;
    colon = kNoColon;
    if (q == end_ || (!kClasses.name_start[byte(*q)] && *q != ':')) return false;
    for (;;) {
      if (*q == ':') colon = colon == kNoColon ? static_cast<size_t>(q - from) : kManyColons;
      ++q;
      while (q != end_ && kClasses.name[byte(*q)]) ++q;
      if (q == end_ || *q != ':') break;
    }
    p_ = q;
    if (q != end_ && byte(*q) >= 0x80) return false;  // names beyond ASCII are expat's
    out = std::string_view(from, static_cast<size_t>(q - from));
    return true;
  }

  // A start tag at p_ ('<'): the element opens (and closes, when empty).
  bool start_tag() {
    ++p_;
    std::string_view qname;
    size_t colon = kNoColon;
    if (!name(qname, colon)) return false;
    values_.clear();
    spans_.clear();
    bool empty = false;
    bool declarations = false;
    for (;;) {
      bool spaced = skip_space();
      if (p_ == end_) return false;
      if (*p_ == '>') {
        ++p_;
        break;
      }
      if (*p_ == '/') {
        if (!starts("/>")) return false;
        p_ += 2;
        empty = true;
        break;
      }
      std::string_view attribute;
      size_t attribute_colon = kNoColon;
      if (!spaced || !name(attribute, attribute_colon)) return false;
      declarations = declarations || attribute.starts_with("xmlns");
      skip_space();
      if (p_ == end_ || *p_ != '=') return false;
      ++p_;
      skip_space();
      size_t start = values_.size();
      if (!attribute_value()) return false;
      spans_.push_back({attribute, attribute_colon, start, values_.size() - start});
      values_.push_back('\0');
      if (spans_.size() > kMaxAttributes) return false;
    }
    raw_.clear();
    for (size_t i = 0; i < spans_.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (same_text(spans_[j].name, spans_[i].name)) return false;  // a repeated attribute
      }
      raw_.push_back(
          {spans_[i].name, spans_[i].colon, values_.data() + spans_[i].start, spans_[i].size});
    }

    size_t depth = open_.size() + 1;
    std::string_view ns, local;
    if (!scope_.open(qname, colon, raw_, declarations, depth, ns, local, items_)) return false;
    // The limits, judged as the expat parse judges them; it names them.
    if (open_.size() >= options_.max_depth) return false;
    attributes_ += items_.size();
    if (elements_ + attributes_ / 2 >= options_.max_elements) return false;
    ++elements_;
    open_.push_back(qname);
    handler_.start(ns, local, XmlAttributes(items_.data(), items_.size()));
    if (empty) close();
    return true;
  }

  // An attribute value at p_ (its opening quote), normalised into values_.
  bool attribute_value() {
    if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
    char quote = *p_++;
    for (;;) {
      const char* run = p_;
      pass_quickly(kClasses.value, '<', '&', '"', '\'');
      values_.append(run, p_);
      if (p_ == end_) return false;
      unsigned char c = byte(*p_);
      if (c == byte(quote)) {
        ++p_;
        return true;
      }
      if (c == '"' || c == '\'') {
        values_ += static_cast<char>(c);
        ++p_;
      } else if (c >= 0x80) {
        size_t n = xml_char_length(p_, end_);
        if (n == 0) return false;
        values_.append(p_, n);
        p_ += n;
      } else if (c == '\t' || c == '\n') {
        values_ += ' ';
        ++p_;
      } else if (c == '\r') {
        values_ += ' ';
        ++p_;
        if (p_ != end_ && *p_ == '\n') ++p_;
      } else if (c == '&') {
        char buffer[4];
        size_t n = 0;
        if (!reference(buffer, n)) return false;
        values_.append(buffer, n);
      } else {
        return false;  // '<' or a control character
      }
    }
  }

  // An end tag at p_ ("</"), which must close the innermost element.
  bool end_tag() {
    p_ += 2;
    std::string_view qname;
    size_t colon = kNoColon;
    if (!name(qname, colon)) return false;
    skip_space();
    if (p_ == end_ || *p_ != '>' || qname != open_.back()) return false;
    ++p_;
    close();
    return true;
  }

  void close() {
    scope_.close(open_.size());
    open_.pop_back();
    handler_.end();
  }

  // A comment at p_ ("<!--"); it reports nothing.
  bool comment() {
    p_ += 4;
    for (;;) {
      pass(kClasses.comment);
      if (p_ == end_) return false;
      unsigned char c = byte(*p_);
      if (c == '-') {
        if (starts("-->")) {
          p_ += 3;
          return true;
        }
        if (starts("--")) return false;
        ++p_;
      } else if (c >= 0x80) {
        size_t n = xml_char_length(p_, end_);
        if (n == 0) return false;
        p_ += n;
      } else {
        return false;
      }
    }
  }

  // A CDATA section at p_ ("<![CDATA["): its content is text.
  bool cdata() {
    p_ += 9;
    const char* run = p_;
    for (;;) {
      pass(kClasses.cdata);
      if (p_ == end_) return false;
      unsigned char c = byte(*p_);
      if (c == ']') {
        if (starts("]]>")) {
          emit(run, p_);
          p_ += 3;
          return true;
        }
        ++p_;
      } else if (c >= 0x80) {
        size_t n = xml_char_length(p_, end_);
        if (n == 0) return false;
        p_ += n;
      } else if (c == '\r') {
        emit(run, p_);
        line_end();
        run = p_;
      } else {
        return false;
      }
    }
  }

  // White space and comments before or after the root element.
  bool misc() {
    for (;;) {
      skip_space();
      if (!starts("<!--")) return true;
      if (!comment()) return false;
    }
  }

  // The XML declaration at p_ ("<?xml" and white space): version 1.0, the
  // encoding UTF-8 if one is named, and the standalone flag.
  bool declaration() {
    p_ += 5;
    std::string_view v;
    if (!skip_space() || !pseudo_attribute("version", v) || v != "1.0") return false;
    bool spaced = skip_space();
    if (spaced && starts("encoding")) {
      if (!pseudo_attribute("encoding", v) || v.size() != 5) return false;
      for (size_t i = 0; i < 5; ++i) {
        char c = v[i] >= 'a' && v[i] <= 'z' ? static_cast<char>(v[i] - 'a' + 'A') : v[i];
        if (c != "UTF-8"[i]) return false;
      }
      spaced = skip_space();
    }
    if (spaced && starts("standalone")) {
      if (!pseudo_attribute("standalone", v) || (v != "yes" && v != "no")) return false;
      skip_space();
    }
    if (!starts("?>")) return false;
    p_ += 2;
    return true;
  }

  bool pseudo_attribute(std::string_view key, std::string_view& value) {
    if (!starts(key)) return false;
    p_ += key.size();
    skip_space();
    if (p_ == end_ || *p_ != '=') return false;
    ++p_;
    skip_space();
    if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
    char quote = *p_++;
    const char* from = p_;
    while (p_ != end_ && *p_ != quote && byte(*p_) >= 0x20 && byte(*p_) < 0x80 && *p_ != '<') ++p_;
    if (p_ == end_ || *p_ != quote) return false;
    value = std::string_view(from, static_cast<size_t>(p_ - from));
    ++p_;
    return true;
  }

  // An attribute of the start tag being read: its name and where its value
  // sits in values_.
  struct Span {
    std::string_view name;
    size_t colon;
    size_t start;
    size_t size;
  };

  const char* p_;    // the next byte to read
  const char* end_;  // past the last byte
  XmlHandler& handler_;
  const XmlOptions& options_;
  std::vector<std::string_view> open_;      // names of the open elements, outermost first
  PrefixScope scope_;                       // the prefix bindings in scope
  std::string values_;                      // the start tag's attribute values, each NUL-ended
  std::vector<Span> spans_;                 // its attributes
  std::vector<RawAttribute> raw_;           // the same, pointing into values_
  std::vector<XmlAttributes::Item> items_;  // the same, resolved
  size_t elements_ = 0;                     // elements so far
  size_t attributes_ = 0;                   // attributes of all elements so far
};

}  // namespace

bool scan_plain_xml(std::string_view bytes, XmlHandler& handler, const XmlOptions& options) {
  return PlainScanner(bytes, handler, options).run();
}

}  // namespace tallyleaf::detail
