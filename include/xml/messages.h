// The reader's error messages and the notes that may follow them, byte for
// byte, in one table each: every output (the report, a terminal, the
// formats of xmlsweep-check and xmlsweep-report) takes its texts and rule
// names from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace xml {

// The rules a document is read by: the reader's own (the default), or XML
// 1.0's well-formedness. Each message belongs to exactly one of them, so
// the message of a failure tells which rules found it.
enum class Rules : std::uint8_t {
  kOwn,
  kXml,
};

enum class Message : std::uint8_t {
  // The reader's own rules.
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

// One message: its text, where "{}" stands for each argument in turn (a
// name, a character, a position "L:C"); the rule it breaks, by a short
// name that stays as it is (code scanning tracks alerts by it); and what
// `xmlsweep-check --explain RULE` and SARIF's rule help say of it.
struct MessageInfo {
  Message message;
  Rules rules;
  const char* text;
  const char* rule;
  const char* meaning;  // what is wrong, in a sentence or two
  const char* example;  // a small document that shows it ("" when none fits)
  const char* fix;      // what to write instead
};

inline constexpr MessageInfo kMessages[] = {
    {Message::kDocumentIsEmpty, Rules::kOwn, "Document is empty", "document-empty",
     "The file holds nothing but whitespace.", "",
     "Write the document's root element, or take the file out of the tree."},
    {Message::kLessThanExpected, Rules::kOwn, "'<' expected", "less-than-expected",
     "Text stands where the document element should begin (after any comments, processing instructions and "
     "declarations), or after a start tag whose name begins with a digit or a non-ASCII letter, which is "
     "skipped as markup.",
     "Hello <a/>",
     "Begin the document with its root element, after at most an XML declaration, comments, processing "
     "instructions and a DOCTYPE without an internal subset; begin element names with an ASCII letter or '_'."},
    {Message::kElementName, Rules::kOwn, "Error reading element name", "element-name",
     "A tag's name does not begin with an ASCII letter or '_', as when a document begins with an end tag.", "</a>",
     "Begin every element name with an ASCII letter or '_', and take out an end tag that closes nothing."},
    {Message::kAttributes, Rules::kOwn, "Error reading attributes", "attributes", "The text ends inside a start tag.",
     "<a b=\"1\"", "Close the start tag with '>', or with '/>' for an empty element."},
    {Message::kEmptyTag, Rules::kOwn, "Error parsing empty tag", "empty-tag",
     "A '/' in a start tag is not followed directly by '>'.", "<a / >", "Write '/>' with nothing between '/' and '>'."},
    {Message::kEndTag, Rules::kOwn, "Error reading end tag", "end-tag",
     "An end tag does not repeat its start tag's name exactly (case included, no space before '>'), or an end "
     "tag stands where none is open.",
     "<list><item>one</Item></list>",
     "Write each end tag as its start tag's name, case and all, with no space before '>', and close elements "
     "in the order they were opened, the innermost first."},
    {Message::kGarbageAfterRoot, Rules::kOwn, "garbage after root element", "garbage-after-root",
     "Something other than whitespace, comments, processing instructions and declarations follows the document "
     "element.",
     "<a></a>\n<b></b>",
     "Keep one root element: put what follows it inside it (or put one new element around them all)."},
    {Message::kAttributeName, Rules::kOwn, "Error reading attributes name", "attribute-name",
     "An attribute's name does not begin with an ASCII letter or '_'.", "<a 1b=\"x\"/>",
     "Begin every attribute name with an ASCII letter or '_'."},
    {Message::kExpectingEquals, Rules::kOwn, "Error reading attributes, expecting '='", "attribute-equals",
     "An attribute's name is not followed by '=': every attribute needs a value.", "<input disabled/>",
     "Give every attribute a value: disabled=\"disabled\"."},
    {Message::kExpectingQuotation, Rules::kOwn, "Error reading attributes value, expecting quotation",
     "attribute-quotation",
     "An attribute's value does not begin with a single or double quote, or its closing quote is missing.",
     "<server port=8080/>", "Enclose the value in single or double quotes, and end it with the quote it began with."},
    {Message::kUnclosedMarkup, Rules::kOwn, "Could not find > while skipping data", "unclosed-markup",
     "A comment, declaration or processing instruction is not closed.", "<a><!-- a note </a>",
     "End a comment with '-->', and a declaration or processing instruction with '>'."},
    {Message::kElementValue, Rules::kOwn, "Error reading element value", "element-value",
     "The text ends inside an element: an end tag is missing.", "<a><b>text</b>",
     "Add the end tags of the elements still open."},
    {Message::kCdataNotClosed, Rules::kOwn, "Error reading element value, CDATA close-tag is not found",
     "cdata-not-closed",
     "A CDATA section has no ']]>', or an element with the attribute cdata=\"true\" or cdata=\"1\" has no end "
     "tag written exactly as its start tag's name.",
     "<a><![CDATA[x < y</a>",
     "End the CDATA section with ']]>'; end an element with cdata=\"true\" with its end tag written exactly as "
     "its start tag's name."},
    {Message::kTextAndChild, Rules::kOwn, "Error reading element value, both cdata and child element exist",
     "text-and-child", "An element holds both text (or a CDATA section that is not empty) and child elements.",
     "<p>Some <b>bold</b> text</p>",
     "Put the text into an element of its own, or check the file by XML 1.0's rules (--rules xml), which take "
     "text beside child elements."},
};

constexpr bool MessagesInOrder() {
  for (std::size_t i = 0; i < std::size(kMessages); ++i) {
    if (kMessages[i].message != static_cast<Message>(i)) return false;
  }
  return std::size(kMessages) == static_cast<std::size_t>(Message::kCount);
}
static_assert(MessagesInOrder(), "one entry per message, in the order of Message");

inline const MessageInfo& InfoOf(Message m) { return kMessages[static_cast<std::size_t>(m)]; }

// The text of a message that takes no argument (every message of the own
// rules), as the report writes it.
inline const char* MessageText(Message m) { return InfoOf(m).text; }

// The notes that may follow a failure: where else to look, and why. Worked
// out only once a file has failed, so a file that passes costs nothing.
enum class Note : std::uint8_t {
  kOpenedHere,        // the element an end tag does not close: where it was opened
  kTextBesideChild,   // own rules: the text that a child element meets
  kChildBesideText,   // own rules: the child element that text meets
  kDeclarationEnds,   // own rules: a DOCTYPE with an internal subset
  kUtf16Undeclared,   // own rules: a UTF-16 file read as 8-bit text
  kFirstGivenHere,    // a duplicate attribute: where it was first given
  kCount
};

struct NoteInfo {
  Note note;
  const char* text;  // "{}" for each argument, as in messages
};

inline constexpr NoteInfo kNotes[] = {
    {Note::kOpenedHere, "<{}> is opened here and not closed"},
    {Note::kTextBesideChild,
     "text here: this reader takes text or child elements in one element, not both (XML 1.0 takes both: "
     "--rules xml)"},
    {Note::kChildBesideText,
     "child element here: this reader takes text or child elements in one element, not both (XML 1.0 takes both: "
     "--rules xml)"},
    {Note::kDeclarationEnds,
     "a declaration ends at its first '>' under these rules, so a DOCTYPE with an internal subset needs --rules "
     "xml"},
    {Note::kUtf16Undeclared,
     "the file begins with a UTF-16 byte-order mark but is read as 8-bit text: these rules read UTF-16 only with "
     "encoding=\"UTF-16\" in double quotes near its start (--rules xml goes by the byte-order mark)"},
    {Note::kFirstGivenHere, "'{}' is first given here"},
};

constexpr bool NotesInOrder() {
  for (std::size_t i = 0; i < std::size(kNotes); ++i) {
    if (kNotes[i].note != static_cast<Note>(i)) return false;
  }
  return std::size(kNotes) == static_cast<std::size_t>(Note::kCount);
}
static_assert(NotesInOrder(), "one entry per note, in the order of Note");

inline const char* NoteText(Note n) { return kNotes[static_cast<std::size_t>(n)].text; }

// `format` with each "{}" replaced by the next of `args` (a missing one by
// nothing).
inline std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}') {
      if (arg != args.end()) out.append(*arg++);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// Whether `text` is `format` with a non-empty argument, without spaces, for
// each "{}"; the arguments are appended to `args`.
inline bool MatchText(std::string_view format, std::string_view text, std::vector<std::string_view>& args) {
  const std::size_t hole = format.find("{}");
  if (hole == std::string_view::npos) return format == text;
  if (text.substr(0, hole) != format.substr(0, hole)) return false;
  const std::string_view rest = format.substr(hole + 2);
  const std::size_t kept = args.size();
  // The shortest argument that lets the rest match: names hold no spaces.
  for (std::size_t n = hole + 1; n <= text.size() && text[n - 1] != ' '; ++n) {
    args.push_back(text.substr(hole, n - hole));
    if (MatchText(rest, text.substr(n), args)) return true;
    args.resize(kept);
  }
  return false;
}

// The message whose text `text` is, with its arguments; false when it is
// none of them.
inline bool MessageOfText(std::string_view text, Message& message, std::vector<std::string_view>& args) {
  for (const MessageInfo& info : kMessages) {
    args.clear();
    if (MatchText(info.text, text, args)) {
      message = info.message;
      return true;
    }
  }
  args.clear();
  return false;
}

// The error text of a file that cannot be opened begins with this, followed
// by the file's name; it has no line and column.
inline constexpr char kCannotOpenFile[] = "can not open file ";

}  // namespace xml
