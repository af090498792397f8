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

// Its values index kMessages and are used by position (InfoOf casts them to a size), so a new
// message goes into the same place in the enum and in the table; MessagesInOrder stops the build
// otherwise. The own rules' messages come first, then XML 1.0's, so the order also groups them by
// Rules.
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
  // XML 1.0's well-formedness.
  kXmlNoRoot,
  // One argument, which the text puts right after "U+": the caller supplies the digits of the code
  // point, not a prefix.
  kXmlIllegalChar,
  // One argument: the name of the encoding the bytes were read in.
  kXmlMalformedBytes,
  kXmlUnsupportedEncoding,
  // Two arguments in this order: the declared encoding, then the word naming the family the bytes
  // show, which the text puts before "bytes".
  kXmlEncodingMismatch,
  kXmlDeclaration,
  kXmlDeclarationValue,
  kXmlReservedTarget,
  kXmlPiTarget,
  kXmlUnclosedPi,
  kXmlUnclosedComment,
  kXmlDoubleHyphen,
  kXmlUnclosedCdata,
  kXmlCdataEndInText,
  kXmlTextBeforeRoot,
  kXmlTextAfterRoot,
  kXmlMarkupHere,
  kXmlLessThanInText,
  kXmlAmpersand,
  kXmlCharRefIllegal,
  kXmlUndeclaredEntity,
  kXmlEntityRecursion,
  kXmlUnparsedEntity,
  kXmlExternalInAttribute,
  kXmlEntityNotBalanced,
  kXmlEntityExpansion,
  kXmlLessThanInAttribute,
  // Two arguments: the attribute's name, then the position "L:C" of its first occurrence;
  // Note::kFirstGivenHere marks that same first occurrence by its place.
  kXmlDuplicateAttribute,
  kXmlAttributeSpace,
  kXmlAttributeEquals,
  kXmlAttributeQuote,
  kXmlStartTag,
  // Three arguments in this order: the end tag's name, the name of the innermost open element, and
  // the position "L:C" where that element was opened.
  kXmlEndTagMismatch,
  kXmlEndTagSyntax,
  kXmlEndTagNotOpen,
  // Two arguments: the element's name, then the position "L:C" of its start tag.
  kXmlUnclosedElement,
  kXmlName,
  kXmlDoctype,
  // Two arguments: the keyword after "<!" (ELEMENT, ATTLIST, ENTITY, NOTATION), then what was
  // expected at the failure.
  kXmlDeclarationSyntax,
  kXmlPeInDeclaration,
  kXmlUndeclaredPe,
  kXmlUnclosedDoctype,
  kXmlPublicId,
  // Not a message: the number of messages, against which MessagesInOrder checks the table's
  // length, and the value ErrorDetail::message holds when a failure has no position.
  kCount
};

// One message: its text, where "{}" stands for each argument in turn (a
// name, a character, a position "L:C"); the rule it breaks, by a short
// name that stays as it is (code scanning tracks alerts by it); and what
// `xmlsweep-check --explain RULE` and SARIF's rule help say of it.
struct MessageInfo {
  // Equals the entry's own index in kMessages; MessagesInOrder checks this, so InfoOf can index
  // without searching.
  Message message;
  Rules rules;
  // MessageOfText turns stored error text back into a Message by matching it against these texts
  // in table order, so the earlier of two texts that could match the same string wins.
  const char* text;
  // No two entries share one; RuleNamesUnique checks this at compile time.
  const char* rule;
  const char* meaning;  // what is wrong, in a sentence or two
  const char* example;  // a small document that shows it ("" when none fits)
  const char* fix;      // what to write instead
};

// constexpr so that the static_asserts below can walk it while compiling; as an inline variable it
// is one object in every translation unit that includes this header.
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
    {Message::kXmlNoRoot, Rules::kXml, "no root element", "no-root-element",
     "The document holds no element: only white space, comments, processing instructions or a DOCTYPE.",
     "<!-- nothing else -->", "Write the document element."},
    {Message::kXmlIllegalChar, Rules::kXml, "character U+{} is not allowed here", "illegal-character",
     "XML 1.0 allows tab, line feed, carriage return and the characters from U+0020 on, except lone surrogates and "
     "U+FFFE and U+FFFF; C0 controls and NUL are errors anywhere in the file.",
     "", "Remove the character, or write it as text an application decodes itself."},
    {Message::kXmlMalformedBytes, Rules::kXml, "bytes not valid in encoding '{}'", "malformed-bytes",
     "A byte sequence is not a character of the file's encoding: an ill-formed UTF-8 sequence (a stray continuation "
     "byte, an overlong form, a surrogate), a lone UTF-16 surrogate, a UTF-32 value that is a surrogate or past "
     "U+10FFFF, a byte above 0x7F in US-ASCII, or bytes the platform cannot convert.",
     "",
     "Save the file in the encoding it declares, or declare the one it is in (<?xml version=\"1.0\" "
     "encoding=\"ISO-8859-1\"?>)."},
    {Message::kXmlUnsupportedEncoding, Rules::kXml, "encoding '{}' is not supported", "unsupported-encoding",
     "The XML declaration names an encoding that is neither built in (UTF-8, UTF-16, UTF-32, ISO-8859-1, US-ASCII) "
     "nor known to the system's converter, or the first bytes show UTF-32 in an unusual byte order (2143, 3412).",
     "<?xml version=\"1.0\" encoding=\"X-UNKNOWN\"?><a/>", "Convert the file to UTF-8 and declare that."},
    {Message::kXmlEncodingMismatch, Rules::kXml, "encoding '{}' contradicts the file's {} bytes", "encoding-mismatch",
     "The declared encoding is of another family than the bytes: UTF-16 bytes that declare UTF-8, 8-bit bytes that "
     "declare UTF-16, UTF-16 or UTF-32 without a byte-order mark and without a declaration naming it, or EBCDIC bytes "
     "that declare no EBCDIC code page.",
     "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/> (saved as UTF-8)", "Declare the encoding the file is saved in."},
    {Message::kXmlDeclaration, Rules::kXml, "XML declaration: {} expected", "xml-declaration",
     "The XML declaration at the start of the file breaks its syntax: version first, then encoding and standalone, "
     "each name=\"value\" with white space before it, then '?>'.",
     "<?xml encoding=\"UTF-8\"?><a/>", "Write <?xml version=\"1.0\" encoding=\"UTF-8\"?>."},
    {Message::kXmlDeclarationValue, Rules::kXml, "{} value not allowed in the XML declaration", "xml-declaration-value",
     "A value of the XML declaration is not allowed: version must be 1. and digits, encoding a name of letters, "
     "digits, '.', '_' and '-' beginning with a letter, standalone 'yes' or 'no'.",
     "<?xml version=\"2.0\"?><a/>", "Write version=\"1.0\", standalone=\"yes\" or \"no\"."},
    {Message::kXmlReservedTarget, Rules::kXml, "processing instruction target '{}' is reserved", "reserved-pi-target",
     "A processing instruction is named xml in some case: only the XML declaration, at the very start of the file, may "
     "be.",
     "<a/>\n<?xml version=\"1.0\"?>",
     "Move the XML declaration to the first byte of the file, or rename the instruction."},
    {Message::kXmlPiTarget, Rules::kXml, "processing instruction without a target name", "pi-target",
     "'<?' is not followed by a name, or the name by white space or '?>'.", "<a><? x?></a>", "Write <?target data?>."},
    {Message::kXmlUnclosedPi, Rules::kXml, "processing instruction not closed by '?>'", "unclosed-pi",
     "The file ends inside a processing instruction.", "<a/><?pi data", "Close it with '?>'."},
    {Message::kXmlUnclosedComment, Rules::kXml, "comment not closed by '-->'", "unclosed-comment",
     "The file ends inside a comment.", "<a/><!-- note", "Close it with '-->'."},
    {Message::kXmlDoubleHyphen, Rules::kXml, "'--' inside a comment", "comment-double-hyphen",
     "A comment may hold no '--', and may not end with '--->'.", "<!-- a -- b --><a/>",
     "Write the hyphens apart: '- -'."},
    {Message::kXmlUnclosedCdata, Rules::kXml, "CDATA section not closed by ']]>'", "unclosed-cdata",
     "The file (or the entity) ends inside a CDATA section.", "<a><![CDATA[x</a>", "Close it with ']]>'."},
    {Message::kXmlCdataEndInText, Rules::kXml, "']]>' in text", "cdata-end-in-text",
     "The characters ']]>' may stand in text only as the end of a CDATA section.", "<a>x ]]> y</a>", "Write ]]&gt;."},
    {Message::kXmlTextBeforeRoot, Rules::kXml, "text before the root element", "text-before-root",
     "Only white space, comments, processing instructions, the XML declaration and a DOCTYPE may come before the "
     "document element.",
     "x<a/>", "Remove the text, or move it into the document element."},
    {Message::kXmlTextAfterRoot, Rules::kXml, "text after the root element", "text-after-root",
     "Only white space, comments and processing instructions may follow the document element; a second element or text "
     "is an error.",
     "<a/><b/>", "Wrap both in one document element, or remove what follows."},
    {Message::kXmlMarkupHere, Rules::kXml, "'{}' is not allowed here", "markup-not-allowed",
     "Markup that XML allows elsewhere stands where it does not: a DOCTYPE after the first element or twice, a CDATA "
     "section outside the document element, a conditional section in the internal subset, an unknown '<!' declaration.",
     "<!DOCTYPE a><!DOCTYPE a><a/>", "Move it where it belongs, or remove it."},
    {Message::kXmlLessThanInText, Rules::kXml, "'<' starts no tag (write &lt;)", "lt-starts-no-tag",
     "A '<' in text must begin a tag, a comment, a CDATA section or a processing instruction.", "<a>1 < 2</a>",
     "Write &lt; for a '<' in text."},
    {Message::kXmlAmpersand, Rules::kXml, "'&' starts no reference (write &amp;)", "ampersand-starts-no-reference",
     "A '&' must begin an entity reference (&name;) or a character reference (&#10; or &#xA;), closed by ';'.",
     "<string>Download & share</string>", "Write &amp; for a '&' in text and attribute values."},
    {Message::kXmlCharRefIllegal, Rules::kXml, "character reference to U+{}, which is not allowed",
     "char-ref-not-allowed",
     "A character reference must name a character that XML allows: not NUL or another C0 control but tab, line feed "
     "and carriage return, not a surrogate, U+FFFE or U+FFFF, nothing above U+10FFFF.",
     "<a>&#1;</a>", "Remove the reference."},
    {Message::kXmlUndeclaredEntity, Rules::kXml, "undeclared entity '{}'", "undeclared-entity",
     "An entity is referenced that neither XML predefines (lt, gt, amp, apos, quot) nor the internal subset declares, "
     "in a document where that is an error: one without an external subset and parameter-entity references, or one "
     "declared standalone.",
     "<a>&nbsp;</a>", "Write a character reference (&#160;) or declare the entity in the DOCTYPE."},
    {Message::kXmlEntityRecursion, Rules::kXml, "entity '{}' refers to itself", "entity-recursion",
     "An entity's replacement text references the entity itself, directly or through others.",
     "<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>", "Break the cycle."},
    {Message::kXmlUnparsedEntity, Rules::kXml, "unparsed entity '{}' referenced", "unparsed-entity-reference",
     "An entity declared with NDATA is referenced with &name;: such an entity may only be named in an ENTITY "
     "attribute.",
     "<!DOCTYPE a [<!NOTATION n SYSTEM \"n\"><!ENTITY e SYSTEM \"x.gif\" NDATA n>]><a>&e;</a>",
     "Name it in an attribute of type ENTITY instead."},
    {Message::kXmlExternalInAttribute, Rules::kXml, "external entity '{}' referenced in an attribute value",
     "external-entity-in-attribute", "Attribute values may reference internal entities only.",
     "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.txt\">]><a b=\"&e;\"/>", "Use an internal entity or write the text."},
    {Message::kXmlEntityNotBalanced, Rules::kXml, "entity '{}' does not hold whole elements", "entity-not-balanced",
     "The replacement text of an entity referenced in content must hold whole elements, comments, processing "
     "instructions and CDATA sections: what it opens it closes, and it closes nothing opened outside it.",
     "<!DOCTYPE a [<!ENTITY e \"<b>\">]><a>&e;</b></a>", "Put the whole element into the entity."},
    {Message::kXmlEntityExpansion, Rules::kXml, "entity references expand past {} characters", "entity-expansion-limit",
     "The entities referenced expand to far more text than the document holds (nested or repeated expansion, the "
     "'billion laughs' attack); reading stops at a fixed bound relative to the document's size.",
     "",
     "Write the text out, or use fewer levels of entities."},
    {Message::kXmlLessThanInAttribute, Rules::kXml, "'<' in an attribute value", "lt-in-attribute",
     "An attribute value may not hold '<', written or through an entity.", "<a b=\"x<y\"/>", "Write &lt;."},
    {Message::kXmlDuplicateAttribute, Rules::kXml, "attribute '{}' given twice (first at {})", "duplicate-attribute",
     "A start tag names the same attribute twice (names are case-sensitive).", "<a id=\"1\" id=\"2\"/>",
     "Remove one of them."},
    {Message::kXmlAttributeSpace, Rules::kXml, "white space needed before attribute '{}'", "attribute-needs-space",
     "Attributes must be separated from the element name and from each other by white space.", "<a b=\"1\"c=\"2\"/>",
     "Write a space between them."},
    {Message::kXmlAttributeEquals, Rules::kXml, "'=' expected after attribute '{}'", "attribute-without-value",
     "Every attribute has a value: name=\"value\".", "<input disabled/>", "Write disabled=\"disabled\"."},
    {Message::kXmlAttributeQuote, Rules::kXml, "value of attribute '{}' not in quotes", "unquoted-attribute-value",
     "An attribute value must be in single or double quotes, and its closing quote must come before the file ends.",
     "<a b=1/>", "Quote the value: b=\"1\"."},
    {Message::kXmlStartTag, Rules::kXml, "start tag <{}> not closed by '>' or '/>'", "start-tag-syntax",
     "Something other than an attribute, white space, '>' or '/>' follows in a start tag, or the file ends in it.",
     "<a b=\"1\" / >", "Write '/>' or '>' at the end of the tag."},
    {Message::kXmlEndTagMismatch, Rules::kXml, "end tag </{}> does not match <{}> opened at {}", "end-tag-mismatch",
     "An end tag names another element than the innermost one open: end tags must close elements in reverse order, and "
     "names are case-sensitive.",
     "<p><b>bold</p>", "Close the inner element first (</b></p>), or fix the name."},
    {Message::kXmlEndTagSyntax, Rules::kXml, "end tag </{}> not closed by '>'", "end-tag-syntax",
     "An end tag holds something after its name but white space: end tags take no attributes.", "<a></a x>",
     "Write </a>."},
    {Message::kXmlEndTagNotOpen, Rules::kXml, "end tag </{}> with no element open", "end-tag-not-open",
     "An end tag stands before the document element.", "</a>", "Remove it."},
    {Message::kXmlUnclosedElement, Rules::kXml, "<{}> opened at {} is not closed", "unclosed-element",
     "The file ends while an element is still open.", "<a><b></b>", "Write the missing end tag."},
    {Message::kXmlName, Rules::kXml, "a name expected after '{}'", "name-expected",
     "A name (of an element, attribute, entity, notation or processing instruction) must follow here; names begin with "
     "a letter, '_' or ':'.",
     "<a></ a>", "Write a name that begins with a letter, '_' or ':'."},
    {Message::kXmlDoctype, Rules::kXml, "DOCTYPE: {} expected", "doctype-syntax",
     "The DOCTYPE declaration breaks its syntax: <!DOCTYPE name (SYSTEM \"uri\" | PUBLIC \"id\" \"uri\")? ([ internal "
     "subset ])? >.",
     "<!DOCTYPE a SYSTEM>", "Complete the declaration."},
    {Message::kXmlDeclarationSyntax, Rules::kXml, "<!{} declaration: {} expected", "declaration-syntax",
     "A declaration of the internal subset (ELEMENT, ATTLIST, ENTITY, NOTATION) breaks its syntax.",
     "<!DOCTYPE a [<!ELEMENT a>]><a/>", "Complete the declaration as XML 1.0 writes it (<!ELEMENT a (#PCDATA)>)."},
    {Message::kXmlPeInDeclaration, Rules::kXml,
     "parameter-entity reference inside a declaration of the internal subset", "pe-in-declaration",
     "In the internal subset a parameter-entity reference (%name;) may stand between declarations, not inside one.",
     "<!DOCTYPE a [<!ENTITY % t \"CDATA\"><!ATTLIST a b %t; #IMPLIED>]><a/>",
     "Write the text out, or move the declarations to an external subset."},
    {Message::kXmlUndeclaredPe, Rules::kXml, "undeclared parameter entity '%{}'", "undeclared-parameter-entity",
     "A parameter entity is referenced before any declaration of it in a standalone document.",
     "<?xml version=\"1.0\" standalone=\"yes\"?><!DOCTYPE a [%p;]><a/>", "Declare it first."},
    {Message::kXmlUnclosedDoctype, Rules::kXml, "DOCTYPE not closed", "unclosed-doctype",
     "The file ends inside the DOCTYPE declaration or its internal subset.", "<!DOCTYPE a [",
     "Close the internal subset with ']>'."},
    {Message::kXmlPublicId, Rules::kXml, "character U+{} is not allowed in a public identifier", "public-id-character",
     "Public identifiers may hold letters, digits, white space and -'()+,./:=?;!*#@$_% only.",
     "<!DOCTYPE a PUBLIC \"{id}\" \"a.dtd\"><a/>", "Remove the character."},
};

// True only when each entry's message equals its index and the table holds exactly kCount entries.
// Example: with entries 1 and 2 swapped, the loop meets kElementName (2) at i = 1 and returns
// false, and the build stops.
constexpr bool MessagesInOrder() {
  for (std::size_t i = 0; i < std::size(kMessages); ++i) {
    if (kMessages[i].message != static_cast<Message>(i)) return false;
  }
  // The length check is needed beside the loop: a table whose entries are in order but that ends
  // early, or has extra entries, passes the loop.
  return std::size(kMessages) == static_cast<std::size_t>(Message::kCount);
}
// Checked at compile time, so a missing, extra or misplaced entry cannot reach a running program,
// where InfoOf would read the wrong entry.
static_assert(MessagesInOrder(), "one entry per message, in the order of Message");

// Compares every pair once (each entry with those before it); the cost is paid while compiling,
// not at run time.
constexpr bool RuleNamesUnique() {
  for (std::size_t i = 0; i < std::size(kMessages); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // Compares the characters through string_view, not the pointers: equal literals need not
      // share an address, and distinct names need not have distinct addresses compared
      // meaningfully.
      if (std::string_view(kMessages[i].rule) == kMessages[j].rule) return false;
    }
  }
  return true;
}
static_assert(RuleNamesUnique(), "each message has a rule name of its own");

// The entry of `m`, found by its index alone: `m` must be below kCount, since kCount has no entry
// of its own.
inline const MessageInfo& InfoOf(Message m) { return kMessages[static_cast<std::size_t>(m)]; }

// The text of a message that takes no argument (every message of the own
// rules), as the report writes it.
inline const char* MessageText(Message m) { return InfoOf(m).text; }

// The notes that may follow a failure: where else to look, and why. Worked
// out only once a file has failed, so a file that passes costs nothing.
enum class Note : std::uint8_t {
  // One argument: the name of the element that was opened.
  kOpenedHere,       // the element an end tag does not close: where it was opened
  // Paired with kChildBesideText: the two point at the two places in one element that break the
  // own rules' text-or-children rule.
  kTextBesideChild,  // own rules: the text that a child element meets
  kChildBesideText,  // own rules: the child element that text meets
  kDeclarationEnds,  // own rules: a DOCTYPE with an internal subset
  kUtf16Undeclared,  // own rules: a UTF-16 file read as 8-bit text
  // One argument: the attribute's name, as in the message's first argument.
  kFirstGivenHere,   // a duplicate attribute: where it was first given
  // Not a note: the number of notes, and the value an ErrorNote holds until it is filled in.
  kCount
};

// Unlike MessageInfo it holds no rule set, rule name or help: a note only adds a place and its
// text to a failure.
struct NoteInfo {
  Note note;
  const char* text;  // "{}" for each argument, as in messages
};

// Indexed by Note the way kMessages is indexed by Message; NotesInOrder keeps that true.
inline constexpr NoteInfo kNotes[] = {
    {Note::kOpenedHere, "<{}> is opened here and not closed"},
    {Note::kTextBesideChild,
     "text here: this reader takes text or child elements in one element, not both (XML 1.0 takes both: "
     "--rules xml, or XMLSWEEP_RULES=xml for xmlsweep)"},
    {Note::kChildBesideText,
     "child element here: this reader takes text or child elements in one element, not both (XML 1.0 takes "
     "both: --rules xml, or XMLSWEEP_RULES=xml for xmlsweep)"},
    {Note::kDeclarationEnds,
     "a declaration ends at its first '>' under these rules, so a DOCTYPE with an internal subset needs XML "
     "1.0's rules (--rules xml, or XMLSWEEP_RULES=xml for xmlsweep)"},
    {Note::kUtf16Undeclared,
     "the file begins with a UTF-16 byte-order mark but is read as 8-bit text: these rules read UTF-16 only with "
     "encoding=\"UTF-16\" in double quotes near its start (XML 1.0's rules go by the byte-order mark)"},
    {Note::kFirstGivenHere, "'{}' is first given here"},
};

// The same two checks as MessagesInOrder: each entry's note equals its index, and the count equals
// kCount.
constexpr bool NotesInOrder() {
  for (std::size_t i = 0; i < std::size(kNotes); ++i) {
    if (kNotes[i].note != static_cast<Note>(i)) return false;
  }
  return std::size(kNotes) == static_cast<std::size_t>(Note::kCount);
}
static_assert(NotesInOrder(), "one entry per note, in the order of Note");

// Like InfoOf: `n` must be below Note::kCount.
inline const char* NoteText(Note n) { return kNotes[static_cast<std::size_t>(n)].text; }

// `format` with each "{}" replaced by the next of `args` (a missing one by
// nothing).
inline std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  // Moves forward by one for each hole filled; arguments left over after the last hole are never
  // read.
  auto arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A hole is exactly '{' followed directly by '}'; a lone '{' or '}' is copied as it stands,
    // and there is no way to write "{}" itself into the output.
    if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}') {
      if (arg != args.end()) out.append(*arg++);
      // Skips the '}' too, so the loop goes on after the hole. Example: "end tag </{}> does not
      // match <{}> opened at {}" with {"b", "a", "3:5"} gives "end tag </b> does not match <a>
      // opened at 3:5".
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
  // Only the first hole is handled here; the text after it, with any further holes, goes to the
  // recursive call.
  const std::size_t hole = format.find("{}");
  // With no hole left, the rest of the format must equal the rest of the text exactly, which ends
  // the recursion.
  if (hole == std::string_view::npos) return format == text;
  // The text before the hole must match byte for byte; a text shorter than that prefix fails here,
  // because substr cuts it shorter.
  if (text.substr(0, hole) != format.substr(0, hole)) return false;
  // What follows the hole, matched against what follows each candidate argument.
  const std::string_view rest = format.substr(hole + 2);
  // The size of args on entry: a failed try is undone back to this size, so the arguments found by
  // the caller's earlier holes stay.
  const std::size_t kept = args.size();
  // The shortest argument that lets the rest match: names hold no spaces.
  for (std::size_t n = hole + 1; n <= text.size() && text[n - 1] != ' '; ++n) {
    args.push_back(text.substr(hole, n - hole));
    // The recursion tries its own lengths for each later hole, so a shorter argument here that
    // makes a later part fail is followed by a longer one until all of the text is used or no
    // length works.
    if (MatchText(rest, text.substr(n), args)) return true;
    // Drops the argument of this try together with any that deeper calls pushed before they
    // failed.
    args.resize(kept);
  }
  // No argument length, up to the first space or the text's end, lets the rest match.
  return false;
}

// The message whose text `text` is, with its arguments; false when it is
// none of them.
inline bool MessageOfText(std::string_view text, Message& message, std::vector<std::string_view>& args) {
  // Tries each entry in table order and returns the first whose text matches; a text with no holes
  // matches only when it is identical.
  for (const MessageInfo& info : kMessages) {
    // Cleared for each entry, so arguments left by an entry that matched only part of the text do
    // not carry over. The views in args point into `text`'s characters and are valid only as long
    // as those are.
    args.clear();
    if (MatchText(info.text, text, args)) {
      message = info.message;
      return true;
    }
  }
  // Left empty on failure, whatever the last entry tried had pushed before it failed.
  args.clear();
  return false;
}

// The error text of a file that cannot be opened begins with this, followed
// by the file's name; it has no line and column.
inline constexpr char kCannotOpenFile[] = "can not open file ";

}  // namespace xml
