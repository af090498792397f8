// libFuzzer target: the reader under XML 1.0's rules against libxml2, on
// the verdict. libxml2 reads the bytes from memory with no network, no
// external entity, no DTD loading and no recovery; a document one accepts
// and the other refuses aborts, unless the disagreement is one of those
// listed below, each a place where libxml2 departs from the recommendation
// or bounds what it does otherwise. Built only for fuzzing: the programs
// never link libxml2.
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "xml/chars.h"
#include "xml/document.h"
#include "xml/excerpt.h"
#include "xml/load.h"

namespace {

// Whether the bytes before the error's position, white space left out, end
// with `word`: the line and column counted as ASCII (CR LF, CR and LF end a
// line), which is all the cases below need.
bool WordBeforeError(const std::uint8_t* data, std::size_t size, const xml::XmlDocument& doc, std::string_view word) {
  std::size_t i = 0;
  for (std::int64_t line = 1; line < doc.error.line && i < size; ++i) {
    if (data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n'))) ++line;
  }
  i += static_cast<std::size_t>(doc.error.column - 1);
  if (i > size) return false;
  while (i > 0 && (data[i - 1] == ' ' || data[i - 1] == '\t' || data[i - 1] == '\n' || data[i - 1] == '\r')) --i;
  return i >= word.size() && std::string_view(reinterpret_cast<const char*>(data) + i - word.size(), word.size()) == word;
}

// Where the encoding's name is in the XML declaration at the start of
// `head`: [begin, end), or false.
bool EncodingNameIn(std::string_view head, std::size_t& begin, std::size_t& end) {
  if (head.rfind("<?xml", 0) != 0) return false;
  const std::size_t close = head.find("?>");
  const std::size_t word = head.find("encoding");
  const std::size_t quote = word < close ? head.find_first_of("\"'", word) : std::string_view::npos;
  end = quote < close ? head.find(head[quote], quote + 1) : std::string_view::npos;
  if (end >= close) return false;
  begin = quote + 1;
  return true;
}

// Whether the XML declaration at the start of `data` names, in any case,
// one of `names` as its encoding.
bool DeclaresEncoding(const std::uint8_t* data, std::size_t size, std::initializer_list<std::string_view> names) {
  std::string head(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 200));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t begin = 0, end = 0;
  if (!EncodingNameIn(head, begin, end)) return false;
  return std::find(names.begin(), names.end(), std::string_view(head).substr(begin, end - begin)) != names.end();
}

// The disagreements that are libxml2's, by its error code (it refuses
// what XML 1.0 allows) or by the reader's error (the reader refuses what
// libxml2 lets pass).
bool KnownDisagreement(int libxmlError, bool libxmlAccepts, bool namespaceFault, bool otherVersion,
                       const xml::XmlDocument& doc,
                       const std::uint8_t* data, std::size_t size) {
  const xml::Message message = doc.error.message;
  // libxml2 takes a NUL after the document element for the end of the
  // input; XML 1.0 allows no NUL anywhere ("Char", production 2).
  if (libxmlAccepts && doc.error.text == "character U+0000 is not allowed here") return true;
  // A UTF-8 byte-order mark before a declaration of another encoding:
  // libxml2 lets the mark win; "it is a fatal error for an entity including
  // an encoding declaration to be presented to the XML processor in an
  // encoding other than that named in the declaration" (4.3.3).
  if (libxmlAccepts && message == xml::Message::kXmlEncodingMismatch) return true;
  // Bytes that an encoding libxml2 converts (all but UTF-8, which it reads
  // itself and refuses) cannot decode, half a UTF-16 unit at the end among
  // them: libxml2 stops its conversion there and takes what came before for
  // the whole document, with an error code, with none, or with the code of
  // a later warning; "it is a fatal error if an XML entity is determined
  // ... to be in a certain encoding but contains byte sequences that are
  // not legal in that encoding" (4.3.3).
  if (libxmlAccepts && message == xml::Message::kXmlMalformedBytes &&
      doc.error.text.find("'UTF-8'") == std::string::npos) {
    return true;
  }
  // "<!DOCTYPE a>[...]>": libxml2 reads an internal subset after the
  // declaration's own '>'; the declaration ends there (production 28), and
  // the '[' is text before the root element.
  if (libxmlAccepts && message == xml::Message::kXmlTextBeforeRoot && doc.error.caret > 0 &&
      doc.error.excerpt.compare(doc.error.caret - 1, 2, ">[") == 0 &&
      doc.error.excerpt.rfind("<!DOCTYPE", doc.error.caret) != std::string::npos) {
    return true;
  }
  // "]]>" in an entity's text, referenced in content after an attribute
  // value: libxml2 checks the text once, where it is first referenced, and
  // "]]>" is allowed in an attribute value. In content it is not (CharData,
  // production 14), and an entity's text is read "as though it were part
  // of the document at the location the reference was recognized" (4.4.2).
  if (libxmlAccepts && message == xml::Message::kXmlCdataEndInText && doc.error.caret < doc.error.excerpt.size() &&
      doc.error.excerpt[doc.error.caret] == '&') {
    return true;
  }
  // Text after the root element that is the last letter of a file in a
  // Vietnamese encoding: glibc's decoder holds it back for a combining mark
  // that may follow, and libxml2 never asks for it; document ::= prolog
  // element Misc* (production 1) allows no text there.
  if (libxmlAccepts && message == xml::Message::kXmlTextAfterRoot &&
      DeclaresEncoding(data, size, {"windows-1258", "cp1258", "tcvn", "tcvn-5712", "tcvn5712-1", "tcvn5712-1:1993"})) {
    return true;
  }
  // An encoding the reader does not know: it cannot read the document, and
  // says so; libxml2 reads on in an encoding of its choice.
  if (libxmlAccepts && message == xml::Message::kXmlUnsupportedEncoding) return true;
  // VersionNum ::= '1.' [0-9]+ (production 26): libxml2 warns of any other
  // version and reads on.
  if ((libxmlError == XML_WAR_UNKNOWN_VERSION || otherVersion) && message == xml::Message::kXmlDeclarationValue) {
    return true;
  }
  // "<!DOCTYPE" S Name (production 28): libxml2 reads the name without the
  // white space before it.
  if (libxmlAccepts && doc.error.text == "DOCTYPE: white-space expected" &&
      doc.error.excerpt.compare(doc.error.caret - 9, 9, "<!DOCTYPE") == 0) {
    return true;
  }
  // An undeclared entity where the internal subset references a parameter
  // entity libxml2 does not read: "Entity Declared" is a well-formedness
  // constraint only "in a document without any DTD, a document with only
  // an internal DTD subset which contains no parameter entity references,
  // or a document with standalone='yes'" (4.1); the reader applies it
  // exactly there, libxml2 here too.
  if ((libxmlError == XML_ERR_UNDECLARED_ENTITY || libxmlError == XML_WAR_UNDECLARED_ENTITY) && doc.errorText.empty()) {
    return true;
  }
  // NDataDecl ::= S 'NDATA' S Name (production 76): libxml2 takes an
  // NDATA without its notation's name.
  if (libxmlAccepts && doc.error.text == "<!ENTITY declaration: name expected" &&
      WordBeforeError(data, size, doc, "NDATA")) {
    return true;
  }
  // libxml2 reads names as the namespace recommendation's QNames, and a name
  // with colons that it cannot split so (<a:b:9/>, <!ATTLIST d a:1 ...>) can
  // end its parse; XML 1.0 allows every Name there (production 5), the colon
  // among its characters.
  if (!libxmlAccepts && namespaceFault && doc.errorText.empty()) return true;
  switch (libxmlError) {
    // Entity expansion: libxml2 bounds it by its own measure of amplification
    // (and of depth), the reader by expanded text relative to the document.
    case XML_ERR_ENTITY_LOOP:
    case XML_ERR_ENTITY_BOUNDARY:
    // A fragment identifier in a system identifier: "an error" (4.2.2), which
    // the recommendation defines as one a processor may recover from, not a
    // fatal one; libxml2 refuses the document.
    case XML_ERR_URI_FRAGMENT:
    // libxml2 limits names, text runs and nesting that XML 1.0 leaves unbounded.
    case XML_ERR_NAME_TOO_LONG:
    case XML_ERR_INTERNAL_ERROR:
      return true;
    default:
      break;
  }
  return message == xml::Message::kXmlEntityExpansion;
}

// The ASCII of `text`, unit for unit (a declaration's characters), any
// other unit none of them.
std::string AsciiOf(const std::u16string& text) {
  std::string ascii(text.size(), '\x01');
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < 0x80) ascii[i] = static_cast<char>(text[i]);
  }
  return ascii;
}

// `text` as UTF-16 with a mark, the encoding its declaration names made
// "UTF-16": the characters of a document that libxml2 reads wrongly in its
// own encoding, for libxml2's verdict on them.
std::string AsUtf16(std::u16string text) {
  std::size_t begin = 0, end = 0;
  if (EncodingNameIn(AsciiOf(text), begin, end)) text.replace(begin, end - begin, u"UTF-16");
  std::string out = "\xFF\xFE";
  for (const char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// UTF-32 by its first four bytes (XML 1.0's appendix F: a mark or "<",
// big- or little-endian) as UTF-16, up to the first value that is no
// character; empty for any other input. libxml2 reads UTF-32 wrongly: it
// takes FF FE 00 00 for UTF-16's mark and a NUL, finds no document after
// 00 00 FE FF, and stops its conversion at a line feed (00 00 00 0A).
std::string Utf32AsUtf16(const std::uint8_t* data, std::size_t size) {
  const xml::Utf32Order order = xml::Utf32ByItsStart(data, size);
  if (order == xml::Utf32Order::kNone) return {};
  const bool big = order == xml::Utf32Order::kBig;
  std::u16string text;
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const std::uint8_t* q = data + i;
    const std::uint32_t c = big ? std::uint32_t{q[0]} << 24 | q[1] << 16 | q[2] << 8 | q[3]
                                : std::uint32_t{q[3]} << 24 | q[2] << 16 | q[1] << 8 | q[0];
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) break;
    if (c == 0xFEFF && i == 0) continue;
    char16_t units[2];
    text.append(units, xml::WriteUtf16(units, c));
  }
  return AsUtf16(std::move(text));
}

// The bytes converted by the platform from the encoding `name` (a unit a
// byte: EBCDIC's code pages); empty where it does not know the name or
// cannot convert them all.
std::u16string Decoded(const std::uint8_t* data, std::size_t size, std::string_view name) {
  std::u16string units(size, u'\0');
  const platform::Converted c = platform::ConvertEncoding(name, data, size, units.data(), units.size());
  if (!c.known || c.full || c.bytesRead != size) return {};
  units.resize(c.units);
  return units;
}

// An EBCDIC document (its first bytes "<?xm") as UTF-8, converted from the
// code page its declaration names, that name made "UTF-8"; empty for any
// other input, or where the code page is not known. libxml2 reads the
// declaration of a document not in UTF-8 through a window of its own: a
// longer one (a long version, much white space) leaves it in another code
// page or fails the declaration, in EBCDIC as in UTF-16, where it reads the
// same characters as UTF-8 (XMLDecl, production 23, bounds neither S nor
// VersionNum, '1.' [0-9]+).
std::string EbcdicAsUtf8(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || data[0] != 0x4C || data[1] != 0x6F || data[2] != 0xA7 || data[3] != 0x94) return {};
  // The declaration's characters are the same in every EBCDIC code page.
  const std::u16string head = Decoded(data, std::min<std::size_t>(size, 1024), "IBM037");
  const std::string ascii = AsciiOf(head);
  std::size_t begin = 0, end = 0;
  if (!EncodingNameIn(ascii, begin, end)) return {};
  std::u16string text = Decoded(data, size, std::string_view(ascii).substr(begin, end - begin));
  if (text.compare(0, end, head, 0, end) != 0) return {};  // not an EBCDIC code page after all
  text.replace(begin, end - begin, u"UTF-8");
  std::string utf8;
  xml::AppendUtf8(utf8, text.data(), text.data() + text.size());
  return utf8;
}

// libxml2's verdict, its last error code, whether it found a fault of the
// namespace recommendation on the way, and whether it took a version other
// than 1.N (which it warns of, a warning that a later error may replace).
int LibXml2Verdict(const std::uint8_t* data, std::size_t size, int& error, bool& namespaceFault, bool& otherVersion) {
  xmlResetLastError();
  const xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) std::abort();
  const xmlDocPtr doc = xmlCtxtReadMemory(context, reinterpret_cast<const char*>(data), static_cast<int>(size),
                                          "f.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  const xmlError* const last = xmlGetLastError();
  error = last ? last->code : 0;
  namespaceFault = !context->nsWellFormed || (error >= XML_NS_ERR_XML_NAMESPACE && error <= XML_NS_ERR_COLON);
  otherVersion = false;
  if (doc && doc->version) {
    const char* const v = reinterpret_cast<const char*>(doc->version);
    otherVersion = !(v[0] == '1' && v[1] == '.' && v[2] && std::strspn(v + 2, "0123456789") == std::strlen(v + 2));
  }
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(context);
  return doc != nullptr;
}

void Silence(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  xmlSetGenericErrorFunc(nullptr, Silence);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  xml::ByteBuffer buffer = xml::AllocateFileBuffer(size);
  if (size) std::memcpy(buffer.get(), data, size);
  xml::XmlDocument doc;
  const bool ours = xml::LoadBytes(doc, std::move(buffer), size, "f.xml", xml::Keep::kVerdict, xml::Rules::kXml);
  int error = 0;
  bool namespaceFault = false;
  bool otherVersion = false;
  const std::string utf16 = Utf32AsUtf16(data, size);
  const bool theirs =
      utf16.empty() ? LibXml2Verdict(data, size, error, namespaceFault, otherVersion)
                    : LibXml2Verdict(reinterpret_cast<const std::uint8_t*>(utf16.data()), utf16.size(), error,
                                     namespaceFault, otherVersion);
  if (ours && !theirs) {
    const std::string ebcdic = EbcdicAsUtf8(data, size);
    if (!ebcdic.empty() &&
        LibXml2Verdict(reinterpret_cast<const std::uint8_t*>(ebcdic.data()), ebcdic.size(), error, namespaceFault,
                       otherVersion)) {
      return 0;
    }
  }
  if (ours == theirs || KnownDisagreement(error, theirs, namespaceFault, otherVersion, doc, data, size)) return 0;
  std::fprintf(stderr, "verdicts differ: reader %s (%s), libxml2 %s (error %d)\n", ours ? "accepts" : "refuses",
               doc.errorText.c_str(), theirs ? "accepts" : "refuses", error);
  std::abort();
}
