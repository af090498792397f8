// A failure as it is shown at a terminal and in the gnu format: the
// headline with its rule, the line of the file with its caret, cut to the
// terminal's width, its notes, and its colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/diagnostic.h"
#include "test_util.h"

namespace {

using batch::Diagnostic;
using batch::DiagnosticStyle;
using batch::Headline;
using batch::Outcome;
using batch::Verdict;

// Builds a failure for the end-tag message. Column goes only into the headline, while caret is a
// byte offset into excerpt: in "  <item>x</itme>", caret 9 is the '<' of "</itme>". A line of 0
// means the failure has no position.
xml::ErrorDetail Detail(std::int64_t line, std::int64_t column, std::string excerpt, std::size_t caret,
                        bool cutBefore = false, bool cutAfter = false) {
  xml::ErrorDetail d;
  d.line = line;
  d.column = column;
  d.message = xml::Message::kEndTag;
  // The text comes from the same message, so every located headline here reads "Error reading end
  // tag [end-tag]".
  d.text = xml::MessageText(d.message);
  d.excerpt = std::move(excerpt);
  d.caret = caret;
  d.cutBefore = cutBefore;
  d.cutAfter = cutAfter;
  return d;
}

// The default error is an empty detail, whose line is 0, as a failure that has no position.
Outcome Entry(Verdict verdict, std::string path, xml::ErrorDetail error = {}) {
  Outcome o;
  o.verdict = verdict;
  o.path = std::move(path);
  o.error = std::move(error);
  return o;
}

TEST(Diagnostic, ShowsTheLineAndACaretUnderThePosition) {
  const std::string a60 = std::string(60, 'a');
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";  // two characters, two columns each
  struct Case {
    const char* what;
    xml::ErrorDetail detail;
    int columns;
    std::string shown;  // after the headline
  };
  // In the cut case at 30 columns, the margin "    1 | " takes 8 columns. "..." plus 10 a, X, 4 a
  // and "..." takes 21 more, so the line ends at column 29, never 30. The caret sits 13 columns
  // past the separator, under X. At 9 columns the margin leaves no room for any text, so only the
  // headline is shown.
  const std::vector<Case> cases = {
      {"plain", Detail(3, 13, "  <item>x</itme>", 9), 80,
       "    3 |   <item>x</itme>\n"
       "      |          ^\n"},
      {"a tab is spaces to the next multiple of 8, the caret moved to match", Detail(2, 6, "\t<b>x</c>\t<", 5), 80,
       "    2 |         <b>x</c>        <\n"
       "      |             ^\n"},
      {"a tab mid-line", Detail(1, 4, "ab\tc", 3), 80,
       "    1 | ab      c\n"
       "      |         ^\n"},
      {"control bytes, C1 controls and ill-formed bytes by their numbers",
       Detail(1, 6, "a\x01" "b\xFF" "c\xC2\x9B" "d", 7), 80,
       "    1 | a<U+0001>b<FF>c<U+009B>d\n"
       "      | " + std::string(23, ' ') + "^\n"},
      {"a mark and a zero-width space take no column, a bidi control is shown by its number",
       Detail(1, 5, "e\xCC\x81\xE2\x80\x8B\xE2\x80\xAE<x", 9), 80,
       "    1 | e\xCC\x81\xE2\x80\x8B<U+202E><x\n"
       "      |          ^\n"},
      {"East Asian characters take two columns", Detail(1, 3, japanese + "<x", 6), 80,
       "    1 | " + japanese + "<x\n"
       "      |     ^\n"},
      {"at the end of the line, the column after it", Detail(1, 3, "<a", 2), 80,
       "    1 | <a\n"
       "      |   ^\n"},
      {"an empty line", Detail(4, 1, "", 0), 80,
       "    4 | \n"
       "      | ^\n"},
      {"a wide line number widens the margin", Detail(123456, 1, "x", 0), 80,
       "123456 | x\n"
       "       | ^\n"},
      {"the reader's cuts are marked", Detail(1, 300, "abc<def", 3, true, true), 80,
       "    1 | ...abc<def...\n"
       "      |       ^\n"},
      {"wider than the terminal: cut around the caret, never into the last column",
       Detail(1, 61, a60 + "X" + a60, 60), 30,
       "    1 | ..." + std::string(10, 'a') + "X" + std::string(4, 'a') + "...\n"
       "      |              ^\n"},
      {"cut at the end only, when the caret is near the start", Detail(1, 2, "aX" + a60, 1), 30,
       "    1 | aX" + std::string(16, 'a') + "...\n"
       "      |  ^\n"},
      {"cut at the start only, when the caret is near the end", Detail(1, 62, a60 + "Xa", 60), 30,
       "    1 | ..." + std::string(16, 'a') + "Xa\n"
       "      |                    ^\n"},
      {"no room for even the caret: the headline alone", Detail(1, 61, a60 + "X" + a60, 60), 9, ""},
      {"no position: the headline alone", xml::ErrorDetail(), 80, ""},
  };
  // A tab before the caret widens the caret's place too. In "\t<b>x</c>\t<", caret 5 is the '<' of
  // "</c>", and the leading tab makes it 8 + 4 = 12 columns in.
  for (const Case& c : cases) {
    DiagnosticStyle style;
    style.columns = c.columns;
    // A detail with a line is a parse error that shows its position in the headline. A detail
    // without one is paired with a cannot-open verdict, whose headline has only the path.
    const Outcome o = Entry(c.detail.line ? Verdict::kParseError : Verdict::kCannotOpen, "broken/x.xml", c.detail);
    const std::string head =
        c.detail.line ? "broken/x.xml:" + std::to_string(c.detail.line) + ":" + std::to_string(c.detail.column) +
                            ": error: Error reading end tag [end-tag]\n"
                      : "broken/x.xml: error: can not open file [cannot-open]\n";
    EXPECT_EQ(Diagnostic(o, style), head + c.shown) << c.what;
    // With the third argument false, only the headline is written, with no excerpt or caret lines.
    EXPECT_EQ(Diagnostic(o, style, false), head) << c.what;
  }
}

// Each note after the failure, as gcc writes them, with the line it points
// at where that is another one.
TEST(Diagnostic, NotesFollowTheFailure) {
  Outcome o = Entry(Verdict::kParseError, "pom.xml", Detail(9, 5, "    </dependencies>", 4));
  xml::ErrorNote opened;
  opened.text = "<dependency> is opened here and not closed";
  opened.line = 4;
  opened.column = 5;
  opened.excerpt = "    <dependency>";
  opened.caret = 4;
  xml::ErrorNote sameLine = opened;
  sameLine.text = "and here";
  sameLine.line = 9;
  sameLine.column = 7;
  o.error.notes = {opened, sameLine};
  // The gnu format is one line per failure and per note, never with excerpts.
  EXPECT_EQ(batch::GnuLines(o),
            "pom.xml:9:5: error: Error reading end tag [end-tag]\n"
            "pom.xml:4:5: note: <dependency> is opened here and not closed\n"
            "pom.xml:9:7: note: and here\n");
  // A default style gives no escape sequences.
  EXPECT_EQ(Diagnostic(o, {}),
            "pom.xml:9:5: error: Error reading end tag [end-tag]\n"
            "    9 |     </dependencies>\n"
            "      |     ^\n"
            "pom.xml:4:5: note: <dependency> is opened here and not closed\n"
            "    4 |     <dependency>\n"
            "      |     ^\n"
            "pom.xml:9:7: note: and here\n");
}

// Location is bold, the level word and the rule name share its colour (red for error, magenta for
// warning, cyan for note), and the caret is green. Each coloured run is closed by a reset followed
// by an erase to the end of the line.
TEST(Diagnostic, ColoursAsCompilersDo) {
  DiagnosticStyle style;
  style.colour = true;
  Outcome o = Entry(Verdict::kParseError, "a.xml", Detail(1, 2, "<a>", 1));
  o.error.notes.push_back({xml::Note::kOpenedHere, "<a> is opened here and not closed", 1, 1, 1, "<a>", 0});
  EXPECT_EQ(Diagnostic(o, style),
            "\x1b[01m\x1b[Ka.xml:1:2:\x1b[m\x1b[K \x1b[01;31m\x1b[Kerror: \x1b[m\x1b[KError reading end tag "
            "[\x1b[01;31m\x1b[Kend-tag\x1b[m\x1b[K]\n"
            "    1 | <a>\n"
            "      |  \x1b[01;32m\x1b[K^\x1b[m\x1b[K\n"
            "\x1b[01m\x1b[Ka.xml:1:1:\x1b[m\x1b[K \x1b[01;36m\x1b[Knote: \x1b[m\x1b[K<a> is opened here and not "
            "closed\n");
  // A directory that was not checked is a warning, not an error, and has no position.
  EXPECT_EQ(Diagnostic(Entry(Verdict::kDirectoryNotChecked, "sub"), style),
            "\x1b[01m\x1b[Ksub:\x1b[m\x1b[K \x1b[01;35m\x1b[Kwarning: \x1b[m\x1b[Kdirectory not checked "
            "[\x1b[01;35m\x1b[Kdirectory-not-checked\x1b[m\x1b[K]\n");
}

// A name or a message can send nothing to the terminal but what it shows,
// nor end the gnu line.
TEST(Diagnostic, ShowsControlsByTheirNumbers) {
  // The escape and the newline in the path are shown as <U+001B> and <U+000A>. The printable
  // "[31m" between them stays as it is, so the terminal gets no control and the line does not
  // break.
  const Outcome name = Entry(Verdict::kCannotOpen, "a\x1b[31m\nb.xml");
  EXPECT_EQ(Diagnostic(name, {}), "a<U+001B>[31m<U+000A>b.xml: error: can not open file [cannot-open]\n");
  // With no position there is no excerpt, so both forms give the same single line.
  EXPECT_EQ(batch::GnuLines(name), Diagnostic(name, {}));
  Outcome message = Entry(Verdict::kParseError, "a.xml", Detail(1, 2, "", 0));
  // A bidi override and a bell in the message text are shown by their numbers in the gnu line as
  // well.
  message.error.text = "'\xE2\x80\xAE\x07' here";
  EXPECT_EQ(batch::GnuLines(message), "a.xml:1:2: error: '<U+202E><U+0007>' here [end-tag]\n");
}

TEST(Diagnostic, HeadlinesSayWhatTheReportSays) {
  // An outcome that is not located keeps its path out of the location. The headline names the
  // report instead and puts the path after the message.
  Outcome bare = Entry(Verdict::kDirectoryNotChecked, "secret dir");
  bare.located = false;
  struct Case {
    Outcome outcome;
    Headline headline;
  };
  const std::vector<Case> cases = {
      {Entry(Verdict::kParseError, "sub/a.xml", Detail(3, 13, "", 0)),
       {"sub/a.xml:3:13", "error", "Error reading end tag", "end-tag"}},
      {Entry(Verdict::kCannotOpen, "sub/a.xml"), {"sub/a.xml", "error", "can not open file", "cannot-open"}},
      {Entry(Verdict::kNotChecked, "sub/a.xml"),
       {"sub/a.xml", "error", "file could not be checked (empty error text)", "not-checked"}},
      {Entry(Verdict::kDirectoryNotChecked, "sub/locked"),
       {"sub/locked", "warning", "directory not checked", "directory-not-checked"}},
      // Where a walk started without a path, and a directory a report gives by name only.
      {Entry(Verdict::kDirectoryNotChecked, ""), {".", "warning", "directory not checked", "directory-not-checked"}},
      {bare, {"xmlsweep-report", "warning", "directory not checked: secret dir", "directory-not-checked"}},
  };
  for (const Case& c : cases) {
    const Headline h = batch::HeadlineOf(c.outcome);
    // The message is streamed with each failing comparison so the row can be told apart.
    EXPECT_EQ(h.location, c.headline.location) << h.message;
    EXPECT_EQ(h.level, c.headline.level) << h.message;
    EXPECT_EQ(h.message, c.headline.message);
    EXPECT_EQ(h.rule, c.headline.rule) << h.message;
  }
}

}  // namespace
