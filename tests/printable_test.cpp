// Names and lines of files as every program shows them: nothing in a name
// or in a file can make a line of its own or reach a terminal raw, in any
// program or format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/printable.h"
#include "pty_run.h"
#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::WriteFile;
namespace fs = std::filesystem;

// What could end a line, start an escape sequence or reorder the line is
// shown by its number; the rest as it is.
TEST(Printable, ShowsWhatCouldEndALineOrReachATerminalByItsNumber) {
  const struct {
    const char* text;
    const char* shown;
  } kCases[] = {
      {"plain \xC3\xA9t\xC3\xA9 \xE6\x97\xA5", "plain \xC3\xA9t\xC3\xA9 \xE6\x97\xA5"},
      {"a\nb\rc\td", "a<U+000A>b<U+000D>c<U+0009>d"},
      {"\x1b[31m\x07\x7f", "<U+001B>[31m<U+0007><U+007F>"},
      {"\xC2\x9B" "31m\xC2\x9D" "52\xC2\x85", "<U+009B>31m<U+009D>52<U+0085>"},  // CSI, OSC, NEL
      {"\xE2\x80\xAE" "cba\xE2\x80\xAC\xD8\x9C\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8E\xE2\x80\x8F",
       "<U+202E>cba<U+202C><U+061C><U+2066><U+2069><U+200E><U+200F>"},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9", "a<U+2028>b<U+2029>"},
      {"\xFF\xC3\x28\xE2\x80", "<FF><C3>(<E2><80>"},  // no UTF-8
      {"e\xCC\x81\xE2\x80\x8B\xEF\xB8\x8F", "e\xCC\x81\xE2\x80\x8B\xEF\xB8\x8F"},  // marks and format characters
  };
  for (const auto& c : kCases) EXPECT_EQ(batch::Shown(c.text), c.shown) << testutil::Printable(std::string(c.text));
}

#ifndef _WIN32
// The sequences that must never be in what a program writes for people or
// line-reading tools: C0 controls but the line end (and, at a terminal,
// CR), DEL, C1 controls, bidi controls, line and paragraph separators.
std::string Raw(const std::string& bytes, bool terminal) {
  static const std::vector<std::string> kForbidden = {
      "\xD8\x9C",     "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAA",
      "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7",
      "\xE2\x81\xA8", "\xE2\x81\xA9"};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if ((c < 0x20 && c != '\n' && !(terminal && c == '\r')) || c == 0x7F) return "control byte " + std::to_string(c);
    const auto next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return "C1 control " + std::to_string(next);
  }
  for (const std::string& f : kForbidden) {
    if (bytes.find(f) != std::string::npos) return "raw " + testutil::Printable(f);
  }
  return "";
}

// The names of the attacks: a line forged into the gnu format, escape
// sequences (colour, a terminal's title, an OSC 8 link, OSC 52 writing the
// clipboard), BEL, CR, C1 controls, a bidi override, a line separator.
// Each file fails with a note; one more holds such bytes on its failing line.
TEST(Printable, HostileNamesAndContentReachNoOutputRaw) {
  TempDir t;
  const std::vector<std::string> names = {
      "a\nmain.c:10:5: error: forged\nz.xml",
      "\x1b[31mred\x1b]0;title\x07.xml",
      "\x1b]8;;http:\\\\example.org\x1b\\link\x1b]8;;\x1b\\.xml",
      "\x1b]52;c;ZXZpbA==\x07.xml",
      "bell\x07 cr\r.xml",
      "c1\xC2\x9B" "31m\xC2\x9D" "52;c;x\xC2\x9C.xml",
      "\xE2\x80\xAE" "lmx.evil\xE2\x80\xAC.xml",
      "ls\xE2\x80\xA8ps\xE2\x80\xA9.xml",
  };
  for (const std::string& name : names) WriteFile(t.path() / "tree" / name, "<a>\n</b>\n");
  WriteFile(t.path() / "tree" / "content.xml",
            "<a>\x1b]52;c;ZXZpbA==\x07\xC2\x9B" "2J\xE2\x80\xAE\xE2\x80\xA8\r</b>\n");
  const std::size_t failures = names.size() + 1;
  const fs::path tree = t.path() / "tree";
  const std::string check = testutil::BuiltPath(XMLSWEEP_CHECK_EXE);
  const std::string report = testutil::BuiltPath(XMLSWEEP_REPORT_EXE);
  ASSERT_EQ(testutil::RunIn(tree, testutil::BuiltPath(XMLSWEEP_EXE) + " > /dev/null 2>&1"),
            static_cast<int>(failures));

  // One line for each failure, and in the gnu format one for each note,
  // whether xmlsweep-check checked the files or xmlsweep-report read the
  // report (whose names hold "?" for control bytes: no file of that name
  // gives it notes).
  for (const std::string& program : {check, report}) {
    for (const char* format : {"gnu", "github"}) {
      const std::string what = program + " --format " + format;
      const testutil::Output o = testutil::RunCapturing(tree, what);
      EXPECT_EQ(Raw(o.out, false), "") << what << ": " << testutil::Printable(o.out);
      const bool gnu = std::string(format) == "gnu";
      std::size_t failed = 0;
      for (std::size_t from = 0, end; (end = o.out.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = o.out.substr(from, end - from);
        const bool failure = gnu ? line.ends_with(" [end-tag]") : line.starts_with("::error file=");
        failed += failure ? 1 : 0;
        EXPECT_TRUE(failure || (gnu && line.ends_with(": note: <a> is opened here and not closed")))
            << what << ": " << testutil::Printable(line);
      }
      EXPECT_EQ(failed, failures) << what << ": " << o.out;
      EXPECT_EQ(o.err, "") << what;
    }
  }
  // JSON keeps each name whole, escaped as JSON escapes; JUnit stays XML.
  const testutil::Output json = testutil::RunCapturing(tree, check + " --format json");
  EXPECT_NE(json.out.find("\"a\\nmain.c:10:5: error: forged\\nz.xml\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"\\u001b]52;c;ZXZpbA==\\u0007.xml\""), std::string::npos) << json.out;
  if (testutil::RunIn(tree, "command -v xmllint > /dev/null") == 0) {
    EXPECT_EQ(testutil::RunIn(tree, check + " --format junit | xmllint --noout -"), 0);
  }

  // At a terminal: the failures with their lines and the summary, nothing
  // raw but the line ends; xmlsweep's progress line redraws with CR.
  for (const std::string& command : {testutil::BuiltPath(XMLSWEEP_EXE), check}) {
    const testutil::TerminalRun run = testutil::RunAtTerminal(tree, "export NO_COLOR=1; " + command, 200);
    EXPECT_EQ(Raw(run.shown, true), "") << command << ": " << testutil::Printable(run.shown);
    EXPECT_NE(run.shown.find("content.xml:1:"), std::string::npos) << testutil::Printable(run.shown);
  }

  // A report named by an argument: the message that quotes it.
  const testutil::Output o =
      testutil::RunCapturing(tree, report + " \"$(printf '\\033]52;c;x\\007\\302\\233.txt')\"");
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.err, "xmlsweep-report: <U+001B>]52;c;x<U+0007><U+009B>.txt: cannot read: no such file\n");
}
#endif

}  // namespace
