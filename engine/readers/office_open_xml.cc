// A Word document is read in three steps: the heading styles from the styles
// part (following each style's chain of bases a bounded number of steps), the
// paragraphs of the main document and of each note, and the comments. Every
// walk over the XML tree is iterative (engine/xml.h), so a deeply nested file
// costs no stack. The transitional and strict WordprocessingML namespaces are
// read alike: a document saved in the strict form counts the same words.
#include "engine/readers/office_open_xml.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "engine/chapters.h"
#include "engine/regex.h"

namespace tallyleaf {
namespace detail {

namespace {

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

}  // namespace

XmlDocument zip_xml(const ZipArchive& archive, std::string_view name) {
  return parse_xml(archive.read(name, MAX_PART_BYTES));
}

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

}  // namespace detail

DocumentRecord read_docx(const std::filesystem::path& path, bool count_headings) {
  using namespace detail;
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

}  // namespace tallyleaf
