// The parameters handed to a page when it is entered: keys and values are
// page-specific; an empty map is valid.
#pragma once

#include <map>
#include <string>

using PageParameters = std::map<std::wstring, std::wstring>;
