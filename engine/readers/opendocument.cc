// The body is walked once in document order. Paragraph text is gathered by an
// iterative inline walk that expands spacing elements, runs footnotes into
// their paragraph and leaves out comments, tracked-change storage, footnote
// numbers, drawing titles and embedded pictures. Text that a flat file keeps
// inline between the start and end marks of a tracked deletion goes to the
// ignored words, like the deletions stored apart. Comments and stored
// deletions are then gathered over the whole tree.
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

}  // namespace

DocumentRecord odf_doc(const XmlElement& root, bool count_headings) {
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
  XmlDocument doc = detail::zip_xml(archive, "content.xml");
  return detail::odf_doc(doc.root(), count_headings);
}

DocumentRecord read_fodt(const std::filesystem::path& path, bool count_headings) {
  if (std::filesystem::file_size(path) > MAX_PART_BYTES) throw UnreadableError(TOO_LARGE);
  std::optional<XmlDocument> doc;
  try {
    doc.emplace(parse_xml(read_file_bytes(path)));
  } catch (const ReadError& e) {
    if (e.kind() == "malformed XML") {
      throw UnreadableError("This doesn't look like a flat OpenDocument (.fodt) file.");
    }
    throw;
  }
  const XmlElement* body = doc->root().child(detail::ODF_OFFICE_NS, "body");
  if (body == nullptr || body->child(detail::ODF_OFFICE_NS, "text") == nullptr) {
    throw UnreadableError("This doesn't look like a flat OpenDocument (.fodt) text document.");
  }
  return detail::odf_doc(doc->root(), count_headings);
}

}  // namespace tallyleaf
