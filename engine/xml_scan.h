// The quick ways of parsing XML that sit in front of expat (engine/xml.h).
//
// PrefixScope resolves namespace prefixes from the declarations in scope, so
// a part can be parsed without expat's namespace mode. It gives up on
// anything it does not resolve exactly as namespace mode would.
//
// scan_plain_xml() reads, without expat, the plain XML that word processors
// write: UTF-8, an optional XML declaration, elements, attributes, text, the
// five predefined entities and character references, CDATA sections and
// comments, every name in ASCII. It checks everything expat checks of such a
// part (well-formed markup, valid UTF-8 and XML characters, matching tags,
// distinct attributes, "]]>" outside CDATA) and gives up at the first thing
// it is not sure of: anything else in the part (a document type declaration,
// a processing instruction, another encoding, a name beyond ASCII, an entity
// of another name), any fault, and any limit the options set. The caller then
// restarts the handler and parses the part with expat, which reads it or
// names the fault in its own words; so events, limits and failures are the
// same whichever way a part is read.
//
// Internal to the XML parser; the readers use engine/xml.h.
#ifndef TALLYLEAF_ENGINE_XML_SCAN_H_
#define TALLYLEAF_ENGINE_XML_SCAN_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xml.h"

namespace tallyleaf::detail {

// Separates a namespace URI from the local name in expat's expanded names. A
// space cannot stand in a namespace URI that expat accepts as a name.
inline constexpr char kNamespaceSeparator = ' ';

// Where the colon of a qualified name stands: its offset in the name, or
// one of these.
inline constexpr size_t kNoColon = std::string_view::npos;
inline constexpr size_t kManyColons = kNoColon - 1;
// The colon of `qname` as above.
size_t colon_of(std::string_view qname);

// One attribute as a start tag spells it: its qualified name with its colon
// (as colon_of() gives it), and its value, references resolved, ending in a
// NUL byte that `size` leaves out.
struct RawAttribute {
  std::string_view name;
  size_t colon;
  const char* value;
  size_t size;
};

// Whether two short texts (prefixes, names) are the same, compared in line.
inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The prefix bindings in scope during one parse.
class PrefixScope {
 public:
  PrefixScope();

  // Takes the namespace declarations among `attributes` of an element opening
  // at `depth` (the root is 1) into scope, and resolves the element's name
  // (`qname`, with its colon as colon_of() gives it) into `ns` and `local` and
  // its other attributes into `items` (views into the bindings and
  // `attributes`, valid until the scope changes). `declarations` false says
  // that no attribute is a namespace declaration. False when
  // the element needs expat's namespace mode: an unbound or reserved prefix,
  // an empty prefix binding, a namespace name holding a space, a name with
  // two colons or a local part that does not begin with an ASCII letter or
  // underscore, attributes equal once resolved.
  bool open(std::string_view qname, size_t colon, std::span<const RawAttribute> attributes,
            bool declarations, size_t depth, std::string_view& ns, std::string_view& local,
            std::vector<XmlAttributes::Item>& items);

  // Takes the declarations of the element at `depth`, which closes, out of scope.
  void close(size_t depth);

 private:
  // One prefix binding (the empty prefix is the default namespace).
  struct Binding {
    std::string prefix;
    std::string uri;  // "" when the default namespace is undeclared
    size_t depth;     // depth of the element that declared it (0: predefined)
    bool shares;      // whether another binding in scope had the same namespace
  };
  // The innermost binding of `prefix`, or null.
  const Binding* find(std::string_view prefix) {
    // A part names most elements and attributes with one or two prefixes.
    if (last_ != nullptr && same_text(last_->prefix, prefix)) return last_;
    return search(prefix);
  }
  const Binding* search(std::string_view prefix);

  std::vector<Binding> bindings_;  // in scope, outermost first
  size_t sharing_ = 0;             // bindings in scope that share a namespace with another
  const Binding* last_ = nullptr;  // the binding find() found last, while in scope
};

// Reads `bytes` when they are plain XML (above), reporting them to `handler`
// exactly as expat would. False, perhaps after reporting some events, when
// the part must be parsed by expat. An exception a handler throws leaves it.
bool scan_plain_xml(std::string_view bytes, XmlHandler& handler, const XmlOptions& options);

}  // namespace tallyleaf::detail

#endif  // TALLYLEAF_ENGINE_XML_SCAN_H_
