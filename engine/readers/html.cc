// The HTML reader. The file is organised as: the element tables; HtmlText,
// the reader state that the tokenizer's events update; the event handlers
// that libxml2's HTML parser calls; and the record built from the state.
//
// libxml2's HTML parser is the tokenizer: it resolves character references,
// lower-cases element names and never recurses, so a page of any nesting
// depth is read in one streaming pass without building a tree. It does
// search its whole stack of open elements for every misplaced end tag,
// though, so a hostile page of a million open elements followed by a million
// stray end tags would take hours: the reader keeps a budget of that work
// and gives up on a page that exhausts it.
#include "engine/readers/html.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <sys/stat.h>

#include <climits>
#include <mutex>
#include <string>
#include <unordered_set>

#include "engine/regex.h"

namespace tallyleaf {

namespace {

// Elements that break paragraphs.
bool is_block(std::string_view name) {
  static const std::unordered_set<std::string_view> blocks = {
      "p",     "dd",     "dt",     "hr",      "li",      "ol",         "tr",
      "ul",    "div",    "pre",    "main",    "aside",   "table",      "footer",
      "header", "article", "section", "blockquote", "figcaption"};
  return blocks.count(name) > 0;
}

// Elements whose text never counts.
bool is_skipped(std::string_view name) {
  static const std::unordered_set<std::string_view> skip = {"svg", "style", "script", "noscript",
                                                            "template"};
  return skip.count(name) > 0;
}

bool is_heading(std::string_view name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// Table cells keep their words apart from the neighbouring cells'.
bool is_cell(std::string_view name) { return name == "td" || name == "th"; }

// How many open elements the parser may search, summed over all the
// mistakes it reports, before the page is given up as too tangled to read.
// Real pages, even sloppy ones, stay many orders of magnitude below it; it
// bounds a hostile page to about a second of searching.
constexpr long long kTangleBudget = 200'000'000;

// What the tokenizer's events build up.
struct HtmlText {
  htmlParserCtxtPtr parser = nullptr;  // the parser, so a hopeless page can be stopped
  long long open = 0;                // elements open in the parser's stack
  long long searched = 0;            // open elements searched for reported mistakes
  bool too_tangled = false;          // the search budget ran out
  bool count_headings = false;       // heading words count too
  std::string out;                   // the prose so far
  std::vector<std::string> headings; // the text of each heading, in order
  long long comment_words = 0;       // words inside comments
  long long skipping = 0;            // open skipped elements
  long long in_heading = 0;          // open headings
  bool in_title = false;             // the document title element is open
  std::string title;                 // the document title's text
  std::string heading;               // the current heading's text
};

std::string_view as_view(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

void on_start(void* ctx, const xmlChar* raw_name, const xmlChar**) {
  auto& h = *static_cast<HtmlText*>(ctx);
  ++h.open;
  std::string_view name = as_view(raw_name);
  if (is_skipped(name)) {
    ++h.skipping;
  } else if (name == "title") {
    h.in_title = true;
  } else if (name == "br") {
    h.out += '\n';
  } else if (is_heading(name)) {
    ++h.in_heading;
    h.out += "\n\n";
  } else if (is_block(name)) {
    h.out += "\n\n";
  } else if (is_cell(name)) {
    h.out += ' ';
  }
}

void on_end(void* ctx, const xmlChar* raw_name) {
  auto& h = *static_cast<HtmlText*>(ctx);
  if (h.open > 0) --h.open;
  std::string_view name = as_view(raw_name);
  if (is_skipped(name)) {
    if (h.skipping > 0) --h.skipping;
  } else if (name == "title") {
    h.in_title = false;
  } else if (is_heading(name)) {
    if (h.in_heading > 0) --h.in_heading;
    h.headings.emplace_back(trim(h.heading));
    h.heading.clear();
    h.out += "\n\n";
  } else if (is_block(name)) {
    h.out += "\n\n";
  } else if (is_cell(name)) {
    h.out += ' ';
  }
}

void on_text(void* ctx, const xmlChar* chars, int len) {
  auto& h = *static_cast<HtmlText*>(ctx);
  if (len <= 0) return;
  std::string_view text(reinterpret_cast<const char*>(chars), static_cast<size_t>(len));
  if (h.in_title) {
    h.title.append(text);
  } else if (h.skipping > 0) {
    // Script, style and the like hold no prose.
  } else if (h.in_heading > 0) {
    h.heading.append(text);
    if (h.count_headings) h.out.append(text);
  } else {
    h.out.append(text);
  }
}

void on_comment(void* ctx, const xmlChar* value) {
  auto& h = *static_cast<HtmlText*>(ctx);
  std::string_view text = as_view(value);
  if (is_valid_utf8(text)) {
    h.comment_words += count_words(text);
  } else {
    h.comment_words += count_words(repair_utf8(text));
  }
}

// The parser's complaints about sloppy mark-up are not the writer's concern,
// but each misplaced end tag behind them cost a search of the open elements.
void on_mistake(void* ctx, const char*, ...) {
  auto& h = *static_cast<HtmlText*>(ctx);
  h.searched += h.open + 1;
  if (h.searched > kTangleBudget && !h.too_tangled) {
    h.too_tangled = true;
    xmlStopParser(h.parser);
  }
}

// Warnings cost no search.
void quiet(void*, const char*, ...) {}

void init_libxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::string valid(std::string s) { return is_valid_utf8(s) ? s : repair_utf8(s); }

}  // namespace

namespace detail {

DocumentRecord html_doc(std::string_view text, bool count_headings) {
  init_libxml();
  HtmlText state;
  state.count_headings = count_headings;
  if (text.size() > static_cast<size_t>(INT_MAX)) throw UnreadableError(TOO_LARGE);
  if (text.empty()) return DocumentRecord{};  // the parser refuses an empty page; it holds nothing

  htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
  if (ctxt == nullptr) throw ReadError("HTML error", "the HTML parser could not be started");
  htmlSAXHandler sax{};
  sax.startElement = on_start;
  sax.endElement = on_end;
  sax.characters = on_text;
  sax.ignorableWhitespace = on_text;
  sax.cdataBlock = on_text;
  sax.comment = on_comment;
  sax.warning = quiet;
  sax.error = on_mistake;
  sax.fatalError = on_mistake;
  sax.initialized = 1;
  *ctxt->sax = sax;
  ctxt->userData = &state;
  state.parser = ctxt;
  // The text is already UTF-8: a charset named inside the page must not
  // switch the decoding half-way.
  htmlCtxtUseOptions(ctxt, HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC |
                               XML_PARSE_HUGE);
  xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  htmlParseDocument(ctxt);
  if (ctxt->myDoc != nullptr) {
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
  }
  htmlFreeParserCtxt(ctxt);
  if (state.too_tangled) {
    throw ReadError("HTML error", "the page has too many misplaced end tags to read safely");
  }

  DocumentRecord record;
  for (const std::string& heading : state.headings) {
    if (!heading.empty()) {
      record.title = valid(heading);
      break;
    }
  }
  if (!record.title) {
    std::string title(trim(state.title));
    if (!title.empty()) record.title = valid(std::move(title));
  }
  record.text = valid(collapse_line_feeds(state.out));
  record.ignored = state.comment_words;
  return record;
}

}  // namespace detail

DocumentRecord read_html(const std::filesystem::path& path, bool count_headings) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_size) > MAX_PART_BYTES) {
    throw UnreadableError(TOO_LARGE);
  }
  return detail::html_doc(read_text_file(path), count_headings);
}

}  // namespace tallyleaf
