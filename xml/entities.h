// Element text, one character at a time: plain units, decimal character
// references and the named entities of a fixed table.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>

#include "xml/text.h"

namespace xml {

struct Entity {
  const Unit* name;  // zero-terminated; the table ends with an empty name
  Unit code;
};

// The named entities in lookup order, then the empty end entry. The order
// matters: the first entry that matches wins. Each comment gives the index
// of the row's first entry.
inline constexpr Entity EntityTable[] = {
    {u"quot", 34}, {u"amp", 38}, {u"lt", 60}, {u"gt", 62}, {u"nbsp", 160}, {u"iexcl", 161},  // 0
    {u"cent", 162}, {u"pound", 163}, {u"curren", 164}, {u"yen", 165}, {u"brvbar", 166}, {u"brkbar", 166},  // 6
    {u"sect", 167}, {u"uml", 168}, {u"die", 168}, {u"copy", 169}, {u"ordf", 170}, {u"laquo", 171},  // 12
    {u"not", 172}, {u"shy", 173}, {u"reg", 174}, {u"hibar", 175}, {u"macr", 175}, {u"deg", 176},  // 18
    {u"plusmn", 177}, {u"sup2", 178}, {u"sup3", 179}, {u"acute", 180}, {u"micro", 181}, {u"para", 182},  // 24
    {u"middot", 183}, {u"cedil", 184}, {u"sup1", 185}, {u"ordm", 186}, {u"raquo", 187}, {u"frac14", 188},  // 30
    {u"frac12", 189}, {u"frac34", 190}, {u"iquest", 191}, {u"Agrave", 192}, {u"Aacute", 193}, {u"Acirc", 194},  // 36
    {u"Atilde", 195}, {u"Auml", 196}, {u"Aring", 197}, {u"AElig", 198}, {u"Ccedil", 199}, {u"Egrave", 200},  // 42
    {u"Eacute", 201}, {u"Ecirc", 202}, {u"Euml", 203}, {u"Igrave", 204}, {u"Iacute", 205}, {u"Icirc", 206},  // 48
    {u"Iuml", 207}, {u"ETH", 208}, {u"Dstrok", 208}, {u"Ntilde", 209}, {u"Ograve", 210}, {u"Oacute", 211},  // 54
    {u"Ocirc", 212}, {u"Otilde", 213}, {u"Ouml", 214}, {u"times", 215}, {u"Oslash", 216}, {u"Ugrave", 217},  // 60
    {u"Uacute", 218}, {u"Ucirc", 219}, {u"Uuml", 220}, {u"Yacute", 221}, {u"THORN", 222}, {u"szlig", 223},  // 66
    {u"agrave", 224}, {u"aacute", 225}, {u"acirc", 226}, {u"atilde", 227}, {u"auml", 228}, {u"aring", 229},  // 72
    {u"aelig", 230}, {u"ccedil", 231}, {u"egrave", 232}, {u"eacute", 233}, {u"ecirc", 234}, {u"euml", 235},  // 78
    {u"igrave", 236}, {u"iacute", 237}, {u"icirc", 238}, {u"iuml", 239}, {u"eth", 240}, {u"ntilde", 241},  // 84
    {u"ograve", 242}, {u"oacute", 243}, {u"ocirc", 244}, {u"otilde", 245}, {u"ouml", 246}, {u"divide", 247},  // 90
    {u"oslash", 248}, {u"ugrave", 249}, {u"uacute", 250}, {u"ucirc", 251}, {u"uuml", 252}, {u"yacute", 253},  // 96
    {u"thorn", 254}, {u"yuml", 255},  // 102
    {u"", 0},
};
inline constexpr int kEntityCount = static_cast<int>(std::size(EntityTable)) - 1;


// Reads one character at `cursor` and moves the cursor past it: a plain
// unit (control units other than tab, line feed and carriage return read as
// a space), a decimal reference or a named entity. Never fails: what cannot
// be decoded comes back as "&" with the cursor just after it. Gives nothing
// at the terminating zero (the cursor stays there), and for a reference
// whose value has zero as its low 16 bits; a larger value keeps its low 16
// bits. In 8-bit text the unit at the cursor must be ASCII.
template <typename Char>
std::optional<Unit> ReadChar(const Char*& cursor);

// The code of the entity `name` (length units), or 0 when no entry matches.
Unit LookUpEntity(const Unit* name, int length);

}  // namespace xml
