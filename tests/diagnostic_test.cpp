// A failure as it is shown at a terminal: the headline, the line of the
// file with its caret, cut to the terminal's width, and its colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/diagnostic.h"
#include "test_util.h"

namespace {

using batch::Diagnostic;
using batch::DiagnosticStyle;
using batch::Headline;

xml::ErrorDetail Detail(std::int64_t line, std::int64_t column, std::string excerpt, std::size_t caret,
                        bool cutBefore = false, bool cutAfter = false) {
  xml::ErrorDetail d;
  d.line = line;
  d.column = column;
  d.message = xml::Message::kEndTag;
  d.excerpt = std::move(excerpt);
  d.caret = caret;
  d.cutBefore = cutBefore;
  d.cutAfter = cutAfter;
  return d;
}

TEST(Diagnostic, ShowsTheLineAndACaretUnderThePosition) {
  const Headline end{"broken/mismatched.xml:3:13", "error", "Error reading end tag"};
  const std::string head = "broken/mismatched.xml:3:13: error: Error reading end tag\n";
  const std::string a60 = std::string(60, 'a');
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";  // two characters, two columns each
  struct Case {
    const char* what;
    xml::ErrorDetail detail;
    int columns;
    std::string shown;  // after the headline
  };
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
  for (const Case& c : cases) {
    DiagnosticStyle style;
    style.columns = c.columns;
    EXPECT_EQ(Diagnostic(end, c.detail, style), head + c.shown) << c.what;
  }
}

TEST(Diagnostic, ColoursAsCompilersDo) {
  DiagnosticStyle style;
  style.colour = true;
  EXPECT_EQ(Diagnostic({"a.xml:1:2", "error", "Error reading end tag"}, Detail(1, 2, "<a>", 1), style),
            "\x1b[01m\x1b[Ka.xml:1:2:\x1b[m\x1b[K \x1b[01;31m\x1b[Kerror: \x1b[m\x1b[KError reading end tag\n"
            "    1 | <a>\n"
            "      |  \x1b[01;32m\x1b[K^\x1b[m\x1b[K\n");
  EXPECT_EQ(Diagnostic({"sub", "warning", "directory not checked"}, xml::ErrorDetail(), style),
            "\x1b[01m\x1b[Ksub:\x1b[m\x1b[K \x1b[01;35m\x1b[Kwarning: \x1b[m\x1b[Kdirectory not checked\n");
}

// A name or a message can send nothing to the terminal but what it shows.
TEST(Diagnostic, ShowsControlsByTheirNumbers) {
  EXPECT_EQ(Diagnostic({"a\x1b[31m\nb.xml", "error", "can not open file"}, xml::ErrorDetail(), {}),
            "a<U+001B>[31m<U+000A>b.xml: error: can not open file\n");
  EXPECT_EQ(Diagnostic({"a.xml:1:2", "error", "'\xE2\x80\xAE\x07' here"}, xml::ErrorDetail(), {}),
            "a.xml:1:2: error: '<U+202E><U+0007>' here\n");
}

TEST(Diagnostic, HeadlinesSayWhatTheReportSays) {
  const auto entry = [](batch::Verdict verdict, xml::ErrorDetail error = {}) {
    batch::Outcome o;
    o.verdict = verdict;
    o.path = verdict == batch::Verdict::kDirectoryNotChecked ? "sub/locked" : "sub/a.xml";
    o.error = std::move(error);
    return o;
  };
  xml::ErrorDetail endTag = Detail(3, 13, "", 0);
  endTag.text = "Error reading end tag";
  struct Case {
    batch::Outcome outcome;
    std::string location, level, message;
  };
  const std::vector<Case> cases = {
      {entry(batch::Verdict::kParseError, endTag), "sub/a.xml:3:13", "error", "Error reading end tag"},
      {entry(batch::Verdict::kCannotOpen), "sub/a.xml", "error", "can not open file"},
      {entry(batch::Verdict::kNotChecked), "sub/a.xml", "error", "file could not be checked (empty error text)"},
      {entry(batch::Verdict::kDirectoryNotChecked), "sub/locked", "warning", "directory not checked"},
  };
  for (const Case& c : cases) {
    const Headline h = batch::HeadlineOf(c.outcome);
    EXPECT_EQ(h.location, c.location) << h.message;
    EXPECT_EQ(h.level, c.level) << h.message;
    EXPECT_EQ(h.message, c.message);
  }
}

}  // namespace
