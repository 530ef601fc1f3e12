// A small, self-contained XML element tree: Parse reads a document with
// libxml2 and copies it into MXMLNode objects, which are then read with plain
// lookups by child name, index and attribute.
//
// Parsing is safe for text from the network or a storage card: no network
// access, no DTD is loaded, a document that declares entities is refused (so
// nothing is ever expanded or fetched), and the input size and the element
// depth are bounded. A document that cannot be read gives a log line and an
// error result, never a tree.
//
// Names are compared exactly (case-sensitive). Element and attribute names
// are the qualified names of the document ("prefix:name"); namespace
// declarations are attributes ("xmlns", "xmlns:prefix"). Text nodes are
// named "#text" and hold their text normalised: tabs and line feeds become
// blanks, runs of blanks shrink to one, leading and trailing blanks go; text
// of white space only makes no node. A CDATA section is text: it joins the
// text next to it in one text node. Comments make no node; processing
// instructions are nodes named after their target, without text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/Core/Result.h"

class MXMLNode {
 public:
  MXMLNode() = default;
  // Deletes the children first.
  virtual ~MXMLNode();
  MXMLNode(const MXMLNode&) = delete;
  MXMLNode& operator=(const MXMLNode&) = delete;

  // Parses wide text (already decoded: an encoding the document declares is
  // not applied again). S_OK and *root set to a new tree the caller deletes;
  // on failure *root is null and the result is E_INVALIDARG (not
  // well-formed, refused, too large or too deep), E_OUTOFMEMORY, or
  // E_POINTER for a null `root`.
  static HRESULT Parse(const std::wstring& xml, MXMLNode** root);
  // The same over bytes in the encoding the document names by its
  // byte-order mark or declaration (UTF-8 when neither).
  static HRESULT ParseBytes(const void* bytes, size_t size, MXMLNode** root);

  // Children of any kind (elements and text).
  uint32_t GetChildCount() const;
  MXMLNode* GetChildAt(uint32_t index) const;
  // The first child with that name, or null.
  MXMLNode* GetChildByName(const std::wstring& name) const;
  // The index-th child (from 0) among the children with that name, or null.
  MXMLNode* GetChildByNameAt(const std::wstring& name, uint32_t index) const;
  // S_OK and the value; E_INVALIDARG when there is no such attribute (value
  // untouched).
  HRESULT GetAttribute(const std::wstring& name, std::wstring& value) const;
  // Every attribute, by name.
  const std::map<std::wstring, std::wstring>& GetAttributes() const { return m_attributes; }
  // S_OK and the text of the only child when the node has exactly one child
  // and it is text; E_FAIL otherwise (text untouched).
  HRESULT GetText(std::wstring& text) const;
  std::wstring GetName() const { return m_name; }
  MXMLNode* GetParent() const { return m_parent; }
  bool IsText() const { return m_isText; }

  // Largest document accepted, in bytes of its encoded form (UTF-8 for wide
  // text).
  static constexpr size_t kMaxInputBytes = 4u * 1024u * 1024u;
  // Deepest element nesting accepted; the root is at depth 1.
  static constexpr uint32_t kMaxDepth = 128;

 private:
  friend class MXMLNodeBuilder;

  std::map<std::wstring, std::wstring> m_attributes;  // a repeated name keeps its first value
  std::vector<MXMLNode*> m_children;                  // owned, in document order
  MXMLNode* m_parent = nullptr;
  std::wstring m_name;
  bool m_isText = false;
  std::wstring m_text;
};
