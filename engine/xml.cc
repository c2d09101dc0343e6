// One streaming core (XmlStream) receives expat's callbacks, applies the
// limits and refusals, and passes each accepted event to an XmlHandler. The
// element tree is one such handler: it grows a flat store of nodes (a deque,
// so node addresses never move) with the open element tracked by a parent
// pointer: no recursion anywhere. Namespace URIs are interned once per
// document and shared by every node that uses them. The parse runs in chunks
// so even a part near the size cap never asks expat for one huge buffer.
//
// Each part is parsed first without expat's namespace mode, the stream
// resolving prefixes itself; anything it is not sure of (and any failure)
// sends the part through namespace mode from the start, so every error is
// worded by namespace mode.
#include "engine/xml.h"

// Debian builds expat with DTD support; its protection API sits behind this.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/text.h"
#include "engine/xml_scan.h"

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

// Bytes handed to expat per call.
constexpr size_t kChunkBytes = 1 << 20;

// Receives expat's callbacks, applies the limits and refusals, and passes
// what is accepted on to the handler.
//
// With expat's namespace mode the names arrive expanded. Without it (the
// quick path) the stream resolves prefixes itself from the declarations in
// scope, and gives up on anything it does not handle exactly as
// namespace mode would: an unbound prefix, a declaration of a reserved
// prefix or namespace, an empty prefix binding, a namespace name with a
// space, names with more than one colon, a processing instruction target
// with a colon, attributes that are the same once resolved. The caller then
// parses the part again in namespace mode.
class XmlStream {
 public:
  XmlStream(XmlHandler& handler, const XmlOptions& options, XML_Parser parser, bool quick)
      : handler_(handler), options_(options), parser_(parser), quick_(quick) {}

  // Set when a callback stopped the parse on purpose.
  bool failed = false;
  // Set when the failure is a limit: the quick path meets it exactly where
  // namespace mode would (every element before it resolved alike), so the
  // part need not be parsed again to say so.
  bool over_limit = false;
  std::string failure_kind;    // kind for ReadError
  std::string failure_detail;  // detail for ReadError
  std::exception_ptr thrown;   // what a handler threw, if it did
  bool any_element = false;    // whether the root element was seen

  static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* self = static_cast<XmlStream*>(data);
    try {
      self->start(name, atts);
    } catch (...) {
      self->stop_for(std::current_exception());
    }
  }
  static void XMLCALL on_end(void* data, const XML_Char*) {
    auto* self = static_cast<XmlStream*>(data);
    if (self->failed || self->depth_ == 0) return;
    if (self->quick_) self->scope_.close(self->depth_);
    --self->depth_;
    try {
      self->handler_.end();
    } catch (...) {
      self->stop_for(std::current_exception());
    }
  }
  static void XMLCALL on_chars(void* data, const XML_Char* s, int len) {
    auto* self = static_cast<XmlStream*>(data);
    if (self->failed || self->depth_ == 0) return;  // outside the root there is no text
    try {
      self->handler_.text(std::string_view(s, static_cast<size_t>(len)));
    } catch (...) {
      self->stop_for(std::current_exception());
    }
  }
  static void XMLCALL on_instruction(void* data, const XML_Char* target, const XML_Char*) {
    auto* self = static_cast<XmlStream*>(data);
    if (std::strchr(target, ':') != nullptr) self->give_up();
  }
  static void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                 int) {
    auto* self = static_cast<XmlStream*>(data);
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

  void give_up() {
    failed = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  void stop_for(std::exception_ptr e) {
    if (!failed) thrown = std::move(e);
    failed = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  void start(const XML_Char* name, const XML_Char** atts) {
    if (failed) return;
    // Names are resolved before the limits are judged, as namespace mode
    // resolves them before it reports the element.
    std::string_view ns, local;
    if (quick_) {
      raw_.clear();
      for (const char** a = atts; a[0] != nullptr; a += 2) {
        std::string_view attribute(a[0]);
        raw_.push_back({attribute, detail::colon_of(attribute), a[1], std::strlen(a[1])});
      }
      std::string_view qname(name);
      if (!scope_.open(qname, detail::colon_of(qname), raw_, true, depth_ + 1, ns, local,
                       items_)) {
        give_up();
        return;
      }
    } else {
      items_.clear();
      for (const char** a = atts; a[0] != nullptr; a += 2) {
        std::string_view full(a[0]);
        size_t cut = full.find(detail::kNamespaceSeparator);
        if (cut == std::string_view::npos) {
          items_.push_back({std::string_view(), full, a[1]});
        } else {
          items_.push_back({full.substr(0, cut), full.substr(cut + 1), a[1]});
        }
      }
      std::string_view full(name);
      size_t cut = full.find(detail::kNamespaceSeparator);
      if (cut == std::string_view::npos) {
        local = full;
      } else {
        ns = full.substr(0, cut);
        local = full.substr(cut + 1);
      }
    }
    if (depth_ >= options_.max_depth) {
      fail("XML refused",
           fmt::format("elements are nested more than {} levels deep", options_.max_depth));
      over_limit = true;
      return;
    }
    // An attribute costs about half the memory of an element, so a part of
    // empty elements with many attributes each meets the same bound.
    attributes_ += items_.size();
    if (elements_ + attributes_ / 2 >= options_.max_elements) {
      fail("XML refused", fmt::format("the document holds more than {} elements",
                                      options_.max_elements));
      over_limit = true;
      return;
    }
    ++elements_;
    ++depth_;
    any_element = true;
    handler_.start(ns, local, XmlAttributes(items_.data(), items_.size()));
  }

  XmlHandler& handler_;
  const XmlOptions& options_;
  XML_Parser parser_;
  bool quick_;             // whether prefixes are resolved here (expat without namespaces)
  size_t depth_ = 0;       // open elements
  size_t elements_ = 0;    // elements so far
  size_t attributes_ = 0;  // attributes of all elements so far
  std::vector<detail::RawAttribute> raw_;   // the attributes of the element opening now, as spelt
  std::vector<XmlAttributes::Item> items_;  // the same, resolved
  detail::PrefixScope scope_;               // the prefix bindings in scope (quick path)
};

// Frees the parser however the parse ends.
struct ParserGuard {
  XML_Parser parser;
  ~ParserGuard() { XML_ParserFree(parser); }
};

}  // namespace

// Grows the tree from the events of a streaming parse.
class XmlTreeBuilder final : public XmlHandler {
 public:
  explicit XmlTreeBuilder(XmlDocument& doc) : doc_(doc) {}

  void start(std::string_view ns, std::string_view name, const XmlAttributes& attributes) override {
    XmlElement& el = doc_.storage_->nodes.emplace_back();
    el.ns = intern(ns);
    el.name = std::string(name);
    el.attributes.reserve(attributes.size());
    for (size_t i = 0; i < attributes.size(); ++i) {
      const XmlAttributes::Item& a = attributes[i];
      el.attributes.push_back(XmlAttribute{intern(a.ns), std::string(a.name), std::string(a.value)});
    }
    el.parent = current_;
    if (current_ != nullptr) {
      current_->children.push_back(&el);
    } else if (doc_.root_ == nullptr) {
      doc_.root_ = &el;
    }
    current_ = &el;
  }

  void end() override {
    if (current_ != nullptr) current_ = current_->parent;
  }

  void text(std::string_view s) override {
    if (current_ == nullptr) return;
    if (current_->children.empty()) {
      current_->text.append(s);
    } else {
      current_->children.back()->tail.append(s);
    }
  }

  void restart() override {
    doc_ = XmlDocument();
    known_.clear();
    current_ = nullptr;
  }

 private:
  // The document's own copy of a namespace URI. A part uses a handful of
  // namespaces, so the interned ones are searched in order of first use,
  // without building a string for the lookup.
  std::string_view intern(std::string_view uri) {
    if (uri.empty()) return std::string_view();
    for (std::string_view known : known_) {
      if (known == uri) return known;
    }
    auto [it, inserted] = doc_.storage_->namespaces.emplace(uri);
    (void)inserted;
    known_.push_back(*it);
    return *it;
  }

  XmlDocument& doc_;
  std::vector<std::string_view> known_;  // interned namespace URIs, in order of first use
  XmlElement* current_ = nullptr;        // the innermost open element
};

namespace {

// One parse of `bytes`, with expat's namespace mode or (quick) without it.
// Returns false when the quick path gave up or anything failed, without
// throwing, so that the part can be parsed again in namespace mode.
bool parse_once(std::string_view bytes, XmlHandler& handler, const XmlOptions& options,
                bool quick) {
  XML_Parser parser = quick ? XML_ParserCreate(nullptr)
                            : XML_ParserCreateNS(nullptr, detail::kNamespaceSeparator);
  if (parser == nullptr) throw std::bad_alloc();
  ParserGuard guard{parser};

  XmlStream stream(handler, options, parser, quick);
  XML_SetUserData(parser, &stream);
  XML_SetElementHandler(parser, XmlStream::on_start, XmlStream::on_end);
  XML_SetCharacterDataHandler(parser, XmlStream::on_chars);
  if (quick) XML_SetProcessingInstructionHandler(parser, XmlStream::on_instruction);
  XML_SetStartDoctypeDeclHandler(parser, XmlStream::on_doctype);
  XML_SetExternalEntityRefHandler(parser, XmlStream::on_external_entity);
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

  if (quick && !(stream.over_limit && !stream.thrown)) {
    return ok && !stream.failed && stream.any_element;
  }
  if (stream.thrown) std::rethrow_exception(stream.thrown);
  if (stream.failed) throw ReadError(stream.failure_kind, stream.failure_detail);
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
  if (!stream.any_element) throw ReadError("malformed XML", "no root element");
  return true;
}

}  // namespace

void parse_xml(std::string_view bytes, XmlHandler& handler, const XmlOptions& options) {
  // A part with a document type declaration goes straight to namespace mode,
  // which alone checks the names the declaration may bring.
  if (options.quick_namespaces && !options.allow_doctype) {
    if (options.quick_scan) {
      if (detail::scan_plain_xml(bytes, handler, options)) return;
      handler.restart();
    }
    if (parse_once(bytes, handler, options, true)) return;
    // Whatever went wrong, namespace mode says it (or reads the part).
    handler.restart();
  }
  parse_once(bytes, handler, options, false);
}

XmlDocument parse_xml(std::string_view bytes, const XmlOptions& options) {
  XmlDocument doc;
  XmlTreeBuilder builder(doc);
  parse_xml(bytes, builder, options);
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
