/*
 * Turns an XML document into an MXMLNode tree in two passes: libxml2 builds its own document, then
 * MXMLNodeBuilder copies what is kept and the libxml2 document is freed. Both public parse
 * functions end in the builder's Parse, which replaces some of the parser's handlers so that an
 * entity declaration stops the read. Those handlers report through a thread-local pointer that is
 * set just around the read. The lookups afterwards work on the copy alone and need nothing from
 * libxml2.
 */
#include "Source/Xml/MXMLNode.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <mutex>
#include <new>

#include "Platform/Core/TextCodec.h"
#include "Source/Runtime/MxpLog.h"

namespace {

// Parses may start on several threads; the flag lets one of them initialise libxml2 while the
// others wait.
std::once_flag g_parserInitialised;

// What the parse of the calling thread refused, if anything.
struct RefusalState {
  bool refused = false;
  // Name of the entity that stopped the parse, kept for the log line.
  std::string entity;
};
// Points at a local of MXMLNodeBuilder::Parse while that reads, and is null otherwise. Being per
// thread, it keeps parallel parses from marking each other as refused.
thread_local RefusalState* t_refusal = nullptr;

// Records the first refusal and leaves later ones alone, so the log names the declaration that
// stopped the parse.
void Refuse(void* context, const xmlChar* name) {
  if (t_refusal != nullptr && !t_refusal->refused) {
    t_refusal->refused = true;
    t_refusal->entity = name != nullptr ? reinterpret_cast<const char*>(name) : "";
  }
  xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

// Entity declarations stop the parse: nothing is ever expanded or fetched.
void OnEntityDecl(void* context, const xmlChar* name, int, const xmlChar*, const xmlChar*, xmlChar*) {
  Refuse(context, name);
}
void OnUnparsedEntityDecl(void* context, const xmlChar* name, const xmlChar*, const xmlChar*, const xmlChar*) {
  Refuse(context, name);
}
// With no input returned, the parser has nothing to read for an external entity.
xmlParserInputPtr OnResolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

std::wstring FromXml(const xmlChar* text) {
  if (text == nullptr) return std::wstring();
  const char* bytes = reinterpret_cast<const char*>(text);
  return plat::Utf8ToWide(bytes, std::char_traits<char>::length(bytes));
}

// Prefix "a" and name "b" give "a:b"; a default namespace has no prefix, so its elements keep the
// bare name.
std::wstring QualifiedName(const xmlChar* name, const xmlNs* ns) {
  std::wstring result = FromXml(name);
  if (ns != nullptr && ns->prefix != nullptr) result = FromXml(ns->prefix) + L":" + result;
  return result;
}

// An empty text counts as white space too, since the loop then finds nothing else.
bool IsXmlWhiteSpace(const xmlChar* text) {
  for (const xmlChar* p = text; *p != 0; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
  }
  return true;
}

// Tabs and line feeds become blanks, runs of blanks shrink to one, leading
// and trailing blanks go.
std::wstring NormaliseText(const std::wstring& text) {
  std::wstring result;
  result.reserve(text.size());
  bool pendingBlank = false;
  for (wchar_t c : text) {
    if (c == L'\t' || c == L'\n') c = L' ';
    if (c == L' ') {
      // The blank is just remembered and gets written when another character follows, which drops
      // trailing blanks; an empty result drops leading ones. "\t a \n b " becomes "a b".
      pendingBlank = !result.empty();
      continue;
    }
    if (pendingBlank) result.push_back(L' ');
    pendingBlank = false;
    result.push_back(c);
  }
  return result;
}

// libxml2 ends its messages with a line feed, and the log line adds its own.
std::string TrimmedMessage(const xmlError* error) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

}  // namespace

// Copies a libxml2 element into MXMLNode objects.
class MXMLNodeBuilder {
 public:
  // Null when the element nests deeper than allowed.
  static std::unique_ptr<MXMLNode> CopyElement(xmlNodePtr element, uint32_t depth) {
    // The root comes in with depth 1, so depth 128 is still copied and 129 ends the copy. This
    // also bounds the recursion here and in the destructor.
    if (depth > MXMLNode::kMaxDepth) return nullptr;
    auto node = std::make_unique<MXMLNode>();
    node->m_name = QualifiedName(element->name, element->ns);
    // libxml2 keeps namespace declarations apart from the properties, so they are added in a loop
    // of their own.
    for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
      const std::wstring name = ns->prefix != nullptr ? L"xmlns:" + FromXml(ns->prefix) : std::wstring(L"xmlns");
      node->m_attributes.emplace(name, FromXml(ns->href));
    }
    for (xmlAttrPtr attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
      // The string is a new allocation that has to go back through xmlFree; a null result becomes
      // an empty value.
      xmlChar* value = xmlNodeListGetString(element->doc, attribute->children, 1);
      std::wstring wideValue = FromXml(value);
      if (value != nullptr) xmlFree(value);
      node->m_attributes.emplace(QualifiedName(attribute->name, attribute->ns), std::move(wideValue));
    }
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
      std::unique_ptr<MXMLNode> copy;
      switch (child->type) {
        case XML_ELEMENT_NODE:
          copy = CopyElement(child, depth + 1);
          // The null travels up through the recursion, and the unique_ptr of each level deletes
          // what was copied so far.
          if (copy == nullptr) return nullptr;
          break;
        case XML_TEXT_NODE:
          // Indentation between elements ends here; the continue belongs to the loop and skips the
          // linking below.
          if (child->content == nullptr || IsXmlWhiteSpace(child->content)) continue;
          copy = std::make_unique<MXMLNode>();
          copy->m_name = L"#text";
          copy->m_isText = true;
          copy->m_text = NormaliseText(FromXml(child->content));
          break;
        case XML_PI_NODE:
          copy = std::make_unique<MXMLNode>();
          copy->m_name = FromXml(child->name);
          break;
        default:  // comments, and references to entities that were never expanded
          continue;
      }
      copy->m_parent = node.get();
      // The pointer is stored before the unique_ptr lets go: if push_back throws, the copy still
      // has an owner.
      node->m_children.push_back(copy.get());
      copy.release();
    }
    return node;
  }

  // Shared end of both public parse functions. A null encoding lets libxml2 detect it from the
  // bytes; extraOptions are added to the fixed parse options.
  static HRESULT Parse(const char* data, size_t size, const char* encoding, int extraOptions, MXMLNode** root) {
    if (root == nullptr) return E_POINTER;
    *root = nullptr;
    // The limit also keeps the cast of the size to int below in range.
    if (size > MXMLNode::kMaxInputBytes) {
      MXP_LOG_ERROR("XML document of %zu bytes is larger than %zu bytes; refused\n", size, MXMLNode::kMaxInputBytes);
      return E_INVALIDARG;
    }
    if (data == nullptr) data = "";
    std::call_once(g_parserInitialised, [] { xmlInitParser(); });

    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) {
      MXP_LOG_ERROR("Out of memory for the XML parser\n");
      return E_OUTOFMEMORY;
    }
    // The handlers belong to this context alone, so other users of libxml2 in the process are not
    // affected.
    context->sax->entityDecl = OnEntityDecl;
    context->sax->unparsedEntityDecl = OnUnparsedEntityDecl;
    context->sax->resolveEntity = OnResolveEntity;
    context->sax->externalSubset = nullptr;

    RefusalState refusal;
    t_refusal = &refusal;
    // CDATA sections arrive as text, merged with the text around them.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | extraOptions;
    xmlDocPtr document = xmlCtxtReadMemory(context, data, static_cast<int>(size), nullptr, encoding, options);
    // Cleared at once, because the state it points at is a local of this call.
    t_refusal = nullptr;

    HRESULT hr = S_OK;
    // Tested before the document: a stopped parse also looks like a failed one, and the log should
    // name the entity.
    if (refusal.refused) {
      MXP_LOG_ERROR("XML document declares the entity \"%s\"; refused\n", refusal.entity.c_str());
      hr = E_INVALIDARG;
    } else if (document == nullptr) {
      const xmlError* error = xmlCtxtGetLastError(context);
      MXP_LOG_ERROR("XML parsing failed at line %d: %s\n", error != nullptr ? error->line : 0,
                    TrimmedMessage(error).c_str());
      hr = error != nullptr && error->code == XML_ERR_NO_MEMORY ? E_OUTOFMEMORY : E_INVALIDARG;
    } else {
      const xmlNodePtr element = xmlDocGetRootElement(document);
      if (element == nullptr) {
        MXP_LOG_ERROR("XML document has no element\n");
        hr = E_INVALIDARG;
      } else {
        // Caught here rather than in the caller, so that the document and the context below are
        // still freed.
        try {
          std::unique_ptr<MXMLNode> tree = CopyElement(element, 1);
          if (tree == nullptr) {
            MXP_LOG_ERROR("XML document nests deeper than %u elements; refused\n", MXMLNode::kMaxDepth);
            hr = E_INVALIDARG;
          } else {
            *root = tree.release();
          }
        } catch (const std::bad_alloc&) {
          MXP_LOG_ERROR("Out of memory copying an XML document\n");
          hr = E_OUTOFMEMORY;
        }
      }
    }
    // The tree holds copies of all names and texts, so it outlives the libxml2 document.
    if (document != nullptr) xmlFreeDoc(document);
    xmlFreeParserCtxt(context);
    return hr;
  }
};

MXMLNode::~MXMLNode() {
  for (MXMLNode* child : m_children) delete child;
}

HRESULT MXMLNode::Parse(const std::wstring& xml, MXMLNode** root) {
  if (root == nullptr) return E_POINTER;
  *root = nullptr;
  // Every character takes at least one byte, so a longer text is refused
  // before it is converted.
  if (xml.size() > kMaxInputBytes) {
    MXP_LOG_ERROR("XML document of %zu characters is larger than %zu bytes; refused\n", xml.size(), kMaxInputBytes);
    return E_INVALIDARG;
  }
  try {
    const std::string utf8 = plat::WideToUtf8(xml);
    // The text is UTF-8 by now whatever its declaration says; a declared "UTF-16" would make the
    // parser misread it without XML_PARSE_IGNORE_ENC.
    return MXMLNodeBuilder::Parse(utf8.data(), utf8.size(), "UTF-8", XML_PARSE_IGNORE_ENC, root);
  } catch (const std::bad_alloc&) {
    MXP_LOG_ERROR("Out of memory converting an XML document\n");
    return E_OUTOFMEMORY;
  }
}

HRESULT MXMLNode::ParseBytes(const void* bytes, size_t size, MXMLNode** root) {
  return MXMLNodeBuilder::Parse(static_cast<const char*>(bytes), size, nullptr, 0, root);
}

uint32_t MXMLNode::GetChildCount() const { return static_cast<uint32_t>(m_children.size()); }

MXMLNode* MXMLNode::GetChildAt(uint32_t index) const {
  return index < m_children.size() ? m_children[index] : nullptr;
}

MXMLNode* MXMLNode::GetChildByName(const std::wstring& name) const { return GetChildByNameAt(name, 0); }

MXMLNode* MXMLNode::GetChildByNameAt(const std::wstring& name, uint32_t index) const {
  uint32_t seen = 0;
  for (MXMLNode* child : m_children) {
    if (child->m_name != name) continue;
    // With children a, b, a, a search for "a" at index 1 passes the first a with seen 0 and
    // returns the third child.
    if (seen == index) return child;
    ++seen;
  }
  return nullptr;
}

HRESULT MXMLNode::GetAttribute(const std::wstring& name, std::wstring& value) const {
  const auto it = m_attributes.find(name);
  if (it == m_attributes.end()) return E_INVALIDARG;
  value = it->second;
  return S_OK;
}

HRESULT MXMLNode::GetText(std::wstring& text) const {
  // An empty element fails here as well, and so does text split by a comment, which makes two text
  // nodes.
  if (m_children.size() != 1 || !m_children[0]->m_isText) return E_FAIL;
  text = m_children[0]->m_text;
  return S_OK;
}
