// The reader's fast loops agree with their plain versions: the scanners on
// 8-bit and 16-bit text, and the tree's UTF-8 decoding with the platform's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "xml/scan.h"
#include "xml/tree.h"

namespace {

// Text placed as the reader places it: zero-terminated, with zeroed padding.
template <typename Char>
class PaddedText {
 public:
  explicit PaddedText(const std::basic_string<Char>& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(Char) + xml::kTextPadding;
    data_ = static_cast<Char*>(std::malloc(bytes));
    std::memset(data_, 0, bytes);
    if (!text.empty()) std::memcpy(data_, text.data(), text.size() * sizeof(Char));
  }
  ~PaddedText() { std::free(data_); }
  PaddedText(const PaddedText&) = delete;
  PaddedText& operator=(const PaddedText&) = delete;
  const Char* data() const { return data_; }

 private:
  Char* data_;
};

template <typename Char>
void ExpectSameAtEveryStart(const std::basic_string<Char>& text) {
  PaddedText<Char> t(text);
  for (std::size_t start = 0; start <= text.size(); ++start) {
    const Char* p = t.data() + start;
    ASSERT_EQ(xml::ScanPlainText(p), xml::ScanPlainTextPortable(p)) << "start " << start;
    ASSERT_EQ(xml::SkipBlanks(p), xml::SkipBlanksPortable(p)) << "start " << start;
    ASSERT_EQ(xml::ScanXmlText<false>(p), xml::ScanXmlTextPortable<false>(p)) << "start " << start;
    ASSERT_EQ(xml::ScanXmlText<true>(p), xml::ScanXmlTextPortable<true>(p)) << "start " << start;
    for (const Char unit : {'"', '\'', '>', '<'}) {
      ASSERT_EQ(xml::FindUnit(p, unit), xml::FindUnitPortable(p, unit)) << "start " << start;
    }
    ASSERT_EQ((xml::ScanValue<'"', false>(p)), xml::ScanValuePortable<false>(p, Char('"'))) << "start " << start;
    ASSERT_EQ((xml::ScanValue<'\'', false>(p)), xml::ScanValuePortable<false>(p, Char('\''))) << "start " << start;
    ASSERT_EQ((xml::ScanValue<'"', true>(p)), xml::ScanValuePortable<true>(p, Char('"'))) << "start " << start;
    ASSERT_EQ((xml::ScanValue<'\0', false>(p)), xml::ScanValuePortable<false>(p, Char(0))) << "start " << start;
  }
}

// Units that stop a scanner, and units that look like them in one byte
// (their low byte, or the byte a unit past 0x7F narrows to) or lie above
// 0x7FFF; the 8-bit alphabet has every kind of UTF-8 byte, and
// bytes with the low four bits of "<", "&" and "]" (",", "6", 0x9D).
const std::vector<char16_t> kUnits = {u'a', u' ', u'\t', u'\n', u'\r', u'<', u'&', u'"', u'\'', u'>', u']', 1,
                                      31,   32,   0x3c00, 0x2000, 0x0a00, 0xfffe, 0x8000, 0x263c,
                                      0x00bc, 0x00ff, 0x013c, 0x7f26, 0x805d};
const std::vector<unsigned char> kBytes = {'a',  ' ',  '\t', '\n', '\r', '<',  '&',  '"',  '\'', '>', ']', ',', '6', 1,
                                           31,   32,   0x80, 0xBC, 0xC3, 0xE2, 0xF0, 0xFF, 0xA0, 0x8A, 0x9D, 0x7F};

template <typename Char>
void ExpectScannersAgree(const std::vector<Char>& alphabet) {
  for (const Char stop : alphabet) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::basic_string<Char> text(40, at % 2 ? Char('x') : Char(' '));
      text[at] = stop;
      ExpectSameAtEveryStart(text);
    }
  }
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::basic_string<Char> text(random() % 70, Char('a'));
    for (auto& u : text) u = random() % 4 ? Char('a') : alphabet[random() % alphabet.size()];
    ExpectSameAtEveryStart(text);
  }
  ExpectSameAtEveryStart(std::basic_string<Char>());
}

TEST(Scanners, StopWhereTheirPortableLoopsStopIn16BitText) { ExpectScannersAgree(kUnits); }
TEST(Scanners, StopWhereTheirPortableLoopsStopIn8BitText) { ExpectScannersAgree(kBytes); }

// The tree decodes each stored stretch of 8-bit text on its own, sixteen
// bytes at a time: any stretch of any bytes gives what the platform's UTF-8
// decoder gives for it.
TEST(DecodeText, AgreesWithTheUtf8DecoderOnEveryStretch) {
  std::mt19937 random(5);
  const unsigned char awkward[] = {0x80, 0xBF, 0xC2, 0xC3, 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0};
  for (int round = 0; round < 300; ++round) {
    std::basic_string<unsigned char> bytes(random() % 60, 'a');
    for (auto& b : bytes) {
      b = random() % 3 ? static_cast<unsigned char>(0x20 + random() % 95) : awkward[random() % std::size(awkward)];
    }
    PaddedText<unsigned char> text(bytes);
    for (std::size_t begin = 0; begin <= bytes.size(); ++begin) {
      for (std::size_t end = begin; end <= bytes.size(); ++end) {
        std::vector<char16_t> got(end - begin + xml::kDecodeSlack), want(end - begin + 1);
        const std::size_t n = xml::DecodeText(text.data() + begin, text.data() + end, got.data());
        const auto m = platform::DecodeUtf8(text.data() + begin, end - begin, want.data());
        ASSERT_EQ(std::u16string(got.data(), n), std::u16string(want.data(), static_cast<std::size_t>(m)))
            << "round " << round << ", bytes " << begin << " to " << end;
      }
    }
  }
}

TEST(NameClasses, MatchTheNameRule) {
  for (unsigned c = 0; c < 0x10000; ++c) {
    const auto u = static_cast<char16_t>(c);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool start = letter || c == '_';
    const bool more = start || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '.';
    ASSERT_EQ(xml::IsNameStart(u), start) << c;
    ASSERT_EQ(xml::IsNameChar(u), more) << c;
    if (c < 256) {
      ASSERT_EQ(xml::IsNameStart(static_cast<unsigned char>(c)), start) << c;
      ASSERT_EQ(xml::IsNameChar(static_cast<unsigned char>(c)), more) << c;
      ASSERT_EQ(xml::IsWhitespace(static_cast<unsigned char>(c)), c == 9 || c == 10 || c == 13 || c == 32) << c;
    }
  }
}

// Whether a piece of a file holds a zero: one zero anywhere in pieces of
// every length around the vector loops' rounds, at every offset, bytes and
// units, with nonzero neighbours that share a byte with zero (0x0100, 0x8000).
template <typename Char, typename HasZero>
void ExpectZeroFoundWherever(HasZero has) {
  for (const std::size_t length : {0u, 1u, 15u, 16u, 31u, 127u, 128u, 255u, 256u, 257u, 600u}) {
    std::vector<Char> piece(length + 1, static_cast<Char>(sizeof(Char) == 1 ? 0x80 : 0x8000));
    for (std::size_t i = 0; i < length; i += 2) piece[i] = static_cast<Char>(sizeof(Char) == 1 ? 'a' : 0x0100);
    piece[length] = 0;  // just past the piece: never looked at
    for (std::size_t start = 0; start < 4 && start <= length; ++start) {
      EXPECT_FALSE(has(piece.data() + start, length - start)) << length << " from " << start;
    }
    for (std::size_t zero = 0; zero < length; ++zero) {
      const Char kept = piece[zero];
      piece[zero] = 0;
      EXPECT_TRUE(has(piece.data(), length)) << length << " at " << zero;
      EXPECT_EQ(has(piece.data() + 1, length - 1), zero >= 1) << length << " at " << zero;
      piece[zero] = kept;
    }
  }
}

TEST(HasZero, FindsOneZeroWherever) {
  const auto check = [](auto has) {
    ExpectZeroFoundWherever<xml::Byte>([&](const xml::Byte* p, std::size_t n) { return has(p, n); });
    ExpectZeroFoundWherever<xml::Unit>([&](const xml::Unit* p, std::size_t n) { return has(p, n); });
  };
  check([](const auto* p, std::size_t n) { return xml::HasZero(p, n); });
  check([](const auto* p, std::size_t n) { return xml::HasZeroPortable(p, n); });
#if defined(XMLSWEEP_HAS_AVX2_PATH)
  check([](const auto* p, std::size_t n) { return xml::HasZeroSse2(p, n); });
  if (__builtin_cpu_supports("avx2")) check([](const auto* p, std::size_t n) { return xml::HasZeroAvx2(p, n); });
#endif
}

}  // namespace
