// The element tree is built by expat's callbacks into a flat store of nodes
// (a deque, so node addresses never move) with the open elements tracked by a
// parent pointer and a depth counter: no recursion anywhere. Namespace URIs
// are interned once per document and shared by every node that uses them.
// The parse runs in chunks so even a part near the size cap never asks expat
// for one huge buffer.
#include "engine/xml.h"

// Debian builds expat with DTD support; its protection API sits behind this.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/text.h"

namespace tallyleaf {

struct XmlDocument::Storage {
  std::deque<XmlElement> nodes;                 // every element, in document order
  std::unordered_set<std::string> namespaces;   // interned namespace URIs
};

XmlDocument::XmlDocument() : storage_(std::make_unique<Storage>()) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

const std::string* XmlElement::attribute(std::string_view uri, std::string_view local) const {
  for (const XmlAttribute& a : attributes) {
    if (a.name == local && a.ns == uri) return &a.value;
  }
  return nullptr;
}

const XmlElement* XmlElement::child(std::string_view uri, std::string_view local) const {
  for (const XmlElement* c : children) {
    if (c->is(uri, local)) return c;
  }
  return nullptr;
}

namespace {

// Separates a namespace URI from the local name in expat's expanded names. A
// space cannot stand in a namespace URI that expat accepts as a name.
constexpr char kNamespaceSeparator = ' ';
// Bytes handed to expat per call.
constexpr size_t kChunkBytes = 1 << 20;

}  // namespace

// Receives expat's callbacks and grows the tree.
class XmlTreeBuilder {
 public:
  XmlTreeBuilder(XmlDocument& doc, const XmlOptions& options, XML_Parser parser)
      : doc_(doc), options_(options), parser_(parser) {}

  // Set when a callback stopped the parse on purpose.
  bool failed = false;
  std::string failure_kind;    // kind for ReadError
  std::string failure_detail;  // detail for ReadError

  static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    static_cast<XmlTreeBuilder*>(data)->start(name, atts);
  }
  static void XMLCALL on_end(void* data, const XML_Char*) {
    static_cast<XmlTreeBuilder*>(data)->end();
  }
  static void XMLCALL on_chars(void* data, const XML_Char* s, int len) {
    static_cast<XmlTreeBuilder*>(data)->chars(std::string_view(s, static_cast<size_t>(len)));
  }
  static void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                 int) {
    auto* self = static_cast<XmlTreeBuilder*>(data);
    if (!self->options_.allow_doctype) {
      self->fail("XML refused", "document type declarations are not accepted");
    }
  }
  static int XMLCALL on_external_entity(XML_Parser, const XML_Char*, const XML_Char*,
                                        const XML_Char*, const XML_Char*) {
    // External entities are never loaded: the parse ends with an error.
    return XML_STATUS_ERROR;
  }

 private:
  void fail(std::string kind, std::string detail) {
    if (!failed) {
      failed = true;
      failure_kind = std::move(kind);
      failure_detail = std::move(detail);
    }
    XML_StopParser(parser_, XML_FALSE);
  }

  // The namespace URI and local name of an expanded name. A part uses a
  // handful of namespaces, so the interned ones are searched in order of
  // first use, without building a string for the lookup.
  std::pair<std::string_view, std::string_view> split(const XML_Char* expanded) {
    std::string_view full(expanded);
    size_t cut = full.find(kNamespaceSeparator);
    if (cut == std::string_view::npos) return {std::string_view(), full};
    std::string_view uri = full.substr(0, cut);
    for (std::string_view known : known_) {
      if (known == uri) return {known, full.substr(cut + 1)};
    }
    auto [it, inserted] = doc_.storage_->namespaces.emplace(uri);
    (void)inserted;
    known_.push_back(*it);
    return {std::string_view(*it), full.substr(cut + 1)};
  }

  void start(const XML_Char* name, const XML_Char** atts) {
    if (failed) return;
    if (depth_ >= options_.max_depth) {
      fail("XML refused",
           fmt::format("elements are nested more than {} levels deep", options_.max_depth));
      return;
    }
    size_t count = 0;
    while (atts[count] != nullptr) count += 2;
    // An attribute costs about half the memory of an element, so a part of
    // empty elements with many attributes each meets the same bound.
    attributes_ += count / 2;
    if (doc_.storage_->nodes.size() + attributes_ / 2 >= options_.max_elements) {
      fail("XML refused", fmt::format("the document holds more than {} elements",
                                      options_.max_elements));
      return;
    }
    XmlElement& el = doc_.storage_->nodes.emplace_back();
    auto [uri, local] = split(name);
    el.ns = uri;
    el.name = std::string(local);
    el.attributes.reserve(count / 2);
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
      auto [auri, alocal] = split(a[0]);
      el.attributes.push_back(XmlAttribute{auri, std::string(alocal), std::string(a[1])});
    }
    el.parent = current_;
    if (current_ != nullptr) {
      current_->children.push_back(&el);
    } else if (doc_.root_ == nullptr) {
      doc_.root_ = &el;
    }
    current_ = &el;
    ++depth_;
  }

  void end() {
    if (failed || current_ == nullptr) return;
    current_ = current_->parent;
    --depth_;
  }

  void chars(std::string_view s) {
    if (failed || current_ == nullptr) return;  // outside the root there is no text
    if (current_->children.empty()) {
      current_->text.append(s);
    } else {
      current_->children.back()->tail.append(s);
    }
  }

  XmlDocument& doc_;
  const XmlOptions& options_;
  XML_Parser parser_;
  std::vector<std::string_view> known_;  // interned namespace URIs, in order of first use
  XmlElement* current_ = nullptr;  // the innermost open element
  size_t depth_ = 0;               // open elements
  size_t attributes_ = 0;          // attributes of all elements so far
};

namespace {

// Frees the parser however the parse ends.
struct ParserGuard {
  XML_Parser parser;
  ~ParserGuard() { XML_ParserFree(parser); }
};

}  // namespace

XmlDocument parse_xml(std::string_view bytes, const XmlOptions& options) {
  XmlDocument doc;
  XML_Parser parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
  if (parser == nullptr) throw std::bad_alloc();
  ParserGuard guard{parser};

  XmlTreeBuilder builder(doc, options, parser);
  XML_SetUserData(parser, &builder);
  XML_SetElementHandler(parser, XmlTreeBuilder::on_start, XmlTreeBuilder::on_end);
  XML_SetCharacterDataHandler(parser, XmlTreeBuilder::on_chars);
  XML_SetStartDoctypeDeclHandler(parser, XmlTreeBuilder::on_doctype);
  XML_SetExternalEntityRefHandler(parser, XmlTreeBuilder::on_external_entity);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
  // Expat's defaults, set explicitly so a change of defaults cannot loosen them.
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 100.0f);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 8ULL << 20);
#endif

  size_t pos = 0;
  bool ok = true;
  do {
    size_t n = std::min(kChunkBytes, bytes.size() - pos);
    bool last = pos + n == bytes.size();
    if (XML_Parse(parser, bytes.data() + pos, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_ERROR) {
      ok = false;
      break;
    }
    pos += n;
  } while (pos < bytes.size());

  if (builder.failed) throw ReadError(builder.failure_kind, builder.failure_detail);
  if (!ok) {
    XML_Error code = XML_GetErrorCode(parser);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
    if (code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH) {
      throw ReadError("XML refused", "entity expansion beyond the safe limit");
    }
#endif
    if (code == XML_ERROR_EXTERNAL_ENTITY_HANDLING) {
      throw ReadError("XML refused", "external entities are not loaded");
    }
    const char* what = XML_ErrorString(code);
    throw ReadError("malformed XML",
                    fmt::format("line {}: {}", XML_GetCurrentLineNumber(parser),
                                what != nullptr ? what : "unknown error"));
  }
  if (doc.root_ == nullptr) throw ReadError("malformed XML", "no root element");
  return doc;
}

void walk(const XmlElement& top, const std::function<XmlWalk(const XmlElement&)>& visit) {
  walk(top, visit, nullptr);
}

void walk(const XmlElement& top, const std::function<XmlWalk(const XmlElement&)>& visit,
          const std::function<void(const XmlElement&)>& leave) {
  // An open element and the index of its next child to visit.
  struct Frame {
    const XmlElement* element;
    size_t next;
  };
  if (visit(top) != XmlWalk::kEnter) return;
  std::vector<Frame> stack;
  stack.push_back({&top, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.element->children.size()) {
      const XmlElement* c = frame.element->children[frame.next++];
      XmlWalk step = visit(*c);
      if (step == XmlWalk::kStop) return;
      if (step == XmlWalk::kEnter) stack.push_back({c, 0});
    } else {
      const XmlElement* done = frame.element;
      stack.pop_back();
      if (leave) leave(*done);
    }
  }
}

std::string all_text(const XmlElement& element) {
  std::string out = element.text;
  walk(
      element,
      [&](const XmlElement& e) {
        if (&e != &element) out += e.text;
        return XmlWalk::kEnter;
      },
      [&](const XmlElement& e) {
        if (&e != &element) out += e.tail;
      });
  return out;
}

}  // namespace tallyleaf
