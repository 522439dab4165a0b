// The HTML document type: 77 tags and 71 entities. The numbers of tags,
// attributes and entities are their positions in these tables; keep every
// order as it is. Some attribute tables are not sorted, and DL's "COMPACT "
// ends with a blank: SGML_FindAttribute searches them linearly.
#include "document/htmldtd.h"

// Works only on a real array, not on a pointer, where sizeof would give the pointer's size. The
// attribute tables therefore stand before s_tags, complete, and their counts follow by themselves
// when a name is added. COUNT(s_attrA) is 11.
#define COUNT(a) ((int32_t)(sizeof(a) / sizeof((a)[0])))

// Shared by many tags, from ADDED to VAR, so a change here changes them all. ID is attribute 0
// here but 2 in s_attrA: an attribute number means something only together with its tag.
static const char *const s_attrGen[] = {"ID", "INDEX", "LANG"};
static const char *const s_attrA[] = {
    "EFFECT", "HREF", "ID", "METHODS", "NAME", "PRINT", "REL", "REV", "SHAPE", "TITLE",
    "VISIBLE"
};
static const char *const s_attrArea[] = {"COORDS", "HREF", "NOHREF", "SHAPE"};
static const char *const s_attrBase[] = {"HREF"};
// Shared by BASEFONT and FONT, so the three attributes have the same numbers for both.
static const char *const s_attrFont[] = {"COLOR", "FACE", "SIZE"};
static const char *const s_attrBody[] = {"ALINK", "BACKGROUND", "BGCOLOR", "LINK", "TEXT", "VLINK"};
static const char *const s_attrBr[] = {"CLEAR"};
// Shared by CAPTION and P.
static const char *const s_attrAlign[] = {"ALIGN"};
// The blank belongs to the name only here; s_attrOl and s_attrUl have COMPACT without it. INDEX is
// number 2 in this table, but 1 in s_attrGen.
static const char *const s_attrDl[] = {"ID", "COMPACT ", "INDEX"};
static const char *const s_attrEmbed[] = {"HEIGHT", "PALETTE", "SRC", "WIDTH"};
// ACTION (0) and METHOD (4) are what Form_Begin takes as its two strings.
static const char *const s_attrForm[] = {"ACTION", "ID", "INDEX", "LANG", "METHOD"};
// Shared by the seven heading tags H1 to H7.
static const char *const s_attrH[] = {"ALIGN", "VISIBLE"};
static const char *const s_attrHr[] = {"ALIGN", "NOSHADE", "SIZE", "WIDTH"};
// Shared by IMAGE and IMG, which therefore number their attributes alike.
static const char *const s_attrImg[] = {
    "ALIGN", "ALT", "BORDER", "DOCK", "HEIGHT", "HSPACE", "ISMAP", "SRC", "USEMAP", "VSPACE",
    "WIDTH"
};
// Form_AddInput has a parameter for each of these except ERROR, but in another order, so a value
// must be matched by its number here and not by its place in the call. MAX is also the start of
// MAXLENGTH, so the two names differ only when compared in full.
static const char *const s_attrInput[] = {
    "ALIGN", "CHECKED", "DISABLED", "ERROR", "MAX", "MAXLENGTH", "MIN", "NAME", "SIZE", "SRC",
    "TYPE", "VALUE"
};
static const char *const s_attrIsindex[] = {"ACTION"};
// Not sorted, as INDEX follows LANG.
static const char *const s_attrL[] = {"ALIGN", "ID", "LANG", "INDEX"};
// Shows why the search has to be linear. A binary search for INDEX would look at LANG (1) first,
// go left because INDEX sorts before it, find only ID and miss the entry at 2.
static const char *const s_attrLi[] = {"ID", "LANG", "INDEX", "SRC"};
static const char *const s_attrLink[] = {"HREF", "IDREF", "METHODS", "REL", "REV"};
static const char *const s_attrMap[] = {"NAME"};
// META has only these two attributes; NAME has no number here.
static const char *const s_attrMeta[] = {"CONTENT", "HTTP-EQUIV"};
static const char *const s_attrNextid[] = {"N"};
// INDEX again follows LANG, while s_attrUl below has the two in alphabetical order. The same
// attribute is therefore 3 for OL and 2 for UL.
static const char *const s_attrOl[] = {"COMPACT", "ID", "LANG", "INDEX"};
// Form_AddOption takes SELECTED (2) and VALUE (3); it has no parameter for DISABLED or LANG.
static const char *const s_attrOption[] = {"DISABLED", "LANG", "SELECTED", "VALUE"};
// Form_BeginSelect takes MULTIPLE, NAME and SIZE, numbers 2 to 4.
static const char *const s_attrSelect[] = {"ERROR", "LANG", "MULTIPLE", "NAME", "SIZE"};
static const char *const s_attrTable[] = {
    "ALIGN", "BGCOLOR", "BORDER", "BORDERSTYLE", "CELLPADDING", "CELLSPACING", "NOWRAP",
    "WIDTH"
};
// Shared by TD and TH, so header and data cells number their attributes alike.
static const char *const s_attrCell[] = {
    "ALIGN", "BGCOLOR", "COLSPAN", "NOWRAP", "ROWSPAN", "VALIGN", "WIDTH"
};
// Form_BeginTextArea has parameters for six of these nine; DISABLED, ERROR and LANG have none.
static const char *const s_attrTextarea[] = {
    "COLS", "DISABLED", "ERROR", "LANG", "NAME", "NOHSCROLL", "NOVSCROLL", "ROWS", "WRAP"
};
static const char *const s_attrTr[] = {"ALIGN", "NOWRAP", "VALIGN"};
static const char *const s_attrUl[] = {"COMPACT", "ID", "INDEX", "LANG", "PLAIN", "WRAP"};

// Each row holds the name, the attribute table with its count, and the tag's kind. A tag without
// attributes has a null table and count 0, so the count must be looked at before the pointer. DD,
// DT, LI, OPTION, TD and TH are DTD_EMPTY like BR, although HTML lets them enclose content. A row
// inserted in the middle renumbers all later ones, and the numbers at the row ends must follow.
// With fewer rows than HTML_TAG_COUNT, the array ends in entries with a null name; with more, it
// does not compile.
static const DtdTag s_tags[HTML_TAG_COUNT] = {
    {"A", s_attrA, COUNT(s_attrA), DTD_NORMAL}, // 0
    {"ADDED", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 1
    {"ADDRESS", nullptr, 0, DTD_NORMAL}, // 2
    {"AREA", s_attrArea, COUNT(s_attrArea), DTD_EMPTY}, // 3
    {"ARG", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 4
    {"B", nullptr, 0, DTD_UNSTACKED}, // 5
    {"BASE", s_attrBase, COUNT(s_attrBase), DTD_NORMAL}, // 6
    {"BASEFONT", s_attrFont, COUNT(s_attrFont), DTD_EMPTY}, // 7
    {"BLOCKQUOTE", nullptr, 0, DTD_NORMAL}, // 8
    {"BODY", s_attrBody, COUNT(s_attrBody), DTD_NORMAL}, // 9
    {"BR", s_attrBr, COUNT(s_attrBr), DTD_EMPTY}, // 10
    {"CAPTION", s_attrAlign, COUNT(s_attrAlign), DTD_NORMAL}, // 11
    {"CENTER", nullptr, 0, DTD_UNSTACKED}, // 12
    {"CITE", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 13
    {"CMD", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 14
    {"CODE", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 15
    {"COMMENT", nullptr, 0, DTD_NORMAL}, // 16
    {"DD", s_attrGen, COUNT(s_attrGen), DTD_EMPTY}, // 17
    {"DFN", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 18
    {"DIR", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 19
    {"DL", s_attrDl, COUNT(s_attrDl), DTD_NORMAL}, // 20
    {"DT", s_attrGen, COUNT(s_attrGen), DTD_EMPTY}, // 21
    {"EM", s_attrGen, COUNT(s_attrGen), DTD_UNSTACKED}, // 22
    {"EMBED", s_attrEmbed, COUNT(s_attrEmbed), DTD_EMPTY}, // 23
    {"FONT", s_attrFont, COUNT(s_attrFont), DTD_UNSTACKED}, // 24
    {"FORM", s_attrForm, COUNT(s_attrForm), DTD_NORMAL}, // 25
    {"H1", s_attrH, COUNT(s_attrH), DTD_NORMAL}, // 26
    {"H2", s_attrH, COUNT(s_attrH), DTD_NORMAL}, // 27
    {"H3", s_attrH, COUNT(s_attrH), DTD_NORMAL}, // 28
    {"H4", s_attrH, COUNT(s_attrH), DTD_NORMAL}, // 29
    {"H5", s_attrH, COUNT(s_attrH), DTD_NORMAL}, // 30
    {"H6", s_attrH, COUNT(s_attrH), DTD_NORMAL}, // 31
    {"H7", s_attrH, COUNT(s_attrH), DTD_NORMAL}, // 32
    {"HEAD", nullptr, 0, DTD_NORMAL}, // 33
    {"HL", nullptr, 0, DTD_NORMAL}, // 34
    {"HR", s_attrHr, COUNT(s_attrHr), DTD_EMPTY}, // 35
    {"HTML", nullptr, 0, DTD_NORMAL}, // 36
    {"I", s_attrGen, COUNT(s_attrGen), DTD_UNSTACKED}, // 37
    {"IMAGE", s_attrImg, COUNT(s_attrImg), DTD_EMPTY}, // 38
    {"IMG", s_attrImg, COUNT(s_attrImg), DTD_EMPTY}, // 39
    {"INPUT", s_attrInput, COUNT(s_attrInput), DTD_EMPTY}, // 40
    {"ISINDEX", s_attrIsindex, COUNT(s_attrIsindex), DTD_EMPTY}, // 41
    {"KBD", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 42
    {"L", s_attrL, COUNT(s_attrL), DTD_NORMAL}, // 43
    {"LI", s_attrLi, COUNT(s_attrLi), DTD_EMPTY}, // 44
    {"LINK", s_attrLink, COUNT(s_attrLink), DTD_EMPTY}, // 45
    {"LISTING", nullptr, 0, DTD_LITERAL}, // 46
    {"LIT", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 47
    {"MAP", s_attrMap, COUNT(s_attrMap), DTD_NORMAL}, // 48
    {"MENU", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 49
    {"META", s_attrMeta, COUNT(s_attrMeta), DTD_EMPTY}, // 50
    {"NEXTID", s_attrNextid, COUNT(s_attrNextid), DTD_EMPTY}, // 51
    {"OL", s_attrOl, COUNT(s_attrOl), DTD_NORMAL}, // 52
    {"OPTION", s_attrOption, COUNT(s_attrOption), DTD_EMPTY}, // 53
    {"P", s_attrAlign, COUNT(s_attrAlign), DTD_UNSTACKED}, // 54
    {"PLAINTEXT", nullptr, 0, DTD_LITERAL}, // 55
    {"PRE", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 56
    {"Q", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 57
    {"S", s_attrGen, COUNT(s_attrGen), DTD_UNSTACKED}, // 58
    {"SAMP", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 59
    {"SELECT", s_attrSelect, COUNT(s_attrSelect), DTD_NORMAL}, // 60
    {"STRIKE", s_attrGen, COUNT(s_attrGen), DTD_UNSTACKED}, // 61
    {"STRONG", s_attrGen, COUNT(s_attrGen), DTD_UNSTACKED}, // 62
    {"TABLE", s_attrTable, COUNT(s_attrTable), DTD_NORMAL}, // 63
    {"TBODY", nullptr, 0, DTD_NORMAL}, // 64
    {"TD", s_attrCell, COUNT(s_attrCell), DTD_EMPTY}, // 65
    {"TEXTAREA", s_attrTextarea, COUNT(s_attrTextarea), DTD_LITERAL}, // 66
    {"TFOOT", nullptr, 0, DTD_NORMAL}, // 67
    {"TH", s_attrCell, COUNT(s_attrCell), DTD_EMPTY}, // 68
    {"THEAD", nullptr, 0, DTD_NORMAL}, // 69
    {"TITLE", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 70
    {"TR", s_attrTr, COUNT(s_attrTr), DTD_UNSTACKED}, // 71
    {"TT", s_attrGen, COUNT(s_attrGen), DTD_UNSTACKED}, // 72
    {"U", s_attrGen, COUNT(s_attrGen), DTD_UNSTACKED}, // 73
    {"UL", s_attrUl, COUNT(s_attrUl), DTD_NORMAL}, // 74
    {"VAR", s_attrGen, COUNT(s_attrGen), DTD_NORMAL}, // 75
    {"XMP", nullptr, 0, DTD_LITERAL}, // 76
};

// Names are without '&' and ';'. Case matters: Aacute is 1 and aacute is 30, with different
// characters, so a search that ignores case would mix them up. The order is that of the byte
// values, capitals before small letters, which puts AElig before Aacute and ETH before Eacute.
// Each position must match the one in s_entityTexts: amp is 34 in both. An entry added to only one
// of the arrays would give every later entity its neighbour's text.
static const char *const s_entityNames[HTML_ENTITY_COUNT] = {
    "AElig", // 0
    "Aacute", // 1
    "Acirc", // 2
    "Agrave", // 3
    "Aring", // 4
    "Atilde", // 5
    "Auml", // 6
    "Ccedil", // 7
    "ETH", // 8
    "Eacute", // 9
    "Ecirc", // 10
    "Egrave", // 11
    "Euml", // 12
    "Iacute", // 13
    "Icirc", // 14
    "Igrave", // 15
    "Iuml", // 16
    "Ntilde", // 17
    "Oacute", // 18
    "Ocirc", // 19
    "Ograve", // 20
    "Oslash", // 21
    "Otilde", // 22
    "Ouml", // 23
    "THORN", // 24
    "Uacute", // 25
    "Ucirc", // 26
    "Ugrave", // 27
    "Uuml", // 28
    "Yacute", // 29
    "aacute", // 30
    "acirc", // 31
    "aelig", // 32
    "agrave", // 33
    "amp", // 34
    "aring", // 35
    "atilde", // 36
    "auml", // 37
    "ccedil", // 38
    "copy", // 39
    "eacute", // 40
    "ecirc", // 41
    "egrave", // 42
    "eth", // 43
    "euml", // 44
    "gt", // 45
    "iacute", // 46
    "icirc", // 47
    "igrave", // 48
    "iuml", // 49
    "lt", // 50
    "nbsp", // 51
    "ntilde", // 52
    "oacute", // 53
    "ocirc", // 54
    "ograve", // 55
    "oslash", // 56
    "otilde", // 57
    "ouml", // 58
    "quot", // 59
    "reg", // 60
    "shy", // 61
    "szlig", // 62
    "thorn", // 63
    "trade", // 64
    "uacute", // 65
    "ucirc", // 66
    "ugrave", // 67
    "uuml", // 68
    "yacute", // 69
    "yuml", // 70
};

// ISO 8859-1 bytes; "shy" vanishes and "trade" is the ANSI code page's sign.
static const char *const s_entityTexts[HTML_ENTITY_COUNT] = {
    "\xC6", // AElig
    "\xC1", // Aacute
    "\xC2", // Acirc
    "\xC0", // Agrave
    "\xC5", // Aring
    "\xC3", // Atilde
    "\xC4", // Auml
    "\xC7", // Ccedil
    "\xD0", // ETH
    "\xC9", // Eacute
    "\xCA", // Ecirc
    "\xC8", // Egrave
    "\xCB", // Euml
    "\xCD", // Iacute
    "\xCE", // Icirc
    "\xCC", // Igrave
    "\xCF", // Iuml
    "\xD1", // Ntilde
    "\xD3", // Oacute
    "\xD4", // Ocirc
    "\xD2", // Ograve
    "\xD8", // Oslash
    "\xD5", // Otilde
    "\xD6", // Ouml
    "\xDE", // THORN
    "\xDA", // Uacute
    "\xDB", // Ucirc
    "\xD9", // Ugrave
    "\xDC", // Uuml
    "\xDD", // Yacute
    "\xE1", // aacute
    "\xE2", // acirc
    "\xE6", // aelig
    "\xE0", // agrave
    "&", // amp
    "\xE5", // aring
    "\xE3", // atilde
    "\xE4", // auml
    "\xE7", // ccedil
    "\xA9", // copy
    "\xE9", // eacute
    "\xEA", // ecirc
    "\xE8", // egrave
    "\xF0", // eth
    "\xEB", // euml
    ">", // gt
    "\xED", // iacute
    "\xEE", // icirc
    "\xEC", // igrave
    "\xEF", // iuml
    "<", // lt
    "\xA0", // nbsp
    "\xF1", // ntilde
    "\xF3", // oacute
    "\xF4", // ocirc
    "\xF2", // ograve
    "\xF8", // oslash
    "\xF5", // otilde
    "\xF6", // ouml
    "\"", // quot
    "\xAE", // reg
    "", // shy
    "\xDF", // szlig
    "\xFE", // thorn
    "\x99", // trade
    "\xFA", // uacute
    "\xFB", // ucirc
    "\xF9", // ugrave
    "\xFC", // uuml
    "\xFD", // yacute
    "\xFF", // yuml
};

// Ties the tables together by pointer, without copying them; they are static, so the pointers hold
// for the whole run. One count serves both entity arrays, which must therefore stay equally long.
// A const object at namespace scope is private to its file in C++ unless declared extern first, so
// other files can link to this one only when such a declaration comes before it.
const SGML_Dtd HTML_Dtd = {s_tags, HTML_TAG_COUNT, s_entityNames, s_entityTexts,
                             HTML_ENTITY_COUNT};
