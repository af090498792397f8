// The reader's fixed error messages, byte for byte, in one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace xml {

enum class Message : std::uint8_t {
  kDocumentIsEmpty,
  kLessThanExpected,
  kElementName,
  kAttributes,
  kEmptyTag,
  kEndTag,
  kGarbageAfterRoot,
  kAttributeName,
  kExpectingEquals,
  kExpectingQuotation,
  kUnclosedMarkup,
  kElementValue,
  kCdataNotClosed,
  kTextAndChild,
  kCount
};

inline constexpr const char* kMessageTexts[] = {
    "Document is empty",
    "'<' expected",
    "Error reading element name",
    "Error reading attributes",
    "Error parsing empty tag",
    "Error reading end tag",
    "garbage after root element",
    "Error reading attributes name",
    "Error reading attributes, expecting '='",
    "Error reading attributes value, expecting quotation",
    "Could not find > while skipping data",
    "Error reading element value",
    "Error reading element value, CDATA close-tag is not found",
    "Error reading element value, both cdata and child element exist",
};
static_assert(std::size(kMessageTexts) == static_cast<std::size_t>(Message::kCount), "one text per message");

inline const char* MessageText(Message m) { return kMessageTexts[static_cast<std::size_t>(m)]; }

// The error text of a file that cannot be opened begins with this, followed
// by the file's name; it has no line and column.
inline constexpr char kCannotOpenFile[] = "can not open file ";

}  // namespace xml
