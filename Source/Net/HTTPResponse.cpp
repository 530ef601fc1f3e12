/*
 * Owns the body block and frees it on replacement or destruction, while headers sit in a map
 * searched by exact name.
 */
#include "Source/Net/HTTPResponse.h"

#include <cstring>

#include "Platform/Core/TextCodec.h"
#include "Source/Runtime/MxpMemory.h"

HTTPResponse::~HTTPResponse() { mxp_free(m_body); }

void HTTPResponse::SetBody(char* body, uint32_t size) {
  // Freeing first would leave m_body dangling if handed the block it already holds; the stored
  // size then stays as it was.
  if (body == m_body) return;
  mxp_free(m_body);
  m_body = body;
  m_bodySize = body != nullptr ? size : 0;
}

void HTTPResponse::GetBodyText(std::wstring& text) const {
  text.clear();
  if (m_body == nullptr) return;
  text = plat::Utf8ToWide(m_body, std::strlen(m_body));
}

void HTTPResponse::AddHeader(const std::wstring& name, const std::wstring& value) { m_headers.emplace(name, value); }

void HTTPResponse::GetHeader(std::wstring& value, const std::wstring& name) const {
  const auto it = m_headers.find(name);
  if (it != m_headers.end()) {
    value = it->second;
  } else {
    value.clear();
  }
}
