// A Word document is read in three steps: the heading styles from the styles
// part (following each style's chain of bases a bounded number of steps), the
// paragraphs of the main document and of each note, and the comments. Each
// part is read in one streaming pass (engine/xml.h): handlers keep only what
// the rules need as elements open and close (the paragraph's style and
// outline level, how many deletions are open, which subtree is being
// skipped), and every finished paragraph goes straight into the record. No
// tree is built and nothing recurses, however deep the file nests. The
// transitional and strict WordprocessingML namespaces are read alike: a
// document saved in the strict form counts the same words.
//
// Chapters made from one template carry byte-identical styles parts, so the
// heading styles are remembered by the part's stored (compressed) bytes,
// which the archive hands over without inflating anything.
#include "engine/readers/office_open_xml.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/chapters.h"
#include "engine/regex.h"

namespace tallyleaf {
namespace detail {

namespace {

bool in_w(std::string_view ns) { return ns == W_NS || ns == W_STRICT_NS; }
bool is_w(std::string_view ns, std::string_view name, std::string_view local) {
  return name == local && in_w(ns);
}
bool is_mc_fallback(std::string_view ns, std::string_view name) {
  return name == "Fallback" && ns == MC_NS;
}

// A WordprocessingML attribute, or null.
const char* w_attr(const XmlAttributes& a, std::string_view local) {
  const char* v = a.find(W_NS, local);
  return v != nullptr ? v : a.find(W_STRICT_NS, local);
}

// An outline level that makes a heading: all digits and below 9.
bool outline_is_heading(const std::optional<std::string>& level) {
  if (!level || level->empty()) return false;
  for (char c : *level) {
    if (c < '0' || c > '9') return false;
  }
  size_t first = level->find_first_not_of('0');
  if (first == std::string::npos) return true;  // "0", "00"
  return level->size() - first == 1 && (*level)[first] < '9';
}

const Regex& heading_style_name() {
  static const Regex re("\\A(?:heading\\s*\\d+|title|subtitle)\\z");
  return re;
}
const Regex& heading_style_id() {
  static const Regex re("\\A(?:heading\\d+|title|subtitle)\\z", kCaseless);
  return re;
}

// The chain of bases is followed at most this many steps beyond a style.
constexpr int kMaxBaseSteps = 12;

// What the styles part says about one paragraph style.
struct StyleInfo {
  std::string name;                     // lower-cased name, or ""
  std::optional<std::string> based_on;  // identifier of its base style
  std::optional<std::string> outline;   // its outline level
};

// Keeps `value` in `slot` unless an earlier element already decided it: the
// rules read only the first child of each name.
void first_only(bool& seen, std::optional<std::string>& slot, const char* value) {
  if (seen) return;
  seen = true;
  if (value != nullptr) slot = value;
}

// Gathers every paragraph style of the styles part. A w:style anywhere is
// read unless it sits inside another w:style; only paragraph styles count.
class StylesHandler final : public XmlHandler {
 public:
  std::map<std::string, StyleInfo> styles;  // by style identifier

  void start(std::string_view ns, std::string_view name, const XmlAttributes& a) override {
    ++depth_;
    if (style_ != 0) {
      if (depth_ == style_ + 1 && in_w(ns)) {
        if (name == "name" && !name_seen_) {
          name_seen_ = true;
          if (const char* v = w_attr(a, "val")) info_.name = unicode_lower(v);
        } else if (name == "basedOn") {
          first_only(based_seen_, info_.based_on, w_attr(a, "val"));
        } else if (name == "pPr" && !ppr_seen_) {
          ppr_seen_ = true;
          ppr_ = depth_;
        }
      } else if (ppr_ != 0 && depth_ == ppr_ + 1 && is_w(ns, name, "outlineLvl")) {
        first_only(level_seen_, info_.outline, w_attr(a, "val"));
      }
      return;
    }
    if (skip_ != 0 || !is_w(ns, name, "style")) return;
    const char* type = w_attr(a, "type");
    if (type == nullptr || std::strcmp(type, "paragraph") != 0) {
      skip_ = depth_;
      return;
    }
    const char* id = w_attr(a, "styleId");
    id_ = id != nullptr ? id : "";
    info_ = StyleInfo();
    style_ = depth_;
    name_seen_ = based_seen_ = ppr_seen_ = level_seen_ = false;
  }

  void end() override {
    if (ppr_ == depth_) ppr_ = 0;
    if (style_ == depth_) {
      styles[id_] = std::move(info_);
      style_ = 0;
    }
    if (skip_ == depth_) skip_ = 0;
    --depth_;
  }

  void text(std::string_view) override {}

  void restart() override { *this = StylesHandler(); }

 private:
  size_t depth_ = 0;  // open elements
  size_t skip_ = 0;   // depth of a style of another type being passed over, or 0
  size_t style_ = 0;  // depth of the paragraph style being read, or 0
  size_t ppr_ = 0;    // depth of that style's first w:pPr, or 0
  std::string id_;    // identifier of the style being read
  StyleInfo info_;    // what it says so far
  bool name_seen_ = false, based_seen_ = false, ppr_seen_ = false, level_seen_ = false;
};

std::set<std::string> heading_styles_of(std::string_view styles_xml) {
  StylesHandler handler;
  parse_xml(styles_xml, handler);
  const std::map<std::string, StyleInfo>& styles = handler.styles;
  std::set<std::string> headings;
  for (const auto& [id, info] : styles) {
    const std::string* current = &id;
    for (int step = 0; step <= kMaxBaseSteps; ++step) {
      auto it = styles.find(*current);
      if (it == styles.end()) break;
      const StyleInfo& s = it->second;
      if (heading_style_name().search(s.name) || outline_is_heading(s.outline)) {
        headings.insert(id);
        break;
      }
      if (!s.based_on) break;
      current = &*s.based_on;
    }
  }
  return headings;
}

// Heading-style sets of styles parts already read, by their stored bytes.
// Emptied wholesale when full; parts that failed to read are never kept.
class HeadingStyleCache {
 public:
  std::shared_ptr<const std::set<std::string>> find(const ZipArchive::Stored& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_) {
      if (e.crc == part.crc && e.size == part.size && e.method == part.method &&
          e.bytes == part.bytes) {
        return e.headings;
      }
    }
    return nullptr;
  }
  void add(const ZipArchive::Stored& part, std::shared_ptr<const std::set<std::string>> headings) {
    if (part.bytes.size() > kMaxStoredBytes) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_.push_back({part.crc, part.size, part.method, part.bytes, std::move(headings)});
  }

 private:
  static constexpr size_t kMaxEntries = 32;             // styles parts remembered
  static constexpr size_t kMaxStoredBytes = 1u << 20;  // larger parts are not kept
  struct Entry {
    uint32_t crc;          // declared CRC-32
    uint64_t size;         // declared inflated size
    int32_t method;        // compression method
    std::string bytes;     // the stored bytes
    std::shared_ptr<const std::set<std::string>> headings;  // what they give
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

HeadingStyleCache& heading_style_cache() {
  static HeadingStyleCache cache;
  return cache;
}

// Reads the paragraphs of the main document (from its root) or of a notes
// part (each child of the root is one note, the separators left out).
class ParagraphsHandler final : public XmlHandler {
 public:
  ParagraphsHandler(const std::set<std::string>& heading_styles, ProseRecord& out, bool notes)
      : heading_styles_(heading_styles), out_(out), notes_(notes), begun_(out.mark()) {}

  void start(std::string_view ns, std::string_view name, const XmlAttributes& a) override {
    ++depth_;
    collect_ = nullptr;  // a w:t's text is what comes before its first child
    if (skip_ != 0) return;
    if (para_ == 0) {
      if (notes_ && depth_ == 1) return;  // the notes part's root holds the notes
      if (notes_ && depth_ == 2) {
        const char* type = w_attr(a, "type");
        if (type != nullptr && (std::strcmp(type, "separator") == 0 ||
                                std::strcmp(type, "continuationSeparator") == 0 ||
                                std::strcmp(type, "continuationNotice") == 0)) {
          skip_ = depth_;
          return;
        }
      }
      if (is_mc_fallback(ns, name)) {
        skip_ = depth_;
      } else if (is_w(ns, name, "p")) {
        para_ = depth_;
        live_.clear();
        deleted_.clear();
        style_.reset();
        level_.reset();
        ppr_ = 0;
        ppr_seen_ = style_seen_ = level_seen_ = false;
      }
      return;
    }
    // Inside a paragraph: its own first w:pPr says its style and outline level.
    if (depth_ == para_ + 1 && !ppr_seen_ && is_w(ns, name, "pPr")) {
      ppr_seen_ = true;
      ppr_ = depth_;
    } else if (ppr_ != 0 && depth_ == ppr_ + 1 && in_w(ns)) {
      if (name == "pStyle") first_only(style_seen_, style_, w_attr(a, "val"));
      if (name == "outlineLvl") first_only(level_seen_, level_, w_attr(a, "val"));
    }
    if (run_skip_ != 0) return;
    if (is_mc_fallback(ns, name)) {
      run_skip_ = depth_;
      return;
    }
    if (!in_w(ns)) return;
    if (name == "instrText" || name == "delInstrText" || name == "pPr" || name == "rPr" ||
        name == "sdtPr") {
      run_skip_ = depth_;
      return;
    }
    bool opens = name == "del" || name == "moveFrom";
    std::string& buffer = (!deletions_.empty() || opens) ? deleted_ : live_;
    if (name == "t" || name == "delText") {
      collect_ = name == "t" ? &buffer : &deleted_;
      run_skip_ = depth_;
    } else if (name == "tab" || name == "br" || name == "cr" || name == "noBreakHyphen") {
      buffer += name == "tab" ? '\t' : name == "noBreakHyphen" ? '-' : '\n';
      run_skip_ = depth_;
    } else if (opens) {
      deletions_.push_back(depth_);
    }
  }

  void end() override {
    collect_ = nullptr;
    if (skip_ != 0) {
      if (skip_ == depth_) skip_ = 0;
    } else if (para_ != 0) {
      if (run_skip_ == depth_) run_skip_ = 0;
      if (ppr_ == depth_) ppr_ = 0;
      if (!deletions_.empty() && deletions_.back() == depth_) deletions_.pop_back();
      if (para_ == depth_) {
        para_ = 0;
        bool heading = (style_ && heading_styles_.count(*style_) > 0) || outline_is_heading(level_) ||
                       (style_ && heading_style_id().search(*style_).has_value());
        out_.paragraph(heading, live_, deleted_);
      }
    }
    --depth_;
  }

  void text(std::string_view piece) override {
    if (collect_ != nullptr) collect_->append(piece);
  }

  void restart() override {
    out_.rollback(begun_);
    depth_ = skip_ = para_ = run_skip_ = ppr_ = 0;
    deletions_.clear();
    collect_ = nullptr;
  }

 private:
  const std::set<std::string>& heading_styles_;  // identifiers of heading styles
  ProseRecord& out_;                              // where finished paragraphs go
  bool notes_;                                    // whether this is a notes part
  ProseRecord::Mark begun_;                       // the record before this part
  size_t depth_ = 0;                 // open elements
  size_t skip_ = 0;                  // depth of a subtree left out between paragraphs, or 0
  size_t para_ = 0;                  // depth of the open paragraph, or 0
  size_t run_skip_ = 0;              // depth of a subtree left out inside it, or 0
  std::vector<size_t> deletions_;    // depths of the open w:del and w:moveFrom
  std::string* collect_ = nullptr;   // where a w:t's or w:delText's text goes, while it does
  std::string live_;                 // the paragraph's text with changes accepted
  std::string deleted_;              // its deleted text
  size_t ppr_ = 0;                   // depth of its first w:pPr while open, or 0
  std::optional<std::string> style_;  // its style identifier
  std::optional<std::string> level_;  // its outline level
  bool ppr_seen_ = false, style_seen_ = false, level_seen_ = false;
};

// The comments part: the text of every w:t, each a piece of comment text.
class CommentsHandler final : public XmlHandler {
 public:
  explicit CommentsHandler(ProseRecord& out) : out_(out), begun_(out.mark()) {}

  void start(std::string_view ns, std::string_view name, const XmlAttributes&) override {
    ++depth_;
    flush();
    if (skip_ == 0 && is_w(ns, name, "t")) {
      skip_ = depth_;
      collecting_ = true;
    }
  }
  void end() override {
    flush();
    if (skip_ == depth_) skip_ = 0;
    --depth_;
  }
  void text(std::string_view piece) override {
    if (collecting_) piece_.append(piece);
  }
  void restart() override {
    out_.rollback(begun_);
    depth_ = skip_ = 0;
    collecting_ = false;
    piece_.clear();
  }

 private:
  // Ends the text of the w:t being read, if any.
  void flush() {
    if (!collecting_) return;
    out_.comment(piece_);
    piece_.clear();
    collecting_ = false;
  }

  ProseRecord& out_;         // where comment text goes
  ProseRecord::Mark begun_;  // the record before this part
  size_t depth_ = 0;         // open elements
  size_t skip_ = 0;          // depth of the w:t being passed over, or 0
  bool collecting_ = false;  // whether a w:t's text is being read
  std::string piece_;        // that text so far
};

}  // namespace

void ProseRecord::paragraph(bool heading, std::string_view live, std::string_view deleted) {
  if (!trim(deleted).empty()) {
    if (any_deleted_) deleted_ += ' ';
    deleted_ += deleted;
    any_deleted_ = true;
  }
  std::string_view text = trim(live);
  if (text.empty()) return;
  if (!any_text_) {
    // Only what the first paragraph suggests as a title is kept, never a
    // copy of the paragraph (a chapter may be a single huge one).
    any_text_ = true;
    first_title_ = guess_title(text);
  }
  if (heading) {
    if (!have_title_) {
      record_.title = std::string(text);
      have_title_ = true;
    }
    if (!count_headings_) return;
  }
  if (!first_kept_) record_.text += "\n\n";
  record_.text += text;
  first_kept_ = false;
}

void ProseRecord::comment(std::string_view piece) {
  if (any_comment_) comments_ += ' ';
  comments_ += piece;
  any_comment_ = true;
}

ProseRecord::Mark ProseRecord::mark() const {
  return Mark{record_.text.size(), deleted_.size(), comments_.size(), any_deleted_, any_comment_,
              have_title_, any_text_, first_kept_};
}

void ProseRecord::rollback(const Mark& m) {
  record_.text.resize(m.text);
  deleted_.resize(m.deleted);
  comments_.resize(m.comments);
  any_deleted_ = m.any_deleted;
  any_comment_ = m.any_comment;
  if (!m.have_title) record_.title.reset();
  have_title_ = m.have_title;
  if (!m.has_first) {
    any_text_ = false;
    first_title_.reset();
  }
  first_kept_ = m.first_kept;
}

DocumentRecord ProseRecord::finish(long long more_ignored) && {
  if (!have_title_) {
    record_.title = first_title_;  // what an empty text suggests: none
  }
  record_.ignored = count_words(comments_) + count_words(deleted_) + more_ignored;
  return std::move(record_);
}

namespace {

// Buffers past this size are given back once a part is read.
constexpr size_t kKeptPartBytes = 4u << 20;

// The buffers a thread keeps between parts.
struct PartBuffers {
  std::string stored;  // a member's stored bytes
  std::string bytes;   // its inflated bytes
};

PartBuffers& part_buffers() {
  thread_local PartBuffers buffers;
  return buffers;
}

// Keeps `used` as the spare buffer when it is larger than the spare and not
// too large.
void keep(std::string& spare, std::string&& used) {
  if (used.capacity() <= kKeptPartBytes && used.capacity() > spare.capacity()) {
    spare = std::move(used);
  }
}

}  // namespace

PartBytes::PartBytes(const ZipArchive& archive, std::string_view name) {
  PartBuffers& spare = part_buffers();
  ZipArchive::Stored member;
  member.bytes = std::move(spare.stored);
  bytes_ = std::move(spare.bytes);
  archive.stored(name, MAX_PART_BYTES, member);
  archive.inflate(member, bytes_);
  keep(spare.stored, std::move(member.bytes));
}

PartBytes::~PartBytes() { keep(part_buffers().bytes, std::move(bytes_)); }

XmlDocument zip_xml(const ZipArchive& archive, std::string_view name) {
  PartBytes part(archive, name);
  return parse_xml(part.view());
}

std::shared_ptr<const std::set<std::string>> docx_heading_styles(const ZipArchive& archive) {
  if (!archive.has("word/styles.xml")) return std::make_shared<const std::set<std::string>>();
  ZipArchive::Stored part = archive.stored("word/styles.xml", MAX_PART_BYTES);
  if (part.bytes.empty()) {  // nothing stored to remember it by
    return std::make_shared<const std::set<std::string>>(heading_styles_of(archive.inflate(part)));
  }
  if (auto known = heading_style_cache().find(part)) return known;
  auto headings = std::make_shared<const std::set<std::string>>(heading_styles_of(archive.inflate(part)));
  heading_style_cache().add(part, headings);
  return headings;
}

}  // namespace detail

DocumentRecord read_docx(const std::filesystem::path& path, bool count_headings) {
  using namespace detail;
  ZipArchive archive(path);
  if (!archive.has("word/document.xml")) {
    throw UnreadableError("This doesn't look like a Word (.docx) document.");
  }
  std::shared_ptr<const std::set<std::string>> heading_styles = docx_heading_styles(archive);
  ProseRecord record(count_headings);
  {
    ParagraphsHandler document(*heading_styles, record, false);
    PartBytes part(archive, "word/document.xml");
    parse_xml(part.view(), document);
  }
  for (const char* name : {"word/footnotes.xml", "word/endnotes.xml"}) {
    if (!archive.has(name)) continue;
    ParagraphsHandler notes(*heading_styles, record, true);
    PartBytes part(archive, name);
    parse_xml(part.view(), notes);
  }
  if (archive.has("word/comments.xml")) {
    CommentsHandler comments(record);
    PartBytes part(archive, "word/comments.xml");
    parse_xml(part.view(), comments);
  }
  return std::move(record).finish();
}

}  // namespace tallyleaf
