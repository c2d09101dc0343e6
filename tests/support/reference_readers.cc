// The Word and OpenDocument readers as they were first written: each part is
// parsed into an element tree (engine/xml.h) and the tree walked. The engine
// now reads those parts in one streaming pass; the tests compare the two,
// record by record, over the fixtures, the fuzz inputs and generated files.
// Nothing here is fast, and nothing here needs to be.
#include "support/reference_readers.h"

#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/readers/office_open_xml.h"
#include "engine/readers/opendocument.h"
#include "engine/regex.h"
#include "engine/xml.h"
#include "engine/zip.h"

namespace tallyleaf::testing {

using detail::MC_NS;
using detail::ODF_MANIFEST_NS;
using detail::ODF_OFFICE_NS;
using detail::ODF_SVG_NS;
using detail::ODF_TEXT_NS;
using detail::W_NS;
using detail::W_STRICT_NS;

namespace {

// One paragraph of a Word document as read.
struct WordParagraph {
  bool heading = false;  // whether its style or outline level makes it a heading
  std::string live;      // its text with tracked changes accepted
  std::string deleted;   // its tracked-deleted and moved-away text
};

// Every part is parsed by expat in namespace mode, as it was before the
// quicker ways of parsing existed.
XmlDocument careful_parse(std::string_view bytes) {
  XmlOptions options;
  options.quick_namespaces = false;
  return parse_xml(bytes, options);
}

XmlDocument zip_xml(const ZipArchive& archive, std::string_view name) {
  return careful_parse(archive.read(name, MAX_PART_BYTES));
}


// Whether `e` is the WordprocessingML element `local`, in either form.
bool is_w(const XmlElement& e, std::string_view local) {
  return e.name == local && (e.ns == W_NS || e.ns == W_STRICT_NS);
}
bool in_w(const XmlElement& e) { return e.ns == W_NS || e.ns == W_STRICT_NS; }

bool is_mc_fallback(const XmlElement& e) { return e.name == "Fallback" && e.ns == MC_NS; }

// The first WordprocessingML child called `local`, or null.
const XmlElement* w_child(const XmlElement* e, std::string_view local) {
  if (e == nullptr) return nullptr;
  for (const XmlElement* c : e->children) {
    if (is_w(*c, local)) return c;
  }
  return nullptr;
}

// A WordprocessingML attribute of `e`, or null.
const std::string* w_attr(const XmlElement* e, std::string_view local) {
  if (e == nullptr) return nullptr;
  const std::string* v = e->attribute(W_NS, local);
  return v != nullptr ? v : e->attribute(W_STRICT_NS, local);
}

// An outline level that makes a heading: all digits and below 9.
bool outline_is_heading(const std::string* level) {
  if (level == nullptr || level->empty()) return false;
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
  std::string name;                    // lower-cased name, or ""
  std::optional<std::string> based_on;  // identifier of its base style
  std::optional<std::string> outline;   // its outline level
};


void word_runs(const XmlElement& element, std::string& live, std::string& deleted,
               bool in_deletion) {
  int deletion_depth = in_deletion ? 1 : 0;
  std::vector<bool> opened;  // per entered element: whether it opened a deletion
  walk(
      element,
      [&](const XmlElement& e) -> XmlWalk {
        if (&e == &element) {
          opened.push_back(false);
          return XmlWalk::kEnter;
        }
        if (is_mc_fallback(e)) return XmlWalk::kSkip;
        if (!in_w(e)) {
          opened.push_back(false);
          return XmlWalk::kEnter;
        }
        const std::string& n = e.name;
        if (n == "instrText" || n == "delInstrText" || n == "pPr" || n == "rPr" ||
            n == "sdtPr") {
          return XmlWalk::kSkip;
        }
        bool opens = n == "del" || n == "moveFrom";
        std::string& buffer = (deletion_depth > 0 || opens) ? deleted : live;
        if (n == "t") {
          buffer += e.text;
          return XmlWalk::kSkip;
        }
        if (n == "delText") {
          deleted += e.text;
          return XmlWalk::kSkip;
        }
        if (n == "tab") {
          buffer += '\t';
          return XmlWalk::kSkip;
        }
        if (n == "br" || n == "cr") {
          buffer += '\n';
          return XmlWalk::kSkip;
        }
        if (n == "noBreakHyphen") {
          buffer += '-';
          return XmlWalk::kSkip;
        }
        opened.push_back(opens);
        if (opens) ++deletion_depth;
        return XmlWalk::kEnter;
      },
      [&](const XmlElement&) {
        if (opened.back()) --deletion_depth;
        opened.pop_back();
      });
}

std::set<std::string> docx_heading_styles(const ZipArchive& archive) {
  std::set<std::string> headings;
  if (!archive.has("word/styles.xml")) return headings;
  XmlDocument doc = zip_xml(archive, "word/styles.xml");
  std::map<std::string, StyleInfo> styles;
  walk(doc.root(), [&](const XmlElement& e) {
    if (!is_w(e, "style")) return XmlWalk::kEnter;
    const std::string* type = w_attr(&e, "type");
    if (type == nullptr || *type != "paragraph") return XmlWalk::kSkip;
    const std::string* id = w_attr(&e, "styleId");
    StyleInfo info;
    if (const std::string* name = w_attr(w_child(&e, "name"), "val")) {
      info.name = unicode_lower(*name);
    }
    if (const std::string* base = w_attr(w_child(&e, "basedOn"), "val")) info.based_on = *base;
    if (const std::string* level = w_attr(w_child(w_child(&e, "pPr"), "outlineLvl"), "val")) {
      info.outline = *level;
    }
    styles[id != nullptr ? *id : std::string()] = std::move(info);
    return XmlWalk::kSkip;
  });
  for (const auto& [id, info] : styles) {
    const std::string* current = &id;
    for (int step = 0; step <= kMaxBaseSteps; ++step) {
      auto it = styles.find(*current);
      if (it == styles.end()) break;
      const StyleInfo& s = it->second;
      if (heading_style_name().search(s.name) ||
          outline_is_heading(s.outline ? &*s.outline : nullptr)) {
        headings.insert(id);
        break;
      }
      if (!s.based_on) break;
      current = &*s.based_on;
    }
  }
  return headings;
}

std::vector<WordParagraph> docx_paragraphs(const XmlElement& root,
                                           const std::set<std::string>& heading_styles) {
  std::vector<WordParagraph> out;
  walk(root, [&](const XmlElement& e) {
    if (is_mc_fallback(e)) return XmlWalk::kSkip;
    if (!is_w(e, "p")) return XmlWalk::kEnter;
    WordParagraph para;
    word_runs(e, para.live, para.deleted, false);
    const XmlElement* ppr = w_child(&e, "pPr");
    const std::string* style = w_attr(w_child(ppr, "pStyle"), "val");
    const std::string* level = w_attr(w_child(ppr, "outlineLvl"), "val");
    para.heading = (style != nullptr && heading_styles.count(*style) > 0) ||
                   outline_is_heading(level) ||
                   (style != nullptr && heading_style_id().search(*style).has_value());
    out.push_back(std::move(para));
    return XmlWalk::kSkip;
  });
  return out;
}


}  // namespace

DocumentRecord reference_read_docx(const std::filesystem::path& path, bool count_headings) {
  ZipArchive archive(path);
  if (!archive.has("word/document.xml")) {
    throw UnreadableError("This doesn't look like a Word (.docx) document.");
  }
  std::set<std::string> heading_styles = docx_heading_styles(archive);
  std::vector<WordParagraph> paragraphs;
  {
    XmlDocument doc = zip_xml(archive, "word/document.xml");
    paragraphs = docx_paragraphs(doc.root(), heading_styles);
  }
  for (const char* part : {"word/footnotes.xml", "word/endnotes.xml"}) {
    if (!archive.has(part)) continue;
    XmlDocument notes = zip_xml(archive, part);
    for (const XmlElement* note : notes.root().children) {
      const std::string* type = w_attr(note, "type");
      if (type != nullptr && (*type == "separator" || *type == "continuationSeparator" ||
                              *type == "continuationNotice")) {
        continue;
      }
      std::vector<WordParagraph> more = docx_paragraphs(*note, heading_styles);
      std::move(more.begin(), more.end(), std::back_inserter(paragraphs));
    }
  }
  std::string comments;
  if (archive.has("word/comments.xml")) {
    XmlDocument doc = zip_xml(archive, "word/comments.xml");
    bool first = true;
    walk(doc.root(), [&](const XmlElement& e) {
      if (!is_w(e, "t")) return XmlWalk::kEnter;
      if (!first) comments += ' ';
      comments += e.text;
      first = false;
      return XmlWalk::kSkip;
    });
  }

  DocumentRecord record;
  std::string deleted;  // deleted texts joined with single spaces
  bool any_deleted = false;
  bool have_title = false;
  std::optional<std::string> first_text;
  bool first_kept = true;
  for (const WordParagraph& para : paragraphs) {
    if (!trim(para.deleted).empty()) {
      if (any_deleted) deleted += ' ';
      deleted += para.deleted;
      any_deleted = true;
    }
    std::string_view text = trim(para.live);
    if (text.empty()) continue;
    if (!first_text) first_text = std::string(text);
    if (para.heading) {
      if (!have_title) {
        record.title = std::string(text);
        have_title = true;
      }
      if (!count_headings) continue;
    }
    if (!first_kept) record.text += "\n\n";
    record.text += text;
    first_kept = false;
  }
  if (!have_title) {
    record.title = guess_title(first_text ? std::string_view(*first_text) : std::string_view());
  }
  record.ignored = count_words(comments) + count_words(deleted);
  return record;
}


namespace {


bool is_text(const XmlElement& e, std::string_view local) {
  return e.name == local && e.ns == ODF_TEXT_NS;
}
bool is_office(const XmlElement& e, std::string_view local) {
  return e.name == local && e.ns == ODF_OFFICE_NS;
}

// Elements whose own content is never prose: comments, stored tracked
// changes, footnote numbers, drawing titles and descriptions, and pictures
// embedded as base64 text in flat files.
bool is_skipped(const XmlElement& e) {
  if (e.ns == ODF_OFFICE_NS) {
    return e.name == "annotation" || e.name == "annotation-end" || e.name == "binary-data";
  }
  if (e.ns == ODF_TEXT_NS) return e.name == "tracked-changes" || e.name == "note-citation";
  if (e.ns == ODF_SVG_NS) return e.name == "title" || e.name == "desc";
  return false;
}

// All the spaces that spacing elements of one document may add; past it each
// adds a single space, so a hostile count cannot exhaust memory.
constexpr long long kSpaceBudget = 16LL << 20;

// The state of one pass over a document body.
struct OdfScan {
  std::set<std::string> deletion_ids;  // changed regions that hold a deletion
  std::set<std::string> open;          // deleted ranges open at this point
  std::string deleted;                 // text inside inline deleted ranges
  long long spaces_left = kSpaceBudget;  // what spacing elements may still add
};

// The number of spaces of a text:s element.
long long space_count(const XmlElement& e) {
  const std::string* c = e.attribute(ODF_TEXT_NS, "c");
  if (c == nullptr) return 1;
  std::string_view v = *c;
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
  if (v.empty()) throw ReadError("malformed OpenDocument", fmt::format("text:c=\"{}\" is not a whole number", *c));
  long long n = 0;
  for (char ch : v) {
    if (ch < '0' || ch > '9') {
      throw ReadError("malformed OpenDocument",
                      fmt::format("text:c=\"{}\" is not a whole number", *c));
    }
    if (n < kSpaceBudget) n = n * 10 + (ch - '0');
  }
  return negative ? 0 : n;
}

// Notes the opening or closing of a tracked deletion's inline range.
bool track_change_mark(const XmlElement& e, OdfScan& scan) {
  bool start = is_text(e, "change-start");
  if (!start && !is_text(e, "change-end")) return false;
  const std::string* id = e.attribute(ODF_TEXT_NS, "change-id");
  if (id != nullptr && scan.deletion_ids.count(*id) > 0) {
    if (start) {
      scan.open.insert(*id);
    } else {
      scan.open.erase(*id);
    }
  }
  return true;
}

// Appends the inline text of `top` to `live`, or to the scan's deleted text
// while a deleted range is open.
void odf_inline(const XmlElement& top, std::string& live, OdfScan& scan) {
  auto put = [&](std::string_view s) {
    if (scan.open.empty()) {
      live += s;
    } else {
      scan.deleted += s;
    }
  };
  std::vector<bool> notes;  // per entered element: whether it is a note
  walk(
      top,
      [&](const XmlElement& e) -> XmlWalk {
        if (&e == &top) {
          put(e.text);
          notes.push_back(false);
          return XmlWalk::kEnter;
        }
        if (is_skipped(e) || track_change_mark(e, scan)) {
          // adds nothing of its own
        } else if (is_text(e, "s")) {
          long long n = space_count(e);
          if (n > scan.spaces_left) n = n > 0 ? 1 : 0;
          scan.spaces_left -= n;
          put(std::string(static_cast<size_t>(n), ' '));
        } else if (is_text(e, "tab")) {
          put("\t");
        } else if (is_text(e, "line-break")) {
          put("\n");
        } else {
          bool note = is_text(e, "note");
          if (note) put(" ");
          put(e.text);
          notes.push_back(note);
          return XmlWalk::kEnter;
        }
        put(e.tail);
        return XmlWalk::kSkip;
      },
      [&](const XmlElement& e) {
        bool note = notes.back();
        notes.pop_back();
        if (&e == &top) return;
        if (note) put(" ");
        put(e.tail);
      });
}

// The texts of every text:p below `e`, joined with spaces.
std::string paragraph_texts(const XmlElement& e) {
  std::string out;
  bool first = true;
  walk(e, [&](const XmlElement& d) {
    if (is_text(d, "p")) {
      if (!first) out += ' ';
      out += all_text(d);
      first = false;
    }
    return XmlWalk::kEnter;
  });
  return out;
}

DocumentRecord odf_doc_tree(const XmlElement& root, bool count_headings) {
  // A paragraph as read: whether it is a heading, and its trimmed text.
  struct Paragraph {
    bool heading;
    std::string text;
  };

  // Comments and stored deletions anywhere in the tree.
  std::vector<const XmlElement*> annotations, deletions;
  OdfScan scan;
  walk(root, [&](const XmlElement& e) {
    if (is_office(e, "annotation")) {
      annotations.push_back(&e);
    } else if (is_text(e, "deletion")) {
      deletions.push_back(&e);
    } else if (is_text(e, "changed-region")) {
      const std::string* id = e.attribute(ODF_TEXT_NS, "id");
      if (id != nullptr && e.child(ODF_TEXT_NS, "deletion") != nullptr) {
        scan.deletion_ids.insert(*id);
      }
    }
    return XmlWalk::kEnter;
  });

  std::vector<Paragraph> paragraphs;
  long long ignored = 0;
  const XmlElement* body = root.child(ODF_OFFICE_NS, "body");
  const XmlElement* text = body != nullptr ? body->child(ODF_OFFICE_NS, "text") : nullptr;
  if (text != nullptr) {
    walk(*text, [&](const XmlElement& e) {
      if (&e != text && is_skipped(e)) return XmlWalk::kSkip;
      if (track_change_mark(e, scan)) return XmlWalk::kSkip;
      bool h = is_text(e, "h");
      if (!h && !is_text(e, "p")) return XmlWalk::kEnter;
      std::string live;
      scan.deleted.clear();
      odf_inline(e, live, scan);
      ignored += count_words(scan.deleted);
      const std::string* style = e.attribute(ODF_TEXT_NS, "style-name");
      bool heading = h || (style != nullptr && (*style == "Title" || *style == "Subtitle"));
      paragraphs.push_back({heading, std::string(trim(live))});
      return XmlWalk::kSkip;
    });
  }
  for (const XmlElement* a : annotations) ignored += count_words(paragraph_texts(*a));
  for (const XmlElement* d : deletions) ignored += count_words(paragraph_texts(*d));

  DocumentRecord record;
  bool have_title = false;
  const std::string* first_text = nullptr;
  bool first_kept = true;
  for (const Paragraph& p : paragraphs) {
    if (p.text.empty()) continue;
    if (first_text == nullptr) first_text = &p.text;
    if (p.heading) {
      if (!have_title) {
        record.title = p.text;
        have_title = true;
      }
      if (!count_headings) continue;
    }
    if (!first_kept) record.text += "\n\n";
    record.text += p.text;
    first_kept = false;
  }
  if (!have_title) {
    record.title =
        guess_title(first_text != nullptr ? std::string_view(*first_text) : std::string_view());
  }
  record.ignored = ignored;
  return record;
}


// Whether the package says its content.xml is encrypted (a password-protected
// document): such content is not XML and must not be reported as damaged XML.
bool content_is_encrypted(const ZipArchive& archive) {
  const char* manifest = "META-INF/manifest.xml";
  if (!archive.has(manifest)) return false;
  try {
    XmlDocument doc = zip_xml(archive, manifest);
    bool encrypted = false;
    walk(doc.root(), [&](const XmlElement& e) {
      if (!(e.ns == ODF_MANIFEST_NS && e.name == "file-entry")) return XmlWalk::kEnter;
      const std::string* path = e.attribute(ODF_MANIFEST_NS, "full-path");
      if (path != nullptr && *path == "content.xml" &&
          e.child(ODF_MANIFEST_NS, "encryption-data") != nullptr) {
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

DocumentRecord reference_read_odt(const std::filesystem::path& path, bool count_headings) {
  ZipArchive archive(path);
  if (!archive.has("content.xml")) {
    throw UnreadableError("This doesn't look like an OpenDocument (.odt) file.");
  }
  if (content_is_encrypted(archive)) throw NotZipError("password-protected document");
  XmlDocument doc = zip_xml(archive, "content.xml");
  return odf_doc_tree(doc.root(), count_headings);
}

DocumentRecord reference_read_fodt(const std::filesystem::path& path, bool count_headings) {
  if (std::filesystem::file_size(path) > MAX_PART_BYTES) throw UnreadableError(TOO_LARGE);
  std::optional<XmlDocument> doc;
  try {
    doc.emplace(careful_parse(read_file_bytes(path)));
  } catch (const ReadError& e) {
    if (e.kind() == "malformed XML") {
      throw UnreadableError("This doesn't look like a flat OpenDocument (.fodt) file.");
    }
    throw;
  }
  const XmlElement* body = doc->root().child(ODF_OFFICE_NS, "body");
  if (body == nullptr || body->child(ODF_OFFICE_NS, "text") == nullptr) {
    throw UnreadableError("This doesn't look like a flat OpenDocument (.fodt) text document.");
  }
  return odf_doc_tree(doc->root(), count_headings);
}

}  // namespace tallyleaf::testing
