#include "xml/node.h"

#include <algorithm>

#include "xml/text.h"

namespace xml {

// The attributes are ordered by name: the first not less than `name` is the
// one, if `name` is not less than it either.
const Text* FindAttribute(const XmlNode& node, StringView name) {
  const Attribute* const it = std::lower_bound(
      node.attributes.begin(), node.attributes.end(), name, [](const Attribute& a, StringView key) {
        return CompareIgnoringCase(a.name.data(), a.name.size(), key.data(), key.size()) < 0;
      });
  if (it == node.attributes.end()) return nullptr;
  if (CompareIgnoringCase(name.data(), name.size(), it->name.data(), it->name.size()) < 0) return nullptr;
  return &it->value;
}

}  // namespace xml
