// A small namespace-aware XML element tree for the document readers.
//
// parse_xml() turns the bytes of one XML part into an XmlDocument: a tree of
// XmlElement nodes, each named by its namespace URI and local name (never by
// the prefix a file happens to use), with its attributes, its leading text
// and the text that follows it inside its parent (its tail). The tree is
// built with an explicit stack and owned flat by the document, so neither
// building nor destroying it recurses, however deep the file nests.
//
// Parsing is hostile-file safe: nesting deeper than the caller's limit, more
// elements than its limit (a part of millions of empty elements would
// otherwise grow a tree forty times its size; attributes count towards it
// too), any
// document type declaration (unless explicitly allowed), entity expansion
// beyond expat's amplification limit and external entities are all refused.
// Every failure is a ReadError whose kind the writer sees ("malformed XML").
//
// walk() visits a subtree in document order without recursion; readers use it
// instead of recursive descent so their own stack stays flat too.
//
// A reader that needs only a little state per element skips the tree: the
// streaming form of parse_xml() hands each element's start and end and each
// piece of character data to an XmlHandler as the parser meets them, under
// exactly the same limits and refusals (the tree is built by such a handler).
//
// A part is first read by a scanner of our own (engine/xml_scan.h) when it is
// the plain XML word processors write; it checks all that expat checks of
// such a part, and leaves anything else (and any fault or limit) to expat,
// the handler restarted first. Expat then resolves prefixes itself from the
// declarations in scope, which costs half of its namespace mode; a part that
// uses namespaces in any way that path does not handle exactly (an unbound or
// reserved prefix, a name with two colons, attributes equal once resolved,
// and the like), and any part that fails, is parsed again in namespace mode,
// the handler restarted again, so events and failures never differ.
#ifndef TALLYLEAF_ENGINE_XML_H_
#define TALLYLEAF_ENGINE_XML_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallyleaf {

// One attribute of an element.
struct XmlAttribute {
  std::string_view ns;  // namespace URI ("" for an unprefixed attribute)
  std::string name;     // local name
  std::string value;    // value with references resolved
};

// One element of the tree. Nodes are owned by their XmlDocument; the pointers
// between them stay valid for the document's life.
struct XmlElement {
  std::string_view ns;                  // namespace URI ("" when none)
  std::string name;                     // local name
  std::vector<XmlAttribute> attributes;  // in document order
  std::string text;                     // character data before the first child
  std::string tail;                     // character data after this element, inside its parent
  std::vector<XmlElement*> children;    // child elements in document order
  XmlElement* parent = nullptr;         // null for the root

  // Whether this element has the namespace URI `uri` and local name `local`.
  bool is(std::string_view uri, std::string_view local) const {
    return name == local && ns == uri;
  }
  // The value of an attribute, or null when the element has none of that name.
  const std::string* attribute(std::string_view uri, std::string_view local) const;
  // The first child element with that name, or null.
  const XmlElement* child(std::string_view uri, std::string_view local) const;
};

// Limits and permissions of one parse.
struct XmlOptions {
  size_t max_depth = 4096;     // deepest element nesting accepted (the root is depth 1)
  size_t max_elements = 4'000'000;  // most elements accepted, two attributes counting as one
                                    // element; each element costs about 200 bytes of tree
  bool allow_doctype = false;  // whether a document type declaration is accepted
  // Whether namespace prefixes may be resolved without expat's namespace mode
  // (quicker) when the part uses namespaces plainly. Either way the events,
  // limits and failures are the same; false is for comparing the two.
  bool quick_namespaces = true;
  // Whether plain parts may be read by the scanner of our own before expat
  // (with quick_namespaces; same events, limits and failures). False is for
  // comparing the two.
  bool quick_scan = true;
};

// The default nesting limit of XmlOptions, for messages and tests.
inline constexpr size_t XML_DEFAULT_MAX_DEPTH = 4096;

// A parsed XML part. Move-only; owns every element of the tree.
class XmlDocument {
 public:
  XmlDocument();
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  ~XmlDocument();

  const XmlElement& root() const { return *root_; }

 private:
  friend class XmlTreeBuilder;
  friend XmlDocument parse_xml(std::string_view bytes, const XmlOptions& options);
  struct Storage;
  std::unique_ptr<Storage> storage_;
  XmlElement* root_ = nullptr;
};

// The attributes of one element as a streaming parse reports them, in
// document order, namespace declarations left out. Valid only during the
// XmlHandler::start() call that receives them.
class XmlAttributes {
 public:
  // One attribute: namespace URI ("" for none), local name and value.
  struct Item {
    std::string_view ns;
    std::string_view name;
    const char* value;
  };
  XmlAttributes(const Item* items, size_t count) : items_(items), count_(count) {}
  // The value of the attribute with namespace URI `uri` ("" for none) and
  // local name `local`, or null when the element has none.
  const char* find(std::string_view uri, std::string_view local) const {
    for (const Item* a = items_; a != items_ + count_; ++a) {
      if (a->name == local && a->ns == uri) return a->value;
    }
    return nullptr;
  }
  size_t size() const { return count_; }
  const Item& operator[](size_t i) const { return items_[i]; }

 private:
  const Item* items_;
  size_t count_;
};

// Receives the events of a streaming parse, in document order. Character data
// may arrive in several pieces; none arrives outside the root element. An
// exception thrown by a handler stops the parse and leaves parse_xml().
class XmlHandler {
 public:
  // An element opens, named by namespace URI ("" when none) and local name.
  virtual void start(std::string_view ns, std::string_view name, const XmlAttributes& attributes) = 0;
  // The innermost open element closes.
  virtual void end() = 0;
  // Character data inside the innermost open element, references resolved.
  virtual void text(std::string_view piece) = 0;
  // Returns the handler to its state before the parse began. A parse may try
  // a quicker path first and, when the part needs the careful one, start the
  // part over; the events then come again from the first.
  virtual void restart() = 0;

 protected:
  ~XmlHandler() = default;
};

// Parses `bytes` as one XML document, reporting it to `handler`.
// Throws ReadError exactly as the tree-building parse_xml() below.
void parse_xml(std::string_view bytes, XmlHandler& handler, const XmlOptions& options = {});

// Parses `bytes` as one XML document.
// Throws ReadError: kind "malformed XML" for text that is not well-formed,
// "XML refused" for a document type declaration, entity amplification,
// nesting deeper than `options.max_depth` or more elements than
// `options.max_elements`.
XmlDocument parse_xml(std::string_view bytes, const XmlOptions& options = {});

// What walk() does after visiting an element.
enum class XmlWalk {
  kEnter,  // go on into the element's children
  kSkip,   // leave out the element's children, go on with its next sibling
  kStop,   // end the walk
};

// Visits `top` and every element below it in document order (pre-order),
// iteratively. `visit` decides for each element whether to enter it.
void walk(const XmlElement& top, const std::function<XmlWalk(const XmlElement&)>& visit);

// Like walk(), but also calls `leave` after an entered element's children
// have been visited (never for skipped ones), so callers can track context
// such as "inside a deletion" without recursion.
void walk(const XmlElement& top, const std::function<XmlWalk(const XmlElement&)>& visit,
          const std::function<void(const XmlElement&)>& leave);

// All character data inside `element`, in document order: its text, and for
// every descendant its text and its tail (not the element's own tail).
std::string all_text(const XmlElement& element);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_XML_H_
