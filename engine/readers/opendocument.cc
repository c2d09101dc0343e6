// The document is read in one streaming pass (engine/xml.h) that follows two
// things at once. The body walk finds office:body/office:text and, inside it,
// each paragraph and heading; a paragraph's text is gathered as its
// character data arrives, spacing elements expanded, footnotes run into
// their paragraph, and comments, tracked-change storage, footnote numbers,
// drawing titles and embedded pictures left out. Text that a flat file keeps
// inline between the start and end marks of a tracked deletion goes to the
// ignored words. Meanwhile, anywhere in the document, every paragraph inside
// a comment or a stored deletion adds its words to the ignored words, and
// the changed regions that hold a deletion are noted.
//
// A change mark names its region by identifier, and a document may (rarely)
// store the region after the mark. The pass notes every mark it met before
// knowing its region; if such a region turns out to hold a deletion, the
// document is read once more with every deletion region known from the start,
// so the result never depends on where the regions are stored.
#include "engine/readers/opendocument.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/readers/office_open_xml.h"
#include "engine/zip.h"

namespace tallyleaf {
namespace detail {

namespace {

inline bool is_text(std::string_view ns, std::string_view name, std::string_view local) {
  return name == local && ns == ODF_TEXT_NS;
}
inline bool is_office(std::string_view ns, std::string_view name, std::string_view local) {
  return name == local && ns == ODF_OFFICE_NS;
}

// Elements whose own content is never prose: comments, stored tracked
// changes, footnote numbers, drawing titles and descriptions, and pictures
// embedded as base64 text in flat files.
bool is_skipped(std::string_view ns, std::string_view name) {
  if (ns == ODF_OFFICE_NS) {
    return name == "annotation" || name == "annotation-end" || name == "binary-data";
  }
  if (ns == ODF_TEXT_NS) return name == "tracked-changes" || name == "note-citation";
  if (ns == ODF_SVG_NS) return name == "title" || name == "desc";
  return false;
}

// All the spaces that spacing elements of one document may add; past it each
// adds a single space, so a hostile count cannot exhaust memory.
constexpr long long kSpaceBudget = 16LL << 20;

// The number of spaces of a text:s element whose text:c is `c` (null when absent).
long long space_count(const char* c) {
  if (c == nullptr) return 1;
  std::string_view v = c;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' ||
                        v.front() == '\r')) {
    v.remove_prefix(1);
  }
  while (!v.empty() &&
         (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r')) {
    v.remove_suffix(1);
  }
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) throw ReadError("malformed OpenDocument", fmt::format("text:c=\"{}\" is not a whole number", c));
  long long n = 0;
  for (char ch : v) {
    if (ch < '0' || ch > '9') {
      throw ReadError("malformed OpenDocument",
                      fmt::format("text:c=\"{}\" is not a whole number", c));
    }
    if (n < kSpaceBudget) n = n * 10 + (ch - '0');
  }
  return negative ? 0 : n;
}

// One pass over an OpenDocument XML document.
class OdfHandler final : public XmlHandler {
 public:
  OdfHandler(bool count_headings, const std::set<std::string>& known_deletions)
      : out(count_headings), deletion_ids(known_deletions), count_headings_(count_headings),
        known_(&known_deletions) {}

  ProseRecord out;                      // the paragraphs so far
  long long ignored = 0;                // ignored words besides the record's own
  std::set<std::string> deletion_ids;   // changed regions that hold a deletion
  std::set<std::string> marked_early;   // ids of marks met before their region was known
  bool found_text = false;              // whether office:body/office:text was found
  std::optional<ReadError> failure;     // the first spacing count that is not a number

  void start(std::string_view ns, std::string_view name, const XmlAttributes& a) override {
    ++depth_;
    gather_start(ns, name, a);
    if (depth_ == 2 && !body_seen_ && is_office(ns, name, "body")) {
      body_seen_ = true;
      body_ = depth_;
      return;
    }
    if (body_ != 0 && depth_ == body_ + 1 && !found_text && is_office(ns, name, "text")) {
      found_text = true;
      text_ = depth_;
      return;
    }
    if (text_ == 0 || skip_ != 0) return;
    if (para_ == 0) {
      if (is_skipped(ns, name) || change_mark(ns, name, a)) {
        skip_ = depth_;
        return;
      }
      bool h = is_text(ns, name, "h");
      if (!h && !is_text(ns, name, "p")) return;
      const char* style = a.find(ODF_TEXT_NS, "style-name");
      heading_ = h || (style != nullptr && (std::string_view(style) == "Title" ||
                                            std::string_view(style) == "Subtitle"));
      para_ = depth_;
      live_.clear();
      deleted_.clear();
      notes_.clear();
      return;
    }
    // Inside a paragraph.
    if (is_skipped(ns, name) || change_mark(ns, name, a)) {
      skip_ = depth_;
    } else if (is_text(ns, name, "s")) {
      long long n = 0;
      try {
        n = space_count(a.find(ODF_TEXT_NS, "c"));
      } catch (const ReadError& e) {
        if (!failure) failure = e;
      }
      if (n > spaces_left_) n = n > 0 ? 1 : 0;
      spaces_left_ -= n;
      put(std::string(static_cast<size_t>(n), ' '));
      skip_ = depth_;
    } else if (is_text(ns, name, "tab")) {
      put("\t");
      skip_ = depth_;
    } else if (is_text(ns, name, "line-break")) {
      put("\n");
      skip_ = depth_;
    } else if (is_text(ns, name, "note")) {
      put(" ");
      notes_.push_back(depth_);
    }
  }

  void end() override {
    gather_end();
    if (skip_ != 0) {
      if (skip_ == depth_) skip_ = 0;
    } else if (para_ != 0) {
      if (!notes_.empty() && notes_.back() == depth_) {
        notes_.pop_back();
        put(" ");
      }
      if (para_ == depth_) {
        para_ = 0;
        ignored += count_words(deleted_);
        out.paragraph(heading_, trim(live_));
      }
    }
    if (text_ == depth_) text_ = 0;
    if (body_ == depth_) body_ = 0;
    --depth_;
  }

  void text(std::string_view piece) override {
    if (!open_paragraphs_.empty()) raw_.append(piece);
    if (para_ != 0 && skip_ == 0) put(piece);
  }

  void restart() override { *this = OdfHandler(count_headings_, *known_); }

 private:
  // Paragraph text goes to the live text, or to the deleted text while a
  // deleted range is open.
  void put(std::string_view s) {
    if (open_.empty()) {
      live_ += s;
    } else {
      deleted_ += s;
    }
  }

  // Notes the opening or closing of a tracked deletion's inline range.
  bool change_mark(std::string_view ns, std::string_view name, const XmlAttributes& a) {
    bool start = is_text(ns, name, "change-start");
    if (!start && !is_text(ns, name, "change-end")) return false;
    const char* id = a.find(ODF_TEXT_NS, "change-id");
    if (id == nullptr) return true;
    if (deletion_ids.count(id) == 0) {
      marked_early.insert(id);
    } else if (start) {
      open_.insert(id);
    } else {
      open_.erase(id);
    }
    return true;
  }

  // Comments, stored deletions and changed regions, anywhere in the document.
  void gather_start(std::string_view ns, std::string_view name, const XmlAttributes& a) {
    if (is_office(ns, name, "annotation") || is_text(ns, name, "deletion")) {
      if (is_text(ns, name, "deletion") && !regions_.empty() && regions_.back().depth + 1 == depth_ &&
          regions_.back().id) {
        deletion_ids.insert(*regions_.back().id);
      }
      collectors_.push_back(depth_);
    } else if (is_text(ns, name, "changed-region")) {
      const char* id = a.find(ODF_TEXT_NS, "id");
      regions_.push_back({depth_, id != nullptr ? std::optional<std::string>(id) : std::nullopt});
    } else if (is_text(ns, name, "p") && !collectors_.empty()) {
      open_paragraphs_.push_back({depth_, raw_.size()});
    }
  }

  void gather_end() {
    if (!open_paragraphs_.empty() && open_paragraphs_.back().depth == depth_) {
      // Every comment or deletion around the paragraph counts its words once.
      std::string_view all = std::string_view(raw_).substr(open_paragraphs_.back().start);
      ignored += count_words(all) * static_cast<long long>(collectors_.size());
      open_paragraphs_.pop_back();
      if (open_paragraphs_.empty()) raw_.clear();
    } else if (!collectors_.empty() && collectors_.back() == depth_) {
      collectors_.pop_back();
    } else if (!regions_.empty() && regions_.back().depth == depth_) {
      regions_.pop_back();
    }
  }

  // An open text:changed-region.
  struct Region {
    size_t depth;                   // its depth
    std::optional<std::string> id;  // its text:id
  };
  // An open text:p inside a comment or a stored deletion.
  struct OpenParagraph {
    size_t depth;  // its depth
    size_t start;  // where its text begins in raw_
  };

  bool count_headings_;                    // as given
  const std::set<std::string>* known_;     // the deletion regions known from the start
  size_t depth_ = 0;         // open elements
  bool body_seen_ = false;   // whether the root's first office:body was met
  size_t body_ = 0;          // depth of that office:body while open, or 0
  size_t text_ = 0;          // depth of its first office:text while open, or 0
  size_t skip_ = 0;          // depth of a subtree the body walk leaves out, or 0
  size_t para_ = 0;          // depth of the open paragraph or heading, or 0
  bool heading_ = false;     // whether it is a heading
  std::string live_;         // its text
  std::string deleted_;      // its text inside deleted ranges
  std::vector<size_t> notes_;  // depths of the notes open inside it
  std::set<std::string> open_;  // deleted ranges open at this point
  long long spaces_left_ = kSpaceBudget;  // what spacing elements may still add
  std::vector<size_t> collectors_;        // depths of the open comments and stored deletions
  std::vector<Region> regions_;           // the open changed regions
  std::vector<OpenParagraph> open_paragraphs_;  // paragraphs inside collectors, outermost first
  std::string raw_;  // all character data since the outermost of them opened
};

}  // namespace

DocumentRecord odf_doc(std::string_view xml, bool count_headings, const char* need_text) {
  std::set<std::string> known;
  for (int pass = 0;; ++pass) {
    OdfHandler handler(count_headings, known);
    parse_xml(xml, handler);
    if (need_text != nullptr && !handler.found_text) throw UnreadableError(need_text);
    bool early = false;
    for (const std::string& id : handler.marked_early) early = early || handler.deletion_ids.count(id) > 0;
    if (early && pass == 0) {
      known = std::move(handler.deletion_ids);
      continue;
    }
    if (handler.failure) throw *handler.failure;
    return std::move(handler.out).finish(handler.ignored);
  }
}

}  // namespace detail

namespace {

// Whether the package says its content.xml is encrypted (a password-protected
// document): such content is not XML and must not be reported as damaged XML.
bool content_is_encrypted(const ZipArchive& archive) {
  const char* manifest = "META-INF/manifest.xml";
  if (!archive.has(manifest)) return false;
  try {
    XmlDocument doc = detail::zip_xml(archive, manifest);
    bool encrypted = false;
    walk(doc.root(), [&](const XmlElement& e) {
      if (!(e.ns == detail::ODF_MANIFEST_NS && e.name == "file-entry")) return XmlWalk::kEnter;
      const std::string* path = e.attribute(detail::ODF_MANIFEST_NS, "full-path");
      if (path != nullptr && *path == "content.xml" &&
          e.child(detail::ODF_MANIFEST_NS, "encryption-data") != nullptr) {
        encrypted = true;
        return XmlWalk::kStop;
      }
      return XmlWalk::kSkip;
    });
    return encrypted;
  } catch (const ReadError&) {
    return false;  // a damaged manifest says nothing; content.xml decides
  }
}

}  // namespace

DocumentRecord read_odt(const std::filesystem::path& path, bool count_headings) {
  ZipArchive archive(path);
  if (!archive.has("content.xml")) {
    throw UnreadableError("This doesn't look like an OpenDocument (.odt) file.");
  }
  if (content_is_encrypted(archive)) throw NotZipError("password-protected document");
  detail::PartBytes content(archive, "content.xml");
  return detail::odf_doc(content.view(), count_headings);
}

DocumentRecord read_fodt(const std::filesystem::path& path, bool count_headings) {
  if (std::filesystem::file_size(path) > MAX_PART_BYTES) throw UnreadableError(TOO_LARGE);
  std::string bytes = read_file_bytes(path);
  try {
    return detail::odf_doc(bytes, count_headings,
                           "This doesn't look like a flat OpenDocument (.fodt) text document.");
  } catch (const ReadError& e) {
    if (e.kind() == "malformed XML") {
      throw UnreadableError("This doesn't look like a flat OpenDocument (.fodt) file.");
    }
    throw;
  }
}

}  // namespace tallyleaf
