// The XML wrapper: a document from bytes (as playlists are read) and from
// wide text (as the geocoder's replies are read), then every node visited
// through the lookups the readers use.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Core/TextCodec.h"
#include "Source/Xml/MXMLNode.h"

namespace {

// Visits the tree as the readers do: by index, by name and by attribute.
size_t Walk(const MXMLNode* node, int depth) {
  size_t visited = 1;
  std::wstring value;
  node->GetText(value);
  node->GetAttribute(L"href", value);
  const uint32_t count = node->GetChildCount();
  for (uint32_t i = 0; i < count; ++i) {
    const MXMLNode* child = node->GetChildAt(i);
    if (child == nullptr || child->GetParent() != node) __builtin_trap();
    const std::wstring name = child->GetName();
    if (node->GetChildByName(name) == nullptr) __builtin_trap();
    visited += Walk(child, depth + 1);
  }
  if (node->GetChildAt(count) != nullptr) __builtin_trap();
  return visited;
}

void ParseAndWalk(HRESULT hr, MXMLNode* parsed) {
  const std::unique_ptr<MXMLNode> root(parsed);
  if (FAILED(hr) != (root == nullptr)) __builtin_trap();
  if (root != nullptr) Walk(root.get(), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MXMLNode* root = nullptr;
  HRESULT hr = MXMLNode::ParseBytes(data, size, &root);
  ParseAndWalk(hr, root);

  root = nullptr;
  hr = MXMLNode::Parse(plat::Utf8ToWide(reinterpret_cast<const char*>(data), size), &root);
  ParseAndWalk(hr, root);
  return 0;
}
