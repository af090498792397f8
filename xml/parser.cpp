// Elements, attributes and content: the reader's grammar, once, for 8-bit
// and 16-bit text and for both uses, the element tree and the bare verdict.
//
// Every function that meets an error records it and returns null; every
// caller passes the null up at once.
#include "xml/parser.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "xml/chars.h"
#include "xml/entities.h"
#include "xml/excerpt.h"
#include "xml/scan.h"
#include "xml/tree.h"

namespace xml {

namespace {

// A failure's side of a check, which runs once a parse at most: kept out of
// the loops that read a document that passes.
#if defined(__GNUC__) || defined(__clang__)
#define XMLSWEEP_COLD [[gnu::cold, gnu::noinline]]
#define XMLSWEEP_NOINLINE [[gnu::noinline]]
#else
#define XMLSWEEP_COLD __declspec(noinline)
#define XMLSWEEP_NOINLINE __declspec(noinline)
#endif

// "<![CDATA[" at `p`, in any ASCII case.
template <typename Char>
bool IsCdataOpen(const Char* p) {
  static constexpr char kOpen[] = "<![cdata[";
  if (p[1] != '!') return false;  // most often a tag
  for (int i = 2; kOpen[i]; ++i) {
    if (FoldCase(static_cast<Unit>(p[i])) != static_cast<Unit>(kOpen[i])) return false;  // stops at the zero
  }
  return true;
}

// Whether the `length` units at `p` are `ascii` (a zero-terminated lower-case
// word) in any ASCII case.
template <typename Char, std::size_t N>
bool EqualsIgnoringCase(const Char* p, std::size_t length, const char (&ascii)[N]) {
  if (length != N - 1) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (FoldCase(static_cast<Unit>(p[i])) != static_cast<Unit>(ascii[i])) return false;
  }
  return true;
}

// The first "</name>" at or after `p`, exactly as written, or the
// terminating zero. Linear: a name holds no "<", so a partial match never
// runs past the next "<" in the text.
template <typename Char>
const Char* FindEndTag(const Char* p, const Char* name, std::size_t length) {
  for (;; ++p) {
    p = FindUnit(p, static_cast<Char>('<'));
    if (*p == 0) return p;
    if (p[1] == '/' && StartsWith(p + 2, name, length) && p[2 + length] == '>') return p;
  }
}

// The text run of the content parser: the decoded text and CDATA sections of
// one stretch of content. While it is one stretch of the text as written,
// only its bounds are kept; it is decoded into the buffer once something
// else (a decoded reference, a CDATA section) joins it.
template <typename Char>
class Run {
 public:
  void Clear() {
    begin_ = end_ = nullptr;
    buffered_ = false;
    size_ = 0;
  }
  void AppendText(const Char* begin, const Char* end) {
    if (begin == end) return;
    if (!buffered_) {
      if (!begin_) {
        begin_ = begin;
        end_ = end;
        return;
      }
      if (end_ == begin) {
        end_ = end;
        return;
      }
      Buffer();
    }
    Decode(begin, end);
  }
  void AppendUnit(Unit u) {
    if (!buffered_) Buffer();
    Reserve(1);
    buffer_[size_++] = u;
  }
  bool Empty() const { return buffered_ ? size_ == 0 : begin_ == nullptr; }

  // Gives the run to `tree` as the current element's value.
  template <typename Tree>
  void StoreAsValue(Tree& tree) const {
    if (buffered_) {
      tree.SetValue(StringView(buffer_.get(), size_));
    } else {
      tree.SetValue(begin_, end_);
    }
  }
  // Gives the run to `tree` as a text node, the current element's last
  // child (XML 1.0's mixed content), and empties it.
  template <typename Tree>
  void StoreAsTextNode(Tree& tree) {
    tree.OpenChild();
    StoreAsValue(tree);
    tree.CloseElement();
    Clear();
  }

 private:
  void Buffer() {
    buffered_ = true;
    if (begin_) Decode(begin_, end_);
  }
  void Decode(const Char* begin, const Char* end) {
    Reserve(static_cast<std::size_t>(end - begin) + kDecodeSlack);
    size_ += DecodeText(begin, end, buffer_.get() + size_);
  }
  // Room for `more` units after the run's.
  void Reserve(std::size_t more) {
    if (capacity_ - size_ >= more) return;
    const std::size_t capacity = std::max(2 * capacity_, size_ + more);
    std::unique_ptr<Unit[]> bigger(new Unit[capacity]);
    if (size_) std::memcpy(bigger.get(), buffer_.get(), size_ * sizeof(Unit));
    buffer_ = std::move(bigger);
    capacity_ = capacity;
  }

  const Char* begin_ = nullptr;
  const Char* end_ = nullptr;
  bool buffered_ = false;
  std::unique_ptr<Unit[]> buffer_;  // reused: it keeps its capacity
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// An element whose start tag has been read and whose end tag has not.
template <typename Char>
struct OpenElement {
  const Char* name;  // in the text
  std::size_t length;
  const Char* child;  // the "<" of its last child element, null before the first
};

// An entity the internal subset declared (XML 1.0's rules).
template <typename Char>
struct EntityDecl {
  enum Kind : std::uint8_t { kInternal, kExternal, kUnparsed };
  Kind kind = kInternal;
  bool open = false;       // its text is being read: a reference to it now is a cycle
  std::vector<Char> text;  // kInternal: the replacement text, then a zero and the scanners' padding
  std::size_t length = 0;  // of the replacement text
  const Char* Begin() const { return text.data(); }
  const Char* End() const { return text.data() + length; }
};

// Text that the grammar reads in place of a reference: an entity's
// replacement text, read from `Begin()` to its zero at `end`.
template <typename Char>
struct Expansion {
  EntityDecl<Char>* entity;
  const std::string* name;
  const Char* reference;  // the "&" or "%" of the reference
  const Char* back;       // where reading goes on after it
  const Char* end;        // the replacement text's zero
  std::size_t depth;      // elements open when it began
};

// The attribute names of a start tag that CheckUniqueAgain compares one by
// one; past them, a hash table.
inline constexpr std::size_t kSeenLinear = 64;

// What XML 1.0's rules keep beside the grammar's state: the document's
// bounds, the entities, the texts being read in place of references and
// what the DOCTYPE said.
template <typename Char>
struct XmlState {
  const Char* begin = nullptr;
  const Char* end = nullptr;
  std::unordered_map<std::string, EntityDecl<Char>> general;
  std::unordered_map<std::string, EntityDecl<Char>> parameter;
  std::vector<Expansion<Char>> inputs;
  bool external = false;    // an external subset or a parameter-entity reference: undeclared entities may be there
  bool standalone = false;  // standalone="yes"
  bool skipDecls = false;   // after a parameter entity not read: later ENTITY and ATTLIST are not processed
  bool doctype = false;
  std::size_t expanded = 0;  // units of replacement text read so far
  std::size_t bound = 0;     // and how many may be
  // The attributes of the start tag being read, when it has more than
  // kSeenLinear: each name in `many` (else empty), with CheckUniqueHashed's
  // table of them.
  struct Seen {
    const Char* name;
    std::size_t length;
  };
  std::vector<Seen> many;
  std::vector<std::uint32_t> seenTable;
  std::vector<Unit> value;  // an attribute value being normalized (tree)
};
struct NoXmlState {};

// The state of one parse: the error record, the stack of open elements, the
// attribute that may make the element being read raw, and the text run.
// `Tree` is TreeBuilder, or NoTree for the verdict only; both read the text
// with exactly the same steps. `R` is the rule set: the reader's own, or
// XML 1.0's, which keeps the state of its DOCTYPE and entities beside.
template <typename Char, typename Tree, Rules R>
class Parser {
  static constexpr bool kXml = R == Rules::kXml;

 public:
  // Room for 32 open elements from the start: most documents nest less
  // deeply, and then the stack never grows.
  static constexpr std::size_t kOpenRoom = 32;
  explicit Parser(Tree& tree) : tree_(tree) { open_.reserve(kOpenRoom); }
  // With the room for open elements that an earlier parse gave back.
  Parser(Tree& tree, std::vector<OpenElement<Char>>&& open) : tree_(tree), open_(std::move(open)) {
    open_.clear();
    open_.reserve(kOpenRoom);
  }
  // Gives the room for open elements back, for the next parse.
  std::vector<OpenElement<Char>> TakeOpen() { return std::move(open_); }

  ParseResult<Char> ParseDocument(const Char* text, const Char* end) {
    if constexpr (kXml) {
      ParseXmlDocument(text, end);
    } else {
      static_cast<void>(end);
      const Char* const p = SkipBlanks(text);
      if (*p == 0) {
        RecordError(p, Message::kDocumentIsEmpty);
      } else {
        const Char* const last = ParseElement(p);
        // Null exactly when an error was recorded; after the root only the end.
        assert((last == nullptr) == (errorPos_ != nullptr));
        assert(!last || *last == 0);
        static_cast<void>(last);
      }
    }
    tree_.Finish();
    return {errorPos_, message_, std::move(extras_)};
  }

 private:
  // Records the one error of this parse. Under XML 1.0's rules a position
  // in an entity's replacement text is reported at the reference in the
  // document that led there.
  std::nullptr_t RecordError(const Char* p, Message message) {
    assert(errorPos_ == nullptr && "one error per parse");
    if constexpr (kXml) p = InDocument(p);
    errorPos_ = p;
    message_ = message;
    return nullptr;
  }
  std::nullptr_t RecordError(const Char* p, Message message, std::initializer_list<ErrorArg<Char>> args) {
    Extras().args.assign(args.begin(), args.end());
    return RecordError(p, message);
  }
  // Arguments: the units [begin, end) as UTF-8, a word, a position.
  static ErrorArg<Char> Arg(const Char* begin, const Char* end) {
    ErrorArg<Char> a;
    AppendUtf8(a.text, begin, end);
    return a;
  }
  static ErrorArg<Char> Arg(std::string text) { return {std::move(text), nullptr}; }
  ErrorArg<Char> At(const Char* p) const { return {"", InDocument(p)}; }
  // `p` if it is in the document, else the reference whose replacement
  // text holds it.
  const Char* InDocument(const Char* p) const {
    if constexpr (kXml) {
      if ((p < xml_.begin || p > xml_.end) && !xml_.inputs.empty()) return xml_.inputs.front().reference;
    }
    return p;
  }
  // Adds a note to the error just recorded: at `p`, about the `length`
  // units at `arg` (none by default).
  void AddNote(Note note, const Char* p, const Char* arg = nullptr, std::size_t length = 0) {
    std::string text;
    if (arg) AppendUtf8(text, arg, arg + length);
    Extras().notes.push_back({note, p, std::move(text)});
  }

  // The end of the name that starts at `p`, or `p` when no name starts there.
  static const Char* ReadName(const Char* p) {
    if (!IsNameStart(*p)) return p;
    return ReadNameRest(p + 1);
  }
  // The end of a name whose first unit is just before `p`.
  XMLSWEEP_ALWAYS_INLINE static const Char* ReadNameRest(const Char* p) {
    for (;; p += 4) {  // names are short: four units a round
      if (!IsNameChar(p[0])) return p;
      if (!IsNameChar(p[1])) return p + 1;
      if (!IsNameChar(p[2])) return p + 2;
      if (!IsNameChar(p[3])) return p + 3;
    }
  }

  const Char* ParseElement(const Char* p);

  // XML 1.0's productions, in parser_xml.inc.
  void ParseXmlDocument(const Char* text, const Char* end);
  const Char* ParseXmlDeclaration(const Char* p);
  const Char* ParseProlog(const Char* p);
  const Char* ParseComment(const Char* p);
  const Char* ParsePi(const Char* p);
  const Char* ReadCdataSection(const Char* p);
  const Char* ParseDoctype(const Char* p);
  const Char* ParseInternalSubset(const Char* p);
  const Char* ParseElementDecl(const Char* p);
  const Char* ParseContentModel(const Char* p);
  const Char* ParseAttlistDecl(const Char* p);
  const Char* ParseEntityDecl(const Char* p);
  const Char* ParseNotationDecl(const Char* p);
  const Char* ParseExternalId(const Char* p, const char* decl, bool publicAlone);
  const Char* ReadEntityValue(const Char* p, EntityDecl<Char>& entity);
  const Char* RequireSpace(const Char* p, const char* decl);
  std::nullptr_t DeclError(const Char* p, const char* decl, const char* expected);
  const Char* ParseXmlContent(const Char* p, bool& child);
  const Char* ContentReference(const Char* p);
  const Char* ReadAttValue(const Char* v, const Char* name, const Char* nameEnd);
  const Char* ReadXmlValue(const Char* v, const Char* name, const Char* nameEnd);
  const Char* ValueReference(const Char* p);
  // `bits`: the filter bits of the tag's names so far (ParseStartTag's, so
  // that they stay in a register).
  XMLSWEEP_ALWAYS_INLINE bool CheckUnique(const Char* name, const Char* nameEnd, std::uint64_t& bits);
  XMLSWEEP_NOINLINE bool CheckUniqueAgain(const Char* name, std::size_t length);
  bool CheckUniqueHashed(const Char* name, std::size_t length);
  XMLSWEEP_COLD bool DuplicateAttribute(const Char* name, const typename XmlState<Char>::Seen& seen);
  const Char* ReadXmlEndTag(const Char* r);
  const Char* CheckXmlAfterRoot(const Char* r);
  const Char* SkipXmlMisc(const Char* p);
  // A reference at its "&": a character's value, or an entity's name.
  struct Reference {
    bool isChar;
    char32_t code;
    const Char* name;
    const Char* nameEnd;
  };
  const Char* ReadReference(const Char* p, Reference& ref);
  bool Enter(EntityDecl<Char>& entity, const std::string& name, const Char* reference, const Char* back);
  const Char* Leave();
  bool EntityDeclaredApplies() const { return !xml_.external || xml_.standalone; }
  // Names of ASCII are read inline; the rest out of line.
  XMLSWEEP_ALWAYS_INLINE static const Char* ReadXmlName(const Char* p) {
    if (ClassOf(*p) & kXmlNameStart) {
      const Char* const q = ReadNameRest(p + 1);
      if (*q < 0x80) return q;
    }
    return ReadXmlNameBeyondAscii(p);
  }
  static const Char* ReadXmlNameBeyondAscii(const Char* p);
  // Whether the units of [begin, end) are all ASCII (the tree interns such
  // names and stores the others).
  static bool IsAscii(const Char* begin, const Char* end) {
    return std::all_of(begin, end, [](Char c) { return c < 0x80; });
  }
  XMLSWEEP_ALWAYS_INLINE static bool IsXmlNameStartAt(const Char* p) {
    if (ClassOf(*p) & kXmlNameStart) return true;
    return *p >= 0x80 && IsXmlNameStartBeyondAscii(ReadXmlChar(p).value);
  }
  static std::string NameOf(const Char* begin, const Char* end) {
    std::string name;
    AppendUtf8(name, begin, end);
    return name;
  }
  const Char* ParseStartTag(const Char* p, bool& empty);
  XMLSWEEP_ALWAYS_INLINE const Char* EndStartTag(const Char* q, const Char* name, bool& empty);
  bool IsRaw() const;
  const Char* ReadRawContent(const Char* p);
  const Char* ParseContent(const Char* p, bool atStart, bool& child);
  const Char* ReadText(const Char* p);
  const Char* CheckTextBesideChild(const Char* p, const Char* text, const Char* child);
  XMLSWEEP_COLD const Char* TextBesideChild(const Char* p, const Char* text, const Char* child);
  static const Char* FirstText(const Char* p);
  XMLSWEEP_COLD const Char* EndTagMismatch(const Char* r);
  const Char* ReadEndTag(const Char* r);
  const Char* CheckAfterRoot(const Char* r);
  const Char* SkipMisc(const Char* p);
  const Char* SkipMarkup(const Char* p);

  void EndAttributes() {
    if constexpr (kXml) {
      tree_.EndXmlAttributes();
    } else {
      tree_.EndAttributes();
    }
  }

  void CloseElement() {
    open_.pop_back();
    tree_.CloseElement();
  }

  Tree& tree_;
  std::vector<OpenElement<Char>> open_;
  // The first attribute named "cdata" (in any case) of the start tag last read.
  const Char* cdata_ = nullptr;
  std::size_t cdataLength_ = 0;
  Run<Char> run_;
  const Char* errorPos_ = nullptr;
  Message message_ = Message::kCount;
  std::unique_ptr<ErrorExtras<Char>> extras_;  // made by the failure that needs it
  ErrorExtras<Char>& Extras() {
    if (!extras_) extras_ = std::make_unique<ErrorExtras<Char>>();
    return *extras_;
  }
  [[no_unique_address]] std::conditional_t<kXml, XmlState<Char>, NoXmlState> xml_;
};

// Skips `p` past whitespace and any comments, declarations and processing
// instructions. Stops in front of "<" with a letter or "_", in front of "</",
// or at any other unit, the terminating zero included.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::SkipMisc(const Char* p) {
  p = SkipBlanks(p);
  while (p[0] == '<' && !IsNameStart(p[1]) && p[1] != '/') {
    p = SkipMarkup(p + 1);
    if (!p) return nullptr;
    p = SkipBlanks(p);
  }
  return p;
}

// `p` is just after a "<". Skips one comment, or anything else up to its
// first ">"; returns the position after it.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::SkipMarkup(const Char* p) {
  if (p[0] == '!' && p[1] == '-' && p[2] == '-') {
    // The search starts after "!--": "<!-->" and "<!--->" do not close themselves.
    const Char* const close = Search(p + 3, "-->", 3);
    if (*close == 0) return RecordError(close, Message::kUnclosedMarkup);  // at the end of the text
    return close + 3;
  }
  // Declarations, processing instructions and anything else: the first ">"
  // ends it, whatever quotes or brackets come before.
  const Char* const close = FindUnit(p, static_cast<Char>('>'));
  if (*close == 0) return RecordError(p, Message::kUnclosedMarkup);
  return close + 1;
}

// Elements nest without recursion: `open_` is the stack of the open ones. A
// child's start tag is read where its parent's content met it; when an
// element ends, its parent's content goes on after it. `p` is at the root
// element or the markup before it; returns the terminating zero after the
// root and the markup that may follow it.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::ParseElement(const Char* p) {
  if constexpr (!kXml) {
    p = SkipMisc(p);  // XML 1.0's prolog has been read
    if (!p) return nullptr;
  }
  for (;;) {
    bool ended = false;
    p = ParseStartTag(p, ended);
    if (!p) return nullptr;
    // The content of the innermost open element, unless it has ended; and
    // as each element ends, the rest of its parent's.
    for (;;) {
      if (ended) {
        CloseElement();
        if (open_.empty()) return CheckAfterRoot(p);
      }
      bool child = false;
      p = ParseContent(p, !ended, child);
      if (!p) return nullptr;
      if (child) break;
      p = ReadEndTag(p);
      if (!p) return nullptr;
      ended = true;
    }
  }
}

// The start tag at `p`: its name and attributes. Returns the position after
// its ">" (the content start) or after its "/>" (`empty` set).
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::ParseStartTag(const Char* p, bool& empty) {
  if (*p != '<') return RecordError(p, Message::kLessThanExpected);
  const Char* const name = p + 1;
  const Char* cursor = kXml ? ReadXmlName(name) : ReadName(name);
  if (cursor == name) return RecordError(name, Message::kElementName);  // XML 1.0: the content saw a name
  open_.push_back({name, static_cast<std::size_t>(cursor - name), nullptr});
  if constexpr (Tree::kBuildsTree) {
    if (!kXml || IsAscii(name, cursor)) {  // the own rules' names are ASCII
      tree_.SetName(name, cursor);
    } else {
      tree_.SetNameBeyondAscii(name, cursor);
    }
  }
  [[maybe_unused]] std::uint64_t seenBits = 0;  // CheckUnique's
  if constexpr (kXml) {
    if (!xml_.many.empty()) {  // a long tag's names: the next tag begins again
      xml_.many.clear();
      xml_.seenTable.clear();
    }
  }
  cdata_ = nullptr;
  for (;;) {
    // Most often one space comes before an attribute, and its name is
    // ASCII: a unit that starts an own name starts an XML name too, so the
    // tests of XML 1.0's name start and of the space between attributes
    // are left to the other ways in.
    const Char* q = cursor + 1;
    const Char* nameEnd;
    if (cursor[0] == ' ' && IsNameStart(cursor[1])) {
      nameEnd = ReadNameRest(q + 1);
      if constexpr (kXml) {
        if (*nameEnd >= 0x80) nameEnd = ReadXmlNameBeyondAscii(q);
      }
    } else {
      q = SkipBlanks(cursor);
      if (!(kXml ? IsXmlNameStartAt(q) : IsNameStart(*q))) return EndStartTag(q, name, empty);
      nameEnd = kXml ? ReadXmlName(q) : ReadNameRest(q + 1);
      // XML 1.0: white space between attributes.
      if constexpr (kXml) {
        if (q == cursor) return RecordError(q, Message::kXmlAttributeSpace, {Arg(q, nameEnd)});
      }
    }
    // XML 1.0: each name once.
    if constexpr (kXml) {
      if (!CheckUnique(q, nameEnd, seenBits)) return nullptr;
    }
    const Char* r = nameEnd;
    if (*r != '=') {
      r = SkipBlanks(r);
      if (*r != '=') {
        if constexpr (kXml) return RecordError(r, Message::kXmlAttributeEquals, {Arg(q, nameEnd)});
        return RecordError(r, Message::kExpectingEquals);
      }
    }
    const Char* v = r + 1;
    Char quote = *v;
    if (quote != '"' && quote != '\'') {
      v = SkipBlanks(v);
      quote = *v;
      if (quote != '"' && quote != '\'') {
        if constexpr (kXml) return RecordError(v, Message::kXmlAttributeQuote, {Arg(q, nameEnd)});
        return RecordError(v, Message::kExpectingQuotation);
      }
    }
    // XML 1.0: the value's references are read and its white space
    // normalized.
    if constexpr (kXml) {
      if constexpr (!Tree::kBuildsTree) {
        // Most values hold no reference: the verdict needs one scan.
        const Char* const close = quote == '"' ? ScanValue<'"', false>(v + 1) : ScanValue<'\'', false>(v + 1);
        if (*close == quote) {
          cursor = close + 1;
          continue;
        }
      }
      cursor = ReadXmlValue(v, q, nameEnd);
      if (!cursor) return nullptr;
      continue;
    }
    // Each call with its quote a constant: the compiler makes the vector of
    // that unit once, outside the scan's loop, not from a variable each time.
    const Char* const close =
        quote == '"' ? FindUnit(v + 1, static_cast<Char>('"')) : FindUnit(v + 1, static_cast<Char>('\''));
    if (*close == 0) return RecordError(v, Message::kExpectingQuotation);  // at the opening quote
    // The value as written: no references decoded, line breaks kept. Of
    // several "cdata" attributes the first counts, as in the tree.
    if (nameEnd - q == 5 && !cdata_ && EqualsIgnoringCase(q, 5, "cdata")) {
      cdata_ = v + 1;
      cdataLength_ = static_cast<std::size_t>(close - cdata_);
    }
    tree_.AddAttribute(q, nameEnd, v + 1, close);
    cursor = close + 1;  // the next attribute may follow without whitespace
    continue;  // as the other ways round: GCC 12 lays the loop out better (own rules, attrs: 2.7 M instructions)
  }
}

// The end of a start tag at `q`, where no attribute name starts: its ">" or
// "/>" (`empty` set), and the position after it.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::EndStartTag(const Char* q, const Char* name, bool& empty) {
  if (*q == '>') {
    empty = false;
    EndAttributes();
    return q + 1;
  }
  if (*q == '/') {
    if (q[1] != '>') {  // no whitespace between "/" and ">"
      if constexpr (kXml) return RecordError(q, Message::kXmlStartTag, {Arg(name, name + open_.back().length)});
      return RecordError(q, Message::kEmptyTag);
    }
    empty = true;
    EndAttributes();
    return q + 2;
  }
  if constexpr (kXml) return RecordError(q, Message::kXmlStartTag, {Arg(name, name + open_.back().length)});
  if (*q == 0) return RecordError(q, Message::kAttributes);
  return RecordError(q, Message::kAttributeName);
}

// Whether the element whose start tag was read last is raw: its attribute
// "cdata" (the first one of any case) is "true" in any case, or "1".
template <typename Char, typename Tree, Rules R>
bool Parser<Char, Tree, R>::IsRaw() const {
  return cdata_ && (EqualsIgnoringCase(cdata_, cdataLength_, "true") || EqualsIgnoringCase(cdata_, cdataLength_, "1"));
}

// The content of a raw element, from just after its start tag's ">": every
// unit up to the first exact occurrence of its end tag, as written (no
// references decoded, no markup recognised). Returns the position of that
// end tag.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::ReadRawContent(const Char* p) {
  const OpenElement<Char>& element = open_.back();
  const Char* const end = FindEndTag(p, element.name, element.length);
  if (*end == 0) return RecordError(p, Message::kCdataNotClosed);
  tree_.SetValue(p, end);
  return end;
}

// An element holds text or child elements, never both. Called where the
// run's first text, or a child element, begins at `p`, with where the other
// one is, if it is there already: the run's text (`text`) or the element's
// last child (`child`); the error's note points there.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::CheckTextBesideChild(const Char* p, const Char* text, const Char* child) {
  if (!text && !child) return p;
  return TextBesideChild(p, text, child);
}

// The first text of a run that begins at `p`: past whitespace and empty
// CDATA sections, as ParseContent reads them.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::FirstText(const Char* p) {
  for (;;) {
    p = SkipBlanks(p);
    if (!IsCdataOpen(p) || p[9] != ']' || p[10] != ']' || p[11] != '>') return p;
    p += 12;
  }
}

// The failure's side of CheckTextBesideChild, out of the content's loop.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::TextBesideChild(const Char* p, const Char* text, const Char* child) {
  RecordError(p, Message::kTextAndChild);
  if (text) {
    AddNote(Note::kTextBesideChild, text);
  } else {
    AddNote(Note::kChildBesideText, child);
  }
  return nullptr;
}

// The content of the innermost open element from `p`: its content start
// (`atStart`, just after the start tag's ">") or where its last child ended.
// Returns the position of the "</" that ends the element, or, when a child
// element starts, opens it, sets `child` and returns its "<".
//
// Content is read in runs: a run starts at the content start and after each
// child element or skipped construct, and collects decoded text and CDATA.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::ParseContent(const Char* p, bool atStart, bool& child) {
  // XML 1.0's content: references, comments and processing instructions
  // inside, text beside child elements; read on its own.
  if constexpr (kXml) return ParseXmlContent(p, child);
  child = false;
  if (atStart && IsRaw()) return ReadRawContent(p);
  OpenElement<Char>& element = open_.back();
  for (;;) {
    if constexpr (Tree::kBuildsTree) run_.Clear();
    // Whitespace and empty CDATA sections are not text; a unit is tested as
    // written, so "&#32;" is text. (Where the text is, a failure finds from
    // where the run began: a flag is cheaper to keep than a position.)
    bool runHasText = false;
    const Char* const runStart = p;
    if (*p == 0) return RecordError(p, Message::kElementValue);
    // Text and CDATA sections up to a "<" that opens something else.
    for (;;) {
      if (*p == '<') {
        if (!IsCdataOpen(p)) break;
        const Char* const s = p + 9;
        const Char* const close = Search(s, "]]>", 3);
        if (*close == 0) return RecordError(p, Message::kCdataNotClosed);
        if (!runHasText && s != close) {
          runHasText = true;
          if (!CheckTextBesideChild(p, nullptr, element.child)) return nullptr;
        }
        if constexpr (Tree::kBuildsTree) run_.AppendText(s, close);
        p = close + 3;
      } else if (!runHasText && IsWhitespace(*p)) {
        const Char* const blank = SkipBlanks(p);
        if constexpr (Tree::kBuildsTree) run_.AppendText(p, blank);
        p = blank;
      } else {
        if (!runHasText) {
          runHasText = true;
          if (!CheckTextBesideChild(p, nullptr, element.child)) return nullptr;
        }
        p = ReadText(p);
      }
      if (*p == 0) return RecordError(p, Message::kElementValue);
    }
    // A "<" that does not open a CDATA section.
    if (p[1] == '/') {
      if constexpr (Tree::kBuildsTree) {
        if (!element.child && !run_.Empty()) run_.StoreAsValue(tree_);
      }
      return p;
    }
    if (IsNameStart(p[1])) {
      element.child = p;
      if (runHasText) return TextBesideChild(p, FirstText(runStart), nullptr);
      tree_.OpenChild();  // before its start tag is read: a child that fails stays
      child = true;
      return p;
    }
    p = SkipMisc(p);  // a comment, processing instruction or stray "<"
    if (!p) return nullptr;
  }
}

// Reads text at `p`, a unit that is neither "<" nor the terminating zero, up
// to the next "<" or zero, or, for the tree, a stretch of it: plain units
// stand for themselves, "&" and control units go through ReadChar. Neither
// ever takes a "<" or the zero, so the verdict, which keeps no text, can
// skip straight to the next "<" and stop where the tree's reading stops.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::ReadText(const Char* p) {
  if constexpr (!Tree::kBuildsTree) {
    return FindUnit(p, static_cast<Char>('<'));
  } else {
    const Char* const plain = ScanPlainText(p);
    if (plain != p) {
      run_.AppendText(p, plain);
      return plain;
    }
    if (const std::optional<Unit> c = ReadChar(p)) run_.AppendUnit(*c);
    return p;
  }
}

// `r` is where the content of the innermost open element ended, at a "</".
// The end tag must repeat the start tag's name exactly, with no whitespace
// inside; returns the position after it.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::ReadEndTag(const Char* r) {
  const OpenElement<Char>& element = open_.back();
  assert(r[0] == '<' && r[1] == '/');
  const Char* const name = r + 2;
  // XML 1.0: white space may come before the ">", and the message names both.
  if constexpr (kXml) return ReadXmlEndTag(r);
  if (!StartsWith(name, element.name, element.length) || name[element.length] != '>') return EndTagMismatch(r);
  return name + element.length + 1;
}

// The failure of ReadEndTag, out of the element loop: the note says where
// the element it does not close was opened.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::EndTagMismatch(const Char* r) {
  const OpenElement<Char>& element = open_.back();
  RecordError(r, Message::kEndTag);
  AddNote(Note::kOpenedHere, element.name - 1, element.name, element.length);
  return nullptr;
}

// After the root element only whitespace and skippable markup may follow.
template <typename Char, typename Tree, Rules R>
const Char* Parser<Char, Tree, R>::CheckAfterRoot(const Char* r) {
  if constexpr (kXml) return CheckXmlAfterRoot(r);
  const Char* const s = SkipMisc(r);
  if (!s) return nullptr;
  if (*s != 0) return RecordError(s, Message::kGarbageAfterRoot);
  return s;
}

#include "xml/parser_xml.inc"

// The two uses under each rule set, each compiled on its own.
template <typename Char, Rules R>
ParseResult<Char> ParseTree(const Char* text, const Char* end, const TreeTarget& tree) {
  TreeBuilder<Char> builder(*tree.arena, tree.root);
  return Parser<Char, TreeBuilder<Char>, R>(builder).ParseDocument(text, end);
}

// Each verdict a function of its own: inlined into Parse beside the other
// three instantiations, the own rules' verdict took 3.7 % more instructions
// on the real files than before XML 1.0's rules were added; on its own, 1.9 %
// (callgrind: 31.07 M and 30.52 M, against 29.96 M).
//
// The stack of open elements is kept from parse to parse in each thread, as
// long as it stayed at the room it starts with: a passing file then costs
// no allocation for it (callgrind, one job, the 1,791 real files: 0.15 M
// instructions less). A deeper document's stack is let go of with it.
template <typename Char, Rules R>
XMLSWEEP_NOINLINE ParseResult<Char> ParseForVerdict(const Char* text, const Char* end) {
  using VerdictParser = Parser<Char, NoTree<Char>, R>;
  static thread_local std::vector<OpenElement<Char>> kept;
  NoTree<Char> none;
  VerdictParser parser(none, std::move(kept));
  ParseResult<Char> result = parser.ParseDocument(text, end);
  std::vector<OpenElement<Char>> open = parser.TakeOpen();
  if (open.capacity() <= VerdictParser::kOpenRoom) kept = std::move(open);
  return result;
}

}  // namespace

template <typename Char>
ParseResult<Char> Parse(const Char* text, const Char* end, const TreeTarget* tree, Rules rules) {
  if (rules == Rules::kXml) {
    return tree ? ParseTree<Char, Rules::kXml>(text, end, *tree) : ParseForVerdict<Char, Rules::kXml>(text, end);
  }
  return tree ? ParseTree<Char, Rules::kOwn>(text, end, *tree) : ParseForVerdict<Char, Rules::kOwn>(text, end);
}

// The prolog as SkipMisc reads it: comments to "-->", any other markup to
// its first ">".
template <typename Char>
const Char* SubsetCutShort(const Char* text, const Char* errorPos) {
  static constexpr char kDoctype[] = "!doctype";
  for (const Char* p = SkipBlanks(text); p < errorPos && p[0] == '<' && !IsNameStart(p[1]) && p[1] != '/';
       p = SkipBlanks(p)) {
    if (p[1] == '!' && p[2] == '-' && p[3] == '-') {
      const Char* const close = Search(p + 4, "-->", 3);
      if (*close == 0) return nullptr;
      p = close + 3;
      continue;
    }
    const Char* const close = FindUnit(p + 1, static_cast<Char>('>'));
    if (*close == 0 || close >= errorPos) return nullptr;
    if (EqualsIgnoringCase(p + 1, 8, kDoctype)) {
      bool open = false;  // a "[" with no "]" after it
      for (const Char* q = p + 1; q != close; ++q) {
        if (*q == '[') open = true;
        if (*q == ']') open = false;
      }
      if (open) return close;
    }
    p = close + 1;
  }
  return nullptr;
}

template ParseResult<Byte> Parse(const Byte* text, const Byte* end, const TreeTarget* tree, Rules rules);
template ParseResult<Unit> Parse(const Unit* text, const Unit* end, const TreeTarget* tree, Rules rules);
template const Byte* SubsetCutShort(const Byte* text, const Byte* errorPos);
template const Unit* SubsetCutShort(const Unit* text, const Unit* errorPos);

}  // namespace xml
