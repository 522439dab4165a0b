/*
 * Turns HTML arriving in pieces of any size into calls on a target object: characters, entities,
 * element starts and element ends. The outside calls pass each character first to a counter that
 * also builds a source copy, then to a state machine that holds its whole position in the parser,
 * so input may break off anywhere and go on in the next call. Names, values and references gather
 * in one shared token, which a state must use before another clears it. Open elements form a list
 * with the innermost first. A parser ends through either the free or the abort call, which also
 * ends the target.
 */
#include "document/sgml.h"

#include <stddef.h>
#include <string.h>

#include "core/buf.h"
#include "core/chunk.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/request.h"
#include "resources/strings.h"

// Shared by all parsers and zero until set. Callers test each function pointer before using it, so
// a host may supply only some of them.
static SGML_Host s_host;

// The structure is copied, so the caller need not keep its own. Null clears every callback and so
// turns off messages and progress.
void SGML_SetHost(const SGML_Host *host)
{
    if (host) s_host = *host;
    else memset(&s_host, 0, sizeof s_host);
}

// The functions listed here take a plain stream and cast it to SGMLParser, so this class belongs
// only on objects made by SGML_Create.
static const StreamClass s_sgmlClass = {
    "SGMLParser",
    "Receiving HTML document: %s",
    "Receiving HTML document (%s): %s",
    nullptr,
    SGML_Free,
    SGML_Abort,
    SGML_PutChar,
    SGML_PutString,
    SGML_Write,
};

const StreamClass *SGML_Class(void)
{
    return &s_sgmlClass;
}

// ---- character classes and comparisons (ASCII only: the results must not
// depend on the run-time locale)

static int SGML_IsSpace(unsigned char c)
{
    // Control characters, tab, CR and LF count as blanks too. The argument is unsigned, so bytes
    // from 128 up do not.
    return c <= 32;
}

static int SGML_IsAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

static int SGML_IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

static int SGML_IsLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A reference is closed by ';' or by the end of its line, and only those
// belong to it: any other character after the name is text again.
static int SGML_ClosesReference(unsigned char c)
{
    return c == ';' || c == '\r' || c == '\n';
}

static unsigned char SGML_Upper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 'a' + 'A') : c;
}

static unsigned char SGML_Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

// Both sides are folded to upper case before they are ordered. SGML_FindTag relies on this, so the
// tag table has to be sorted by upper-case spelling.
static int SGML_CaseCmp(const char *a, const char *b)
{
    for (;; a++, b++) {
        unsigned char ca = SGML_Upper((unsigned char)*a), cb = SGML_Upper((unsigned char)*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
}

// Equal ignoring case, where blanks that end the table's name do not count.
static int SGML_AttributeMatches(const char *tableName, const char *name)
{
    // If the table's name is shorter, its terminator differs from the character in name and the
    // loop returns before reading past it. A table entry "SRC  " matches "src", but blanks at the
    // end of name are not forgiven.
    for (; *name; tableName++, name++)
        if (SGML_Upper((unsigned char)*tableName) != SGML_Upper((unsigned char)*name)) return 0;
    while (*tableName == ' ') tableName++;
    return *tableName == '\0';
}

// ---- document type lookups

const DtdTag *SGML_FindTag(const SGML_Dtd *dtd, const char *name)
{
    if (!dtd || !name) return nullptr;
    // An empty table makes high -1, so the loop is not entered.
    int32_t low = 0, high = dtd->tagCount - 1;
    while (low <= high) {
        int32_t mid = low + (high - low) / 2;
        int cmp = SGML_CaseCmp(name, dtd->tags[mid].name);
        if (cmp == 0) return &dtd->tags[mid];
        if (cmp < 0) high = mid - 1;
        else low = mid + 1;
    }
    return nullptr;
}

int32_t SGML_TagNumber(const SGML_Dtd *dtd, const DtdTag *tag)
{
    // A tag's number is its index in the table, so a pointer from outside this dtd's table gives
    // -1 instead of a meaningless difference.
    if (!dtd || !tag || tag < dtd->tags || tag >= dtd->tags + dtd->tagCount) return -1;
    return (int32_t)(tag - dtd->tags);
}

// A few attribute tables are not in order, so this is a linear search; no
// table has more than a dozen names.
int32_t SGML_FindTagAttribute(const DtdTag *tag, const char *name)
{
    if (!tag || !name || !*name) return -1;
    // The second bound matters because callers use the result directly as an index into present
    // and values, and the values array is walked up to SGML_MAX_ATTRIBUTES.
    for (int32_t i = 0; i < tag->attributeCount && i < SGML_MAX_ATTRIBUTES; i++)
        if (SGML_AttributeMatches(tag->attributes[i], name)) return i;
    return -1;
}

int32_t SGML_FindAttribute(const SGMLParser *parser, const char *name)
{
    return parser ? SGML_FindTagAttribute(parser->currentTag, name) : -1;
}

// Exact byte order, a prefix before the longer name.
static int SGML_EntityCmp(const char *name, int32_t length, const char *entity)
{
    // The length ends the name, so it needs no terminator and may be the start of a longer text.
    // Against "amp", the name "am" gives -1, "amp" gives 0 and "ampx" gives 1.
    for (int32_t i = 0;; i++) {
        unsigned char e = (unsigned char)entity[i];
        if (i == length) return e ? -1 : 0;
        unsigned char c = (unsigned char)name[i];
        if (!e) return 1;
        if (c != e) return c < e ? -1 : 1;
    }
}

// A binary search, so entityNames must be in plain byte order, capitals before small letters. Case
// counts here; SGML_HandleEntity tries other spellings itself.
int32_t SGML_FindEntity(const SGML_Dtd *dtd, const char *name, int32_t length)
{
    if (!dtd || !name || length <= 0) return -1;
    int32_t low = 0, high = dtd->entityCount - 1;
    while (low <= high) {
        int32_t mid = low + (high - low) / 2;
        int cmp = SGML_EntityCmp(name, length, dtd->entityNames[mid]);
        if (cmp == 0) return mid;
        if (cmp < 0) high = mid - 1;
        else low = mid + 1;
    }
    return -1;
}

// ---- numeric references

// Code points above 255 that the ANSI code page has, with their bytes.
static const struct {
    uint16_t code;
    uint8_t byte;
} s_ansiExtra[] = {
    {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0178, 0x9F},
    {0x017D, 0x8E}, {0x017E, 0x9E}, {0x0192, 0x83}, {0x02C6, 0x88}, {0x02DC, 0x98},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82},
    {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84}, {0x2020, 0x86}, {0x2021, 0x87},
    {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B}, {0x203A, 0x9B},
    {0x20AC, 0x80}, {0x2122, 0x99},
};

// Codes up to 255 pass through as bytes, including 0, which callers take as "no character". 8212
// is 0x2014 and gives 0x97; a larger code that is not in the table gives '?'.
int SGML_CharFromCode(uint32_t code)
{
    if (code <= 255) return (int)code;
    for (size_t i = 0; i < sizeof s_ansiExtra / sizeof s_ansiExtra[0]; i++)
        if (s_ansiExtra[i].code == code) return s_ansiExtra[i].byte;
    return '?';
}

// The decimal value of the leading digits, held at a value above every code
// point instead of wrapping.
static uint32_t SGML_LeadingNumber(const char *text, int32_t length)
{
    const uint32_t limit = 0x7FFFFFFFu;
    uint32_t value = 0;
    for (int32_t i = 0; i < length && SGML_IsDigit((unsigned char)text[i]); i++) {
        uint32_t digit = (uint32_t)(text[i] - '0');
        // The test comes before the multiplication, so nothing overflows. With 214748364 so far, a
        // digit 7 gives exactly 2147483647, while an 8 exceeds the bound and gives the limit. Once
        // there, the value stays there for all further digits.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return value;
}

// ---- the token

static void SGML_TokenClear(SGMLParser *p)
{
    p->token->length = 0; // keeps the storage for the next token
}

static void SGML_TokenAdd(SGMLParser *p, unsigned char c)
{
    Chunk_PutChar(p->token, (char)c); // a character that finds no memory is lost
}

static int32_t SGML_TokenLength(const SGMLParser *p)
{
    return p->token->length;
}

// The token as a terminated string (the terminator is not counted).
static const char *SGML_TokenText(SGMLParser *p)
{
    if (Chunk_PutChar(p->token, '\0') < 0) {
        // Without room for a terminator it takes the place of the last character, so "HREF" reads
        // as "HRE" and the length shrinks to agree with the text.
        if (p->token->length > 0 && p->token->data) {
            p->token->data[p->token->length - 1] = '\0'; // no room: lose the last character
            p->token->length--;
            return p->token->data;
        }
        return "";
    }
    // The terminator stays in storage just beyond the counted length, where the next added
    // character overwrites it. Use the returned pointer before the token changes again.
    p->token->length--;
    return p->token->data;
}

// ---- calls on the target

static void SGML_Put(SGMLParser *p, unsigned char c)
{
    if (p->targetClass->putChar) p->targetClass->putChar(p->target, (char)c);
}

static void SGML_PutToken(SGMLParser *p, int32_t from)
{
    for (int32_t i = from; i < p->token->length; i++) SGML_Put(p, (unsigned char)p->token->data[i]);
}

// ---- attributes

static void SGML_FreeValues(SGMLParser *p)
{
    // The parser owns these strings. Many slots are null here, so this counts on Mem_Free
    // accepting null; clearing them makes a second call harmless.
    for (int i = 0; i < SGML_MAX_ATTRIBUTES; i++) {
        Mem_Free(p->values[i]);
        p->values[i] = nullptr;
    }
}

static void SGML_FreeUndeclared(SGMLParser *p)
{
    for (int32_t i = 0; i < p->undeclaredCount; i++) {
        Mem_Free(p->undeclaredNames[i]);
        Mem_Free(p->undeclaredValues[i]);
        p->undeclaredNames[i] = nullptr;
        p->undeclaredValues[i] = nullptr;
    }
    p->undeclaredCount = 0;
    p->undeclaredOpen = 0;
}

// The token is reused for the next name or value, so anything kept needs its own copy, which the
// parser later frees. Null means no memory; stored as a value, it looks like an attribute given
// without one.
static char *SGML_Dup(const char *text)
{
    size_t n = strlen(text);
    char *copy = (char *)Mem_Alloc(n + 1);
    if (copy) memcpy(copy, text, n + 1);
    return copy;
}

// A declared start tag begins: nothing of the previous tag's attributes may
// reach this one.
static void SGML_BeginTag(SGMLParser *p, const DtdTag *tag)
{
    // SGML_AttributeName looks names up in currentTag, so it must be set before the first
    // attribute is read. The values stay in place after the element has started, until the next
    // declared tag or the parser's release frees them.
    p->currentTag = tag;
    memset(p->present, 0, sizeof p->present);
    SGML_FreeValues(p);
    SGML_FreeUndeclared(p);
    p->currentAttribute = -1;
}

// Files the name in the token and notes where a following value belongs: in currentAttribute for a
// declared name, or in the newest undeclared entry while undeclaredOpen is set.
static void SGML_AttributeName(SGMLParser *p)
{
    const char *name = SGML_TokenText(p);
    int32_t n = SGML_FindAttribute(p, name);
    // Reset before the exits below: if an undeclared name is dropped because the list is full or
    // memory ran out, its value must be dropped too and not land on the previous name.
    p->undeclaredOpen = 0;
    if (n >= 0) {
        p->currentAttribute = n;
        p->present[n] = 1;
        // Present without a value until one is given: a later occurrence wins.
        Mem_Free(p->values[n]);
        p->values[n] = nullptr;
        return;
    }
    p->currentAttribute = -1;
    if (p->undeclaredCount >= SGML_MAX_ATTRIBUTES) return;
    char *copy = SGML_Dup(name);
    if (!copy) return;
    p->undeclaredNames[p->undeclaredCount] = copy;
    p->undeclaredValues[p->undeclaredCount] = nullptr;
    p->undeclaredCount++;
    p->undeclaredOpen = 1;
}

// Stores the token for the attribute named last, then closes it, so that one name takes at most
// one value.
static void SGML_AttributeValue(SGMLParser *p)
{
    const char *value = SGML_TokenText(p);
    if (p->currentAttribute >= 0) {
        Mem_Free(p->values[p->currentAttribute]);
        p->values[p->currentAttribute] = SGML_Dup(value);
    } else if (p->undeclaredOpen && p->undeclaredCount > 0 &&
               !p->undeclaredValues[p->undeclaredCount - 1]) {
        p->undeclaredValues[p->undeclaredCount - 1] = SGML_Dup(value);
    }
    p->currentAttribute = -1;
    p->undeclaredOpen = 0;
}

// A quoted value that runs into '>' lost its closing quote; when a URL
// attribute's value then reads "word blank NAME=..." with NAME an attribute
// of the same tag, the URL is the first word.
static void SGML_RepairURLAttribute(SGMLParser *p)
{
    static const struct {
        const char *tag;
        const char *attribute;
    } urls[] = {
        {"A", "HREF"}, {"BODY", "BACKGROUND"}, {"FORM", "ACTION"},
        {"ISINDEX", "ACTION"}, {"IMG", "SRC"}, {"INPUT", "SRC"},
    };
    // The value must already be stored. With <A HREF="x.htm NAME=top> it is "x.htm NAME=top": cut
    // is 5, word is 6, end is 10, and since A has an attribute NAME the value becomes "x.htm".
    const DtdTag *tag = p->currentTag;
    if (!tag) return;
    for (size_t i = 0; i < sizeof urls / sizeof urls[0]; i++) {
        if (SGML_CaseCmp(tag->name, urls[i].tag) != 0) continue;
        int32_t n = SGML_FindTagAttribute(tag, urls[i].attribute);
        char *value = n >= 0 ? p->values[n] : nullptr;
        if (!value) return;
        size_t cut = 0;
        while (value[cut] && !SGML_IsSpace((unsigned char)value[cut])) cut++;
        // A value that is empty, starts with a blank or holds a single word is left as it is.
        if (cut == 0 || !value[cut]) return;
        size_t word = cut;
        while (value[word] && SGML_IsSpace((unsigned char)value[word])) word++;
        size_t end = word;
        while (value[end] && value[end] != '=' && !SGML_IsSpace((unsigned char)value[end])) end++;
        if (end == word) return;
        // The word is terminated in place just for the lookup and then restored, so a value whose
        // second word is no attribute comes out unchanged.
        char saved = value[end];
        value[end] = '\0';
        int isAttribute = SGML_FindTagAttribute(tag, value + word) >= 0;
        value[end] = saved;
        if (isAttribute) value[cut] = '\0';
        return;
    }
}

// ---- elements

static void SGML_StartElement(SGMLParser *p)
{
    const DtdTag *tag = p->currentTag;
    if (!tag) return;
    if (p->targetClass->startElement)
        p->targetClass->startElement(p->target, SGML_TagNumber(p->dtd, tag), p->present,
                                     p->values, p->undeclaredNames, p->undeclaredValues,
                                     p->undeclaredCount);
    // Neither kind enters the open list. SGML_EndElement treats them to match: it ignores an end
    // tag of the first kind and passes one of the second straight to the target.
    if (tag->kind == DTD_EMPTY || tag->kind == DTD_UNSTACKED) return;
    SGML_OpenElement *node = (SGML_OpenElement *)Mem_Alloc(sizeof *node);
    if (!node) return; // the element simply stays unopened
    node->tag = tag;
    node->next = p->open;
    p->open = node;
}

static void SGML_EndTarget(SGMLParser *p, const DtdTag *tag)
{
    if (p->targetClass->endElement)
        p->targetClass->endElement(p->target, SGML_TagNumber(p->dtd, tag));
}

// Closes the element together with everything opened inside it. With UL, LI and B open, an end tag
// for UL ends B, then LI, then UL, so the target sees properly nested ends.
static void SGML_EndElement(SGMLParser *p, const DtdTag *tag)
{
    if (tag->kind == DTD_EMPTY) return;
    if (tag->kind == DTD_UNSTACKED) {
        SGML_EndTarget(p, tag);
        return;
    }
    // The list is searched before anything is closed; otherwise a stray end tag would close every
    // open element while looking for its own.
    SGML_OpenElement *node = p->open;
    while (node && node->tag != tag) node = node->next;
    if (!node) return; // not open
    for (;;) {
        SGML_OpenElement *top = p->open;
        // The node is unlinked and freed before the target is called, so the open list already
        // shows the element as closed during that call.
        p->open = top->next;
        const DtdTag *ended = top->tag;
        Mem_Free(top);
        SGML_EndTarget(p, ended);
        if (top == node) break;
    }
}

// Only releases the nodes: the target gets no end calls for elements still open when the stream
// finishes.
static void SGML_FreeOpen(SGMLParser *p)
{
    while (p->open) {
        SGML_OpenElement *next = p->open->next;
        Mem_Free(p->open);
        p->open = next;
    }
}

// ---- references

// The entity whose name begins the token, trying the case variants in turn
// -> 1 when the whole name matched (a closing ";" or line end then goes with it).
static int SGML_HandleEntity(SGMLParser *p)
{
    // The text is fetched before the length because SGML_TokenText can shorten the token when
    // memory is short.
    const char *name = SGML_TokenText(p);
    int32_t length = SGML_TokenLength(p);
    // Longer names are cut to the size of variant. They can still match by their beginning, but
    // then the result is 0 because the whole name was not used.
    int32_t m = length < SGML_MATCH_ENTITY ? length : SGML_MATCH_ENTITY;
    char variant[SGML_MATCH_ENTITY];
    // The spellings are: as typed, all small, all capitals, first letter capital, first two
    // capital. The last finds a name such as "AElig" when "aelig" was typed and the table lacks
    // that form.
    for (int kind = 0; kind < 5 && m > 0; kind++) {
        for (int32_t i = 0; i < m; i++) {
            unsigned char c = (unsigned char)name[i];
            switch (kind) {
            case 0: break;
            case 1: c = SGML_Lower(c); break;
            case 2: c = SGML_Upper(c); break;
            case 3: c = i < 1 ? SGML_Upper(c) : SGML_Lower(c); break;
            default: c = i < 2 ? SGML_Upper(c) : SGML_Lower(c); break;
            }
            variant[i] = (char)c;
        }
        // The longest beginning wins within one spelling before the next spelling is tried. If
        // "amp" is known and "ampx" is not, "&ampx" puts the entity and then "x" as text.
        for (int32_t n = m; n >= 1; n--) {
            int32_t entity = SGML_FindEntity(p->dtd, variant, n);
            if (entity < 0) continue;
            if (p->targetClass->putEntity) p->targetClass->putEntity(p->target, entity);
            if (n == length) return 1;
            SGML_PutToken(p, n);
            return 0;
        }
    }
    // Nothing matched, so the text goes out as it was typed. A lone '&' also ends here, with an
    // empty token.
    SGML_Put(p, '&');
    SGML_PutToken(p, 0);
    return 0;
}

static void SGML_NumericReference(SGMLParser *p)
{
    // A reference with no leading digits counts as 0, and nothing is put for it.
    // SGML_LeadingNumber stops at the length, so the token needs no terminator here.
    int c = SGML_CharFromCode(SGML_LeadingNumber(p->token->data, SGML_TokenLength(p)));
    if (c) SGML_Put(p, (unsigned char)c);
}

// Replaces the reference that ends the token, from the '&' at the saved
// position -> 1 when it was replaced.
static int SGML_ExpandReference(SGMLParser *p)
{
    // Stricter than SGML_HandleEntity: the whole name must match in its exact case, and no
    // beginning will do. This leaves most URL parameters alone, as in "?a=1&b=2" when no entity is
    // called "b". On 0 the token is unchanged.
    int32_t start = p->savedPosition;
    int32_t length = SGML_TokenLength(p);
    if (start < 0 || start >= length || length - start > SGML_MAX_REFERENCE) return 0;
    const char *ref = p->token->data + start;
    int32_t refLength = length - start;
    if (refLength >= 2 && ref[1] == '#') {
        int c = SGML_CharFromCode(SGML_LeadingNumber(ref + 2, refLength - 2));
        if (!c) return 0;
        // The token is cut back to the '&' only after the character has been worked out, because
        // ref points into the storage that is now overwritten.
        p->token->length = start;
        SGML_TokenAdd(p, (unsigned char)c);
        return 1;
    }
    int32_t entity = SGML_FindEntity(p->dtd, ref + 1, refLength - 1);
    if (entity < 0) return 0;
    p->token->length = start;
    for (const char *t = p->dtd->entityTexts[entity]; *t; t++) SGML_TokenAdd(p, (unsigned char)*t);
    return 1;
}

// Whether c ends the value that a reference was read in.
static int SGML_EndsValue(int32_t state, unsigned char c)
{
    // In an unquoted value a line end is a blank and has to reach the value state to end it. In a
    // quoted value it ends nothing, so it goes away with the reference it closes.
    if (c == '>' || c == '&') return 1;
    if (state == SGML_VALUE) return SGML_IsSpace(c);
    if (state == SGML_VALUE_SQ) return c == '\'';
    return c == '"';
}

// ---- the tokenizer

static void SGML_FlushSource(SGMLParser *p);

// Handles one character. A return means the character is used up; a continue reads the same
// character again in the state just set, which is how a character that ends one item can also
// begin the next.
static void SGML_Feed(SGMLParser *p, unsigned char c)
{
    if (c == 0) return; // NUL bytes are skipped in every state
    for (;;) {
        switch (p->state) {
        case SGML_TEXT:
            if (c == '&') {
                SGML_TokenClear(p);
                p->state = SGML_AMP;
            } else if (c == '<') {
                SGML_TokenClear(p);
                // Inside a literal element only its own end tag is markup. References are still
                // expanded there, because the '&' test comes first.
                p->state = (p->open && p->open->tag->kind == DTD_LITERAL) ? SGML_LITERAL_LT
                                                                         : SGML_TAG_NAME;
            } else {
                SGML_Put(p, c);
            }
            return;

        case SGML_LITERAL_LT: {
            // The token holds what has matched so far of '/' and the tag's name. For a tag XMP,
            // full is 4: '/', 'X', 'M' and 'P' are collected, and then '>' ends the element. Only
            // the input is folded, so the table must hold such names in capitals.
            const char *name = p->open ? p->open->tag->name : "";
            int32_t k = SGML_TokenLength(p);
            int32_t full = 1 + (int32_t)strlen(name);
            if (p->open && k < full && SGML_Upper(c) == (k == 0 ? '/' : (unsigned char)name[k - 1])) {
                SGML_TokenAdd(p, c);
                return;
            }
            if (p->open && k == full && c == '>') {
                p->state = SGML_TEXT;
                SGML_EndElement(p, p->open->tag);
                return;
            }
            // The match failed, so the characters held back are released as text before the
            // current one is looked at.
            SGML_Put(p, '<');
            SGML_PutToken(p, 0);
            p->state = SGML_TEXT;
            if (c == '<') continue; // may begin the end tag itself
            SGML_Put(p, c);
            return;
        }

        case SGML_TAG_NAME:
            if (SGML_TokenLength(p) == 0 && c == '?') {
                // A processing instruction ("<?xml ...?>"): skipped to the next '>'.
                p->state = SGML_SKIP_TAG;
                return;
            }
            if (SGML_TokenLength(p) == 0 && !SGML_IsLetter(c) && c != '!' && c != '/') {
                // No name can begin here: the '<' was text ("a < b", "<3").
                SGML_Put(p, '<');
                p->state = SGML_TEXT;
                continue;
            }
            if (SGML_IsAlnum(c)) {
                SGML_TokenAdd(p, c);
            } else if (c == '!') {
                p->state = SGML_BANG;
            } else if (c == '/') {
                p->state = SGML_END_TAG;
            } else {
                // An unknown tag is skipped with all its attributes up to the next '>'. The
                // attributes of the last known tag are not touched in that case.
                const DtdTag *tag = SGML_FindTag(p->dtd, SGML_TokenText(p));
                if (!tag) {
                    p->state = c == '>' ? SGML_TEXT : SGML_SKIP_TAG;
                    return;
                }
                SGML_BeginTag(p, tag);
                if (c == '>') {
                    p->state = SGML_TEXT;
                    SGML_StartElement(p);
                } else {
                    p->state = SGML_IN_TAG;
                }
            }
            return;

        case SGML_IN_TAG:
            if (SGML_IsSpace(c)) return;
            if (c == '>') {
                p->state = SGML_TEXT;
                SGML_StartElement(p);
                return;
            }
            // The first character is accepted whatever it is, which means the '/' in "<BR />" is
            // read as an attribute name of its own.
            SGML_TokenClear(p);
            SGML_TokenAdd(p, c);
            p->state = SGML_ATTR_NAME;
            return;

        case SGML_ATTR_NAME:
            if (SGML_IsSpace(c) || c == '>' || c == '=') {
                SGML_AttributeName(p);
                if (c == '>') {
                    p->state = SGML_TEXT;
                    SGML_StartElement(p);
                } else {
                    p->state = c == '=' ? SGML_AFTER_EQUALS : SGML_AFTER_ATTR;
                }
            } else {
                SGML_TokenAdd(p, c);
            }
            return;

        // Blanks may stand between a name and its '='. Any other character begins a new name, and
        // the previous attribute stays present without a value.
        case SGML_AFTER_ATTR:
            if (SGML_IsSpace(c)) return;
            if (c == '>') {
                p->state = SGML_TEXT;
                SGML_StartElement(p);
            } else if (c == '=') {
                p->state = SGML_AFTER_EQUALS;
            } else {
                SGML_TokenClear(p);
                SGML_TokenAdd(p, c);
                p->state = SGML_ATTR_NAME;
            }
            return;

        case SGML_AFTER_EQUALS:
            if (SGML_IsSpace(c)) return;
            SGML_TokenClear(p);
            // The tag ended right after the '=', so the element starts with that attribute present
            // but without a value.
            if (c == '>') {
                p->state = SGML_TEXT;
                SGML_StartElement(p);
            } else if (c == '\'') {
                p->state = SGML_VALUE_SQ;
            } else if (c == '"') {
                p->state = SGML_VALUE_DQ;
            } else {
                SGML_TokenAdd(p, c);
                p->state = SGML_VALUE;
            }
            return;

        case SGML_VALUE:
            if (SGML_IsSpace(c) || c == '>') {
                SGML_AttributeValue(p);
                if (c == '>') {
                    p->state = SGML_TEXT;
                    SGML_StartElement(p);
                } else {
                    p->state = SGML_IN_TAG;
                }
            } else if (c == '&') {
                // Remembers where the '&' will stand in the token, so SGML_ExpandReference can cut
                // back to it. It must be taken before the '&' is added.
                p->savedPosition = SGML_TokenLength(p);
                SGML_TokenAdd(p, c);
                p->referenceState = SGML_VALUE;
                p->state = SGML_VALUE_REF;
            } else {
                SGML_TokenAdd(p, c);
            }
            return;

        case SGML_VALUE_SQ:
        case SGML_VALUE_DQ: {
            unsigned char quote = p->state == SGML_VALUE_SQ ? '\'' : '"';
            // A '>' ends even a quoted value, so a forgotten closing quote costs one tag and not
            // the rest of the document.
            if (c == quote || c == '>') {
                SGML_AttributeValue(p);
                p->state = SGML_IN_TAG;
                if (c == quote) return;
                SGML_RepairURLAttribute(p);
                continue; // the '>' starts the element
            }
            // Characters beyond the limit are dropped, but the test for the quote and '>' comes
            // first, so an overlong value still finds its end.
            if (SGML_TokenLength(p) >= SGML_MAX_QUOTED) return;
            if (c == '&') {
                p->savedPosition = SGML_TokenLength(p);
                p->referenceState = p->state;
                p->state = SGML_VALUE_REF;
            }
            SGML_TokenAdd(p, c);
            return;
        }

        case SGML_VALUE_REF:
            if (SGML_IsAlnum(c) || c == '#') {
                if (SGML_TokenLength(p) < SGML_MAX_QUOTED) SGML_TokenAdd(p, c);
                return;
            }
            // Set before the test below, which asks whether the character ends a value of this
            // kind. Characters not consumed there are read again by the value's own state.
            p->state = p->referenceState;
            // A replaced reference consumes a ';' or a line end after it,
            // unless that ends the value.
            if (SGML_ExpandReference(p) && SGML_ClosesReference(c) &&
                !SGML_EndsValue(p->state, c))
                return;
            continue;

        case SGML_END_TAG:
            if (SGML_IsAlnum(c)) {
                SGML_TokenAdd(p, c);
                return;
            } else {
                // "</>" has an empty name and ends the innermost open element. An unknown name
                // ends nothing.
                const DtdTag *tag = SGML_TokenLength(p) == 0
                                        ? (p->open ? p->open->tag : nullptr)
                                        : SGML_FindTag(p->dtd, SGML_TokenText(p));
                // Anything after the name is skipped to '>', although the element ends right now,
                // at the first character after its name.
                p->state = c == '>' ? SGML_TEXT : SGML_SKIP_TAG;
                if (tag) SGML_EndElement(p, tag);
            }
            return;

        case SGML_AMP:
            if (c == '#') {
                p->state = SGML_NUMREF;
                return;
            }
            p->state = SGML_ENTITY;
            continue;

        case SGML_NUMREF:
            // Letters are collected along with digits, so they belong to the reference and do not
            // appear as text: "&#65abc;" gives just "A".
            if (SGML_IsAlnum(c)) {
                SGML_TokenAdd(p, c);
                return;
            }
            SGML_NumericReference(p);
            p->state = SGML_TEXT;
            if (SGML_ClosesReference(c)) return;
            continue;

        case SGML_ENTITY:
            if (SGML_IsAlnum(c)) {
                SGML_TokenAdd(p, c);
                return;
            }
            p->state = SGML_TEXT;
            // The entity is handled first, and its result decides about the closing character. In
            // "&foo;" with no matching entity the ';' is kept and shown as typed.
            if (SGML_HandleEntity(p) && SGML_ClosesReference(c)) return;
            continue;

        case SGML_SKIP_TAG:
            if (c == '>') p->state = SGML_TEXT;
            return;

        case SGML_BANG:
            p->state = c == '-' ? SGML_BANG_DASH : c == '>' ? SGML_TEXT : SGML_SKIP_TAG;
            return;

        case SGML_BANG_DASH:
            if (c == '-') {
                // The comment's text begins after this character.
                if (!p->replaying) SGML_FlushSource(p);
                // SGML_Count runs before SGML_Feed, so after the flush this '-' is the last byte
                // of the source and its length is the index of the next one. During a replay
                // nothing is appended, so the index comes from the replay position.
                p->savedPosition = p->replaying ? p->replayPosition + 1
                                   : p->source  ? (int32_t)p->source->length
                                                : 0;
                p->state = SGML_COMMENT;
            } else {
                p->state = c == '>' ? SGML_TEXT : SGML_SKIP_TAG;
            }
            return;

        case SGML_COMMENT:
            if (c == '-') p->state = SGML_COMMENT_DASH;
            return;

        case SGML_COMMENT_DASH:
            // A single dash before '>' ends the comment too, so "->" is enough.
            p->state = c == '-' ? SGML_COMMENT_DASH2 : c == '>' ? SGML_TEXT : SGML_COMMENT;
            return;

        // Further dashes stay in this state, so "--->" closes as well. An '!' leads to the state
        // that accepts "--!>".
        case SGML_COMMENT_DASH2:
            if (c == '!') p->state = SGML_COMMENT_BANG;
            else if (c == '>') p->state = SGML_TEXT;
            else if (c != '-') p->state = SGML_COMMENT;
            return;

        case SGML_COMMENT_BANG:
            p->state = c == '>' ? SGML_TEXT : SGML_COMMENT;
            return;

        default:
            p->state = SGML_TEXT;
            continue;
        }
    }
}

// ---- counting and the source copy

// The copy is gathered here and handed on in runs: one call on the target
// per character would cost more than the parsing itself.
static void SGML_FlushSource(SGMLParser *p)
{
    if (p->pending <= 0) return;
    int32_t n = p->pending;
    p->pending = 0;
    // Called without a null test: pending grows only through SGML_Source, which SGML_Count reaches
    // only when the target has appendSource.
    p->targetClass->appendSource(p->target, p->run, n);
}

static void SGML_Source(SGMLParser *p, char a, char b, int32_t length)
{
    // Makes room for two characters before storing, since a line end needs both in the same run.
    if (p->pending > SGML_SOURCE_RUN - 2) SGML_FlushSource(p);
    p->run[p->pending] = a;
    if (length > 1) p->run[p->pending + 1] = b;
    p->pending += length;
}

// Counts one character handed in from outside and copies it to the source;
// the caller moves the progress position once it has counted its text.
static void SGML_Count(SGMLParser *p, unsigned char c)
{
    if (p->received < INT32_MAX) p->received++;
    if (!p->targetClass->appendSource) return;
    // Every line end is stored as CR LF, whichever form arrived. State 1 means a CR was just
    // stored as a pair and 2 an LF, so the other half is swallowed once. "\r\n\r\n" gives two line
    // ends, and so does "\n\n".
    if (c == '\r') {
        if (p->lineEndState == 2) {
            p->lineEndState = 0;
        } else {
            SGML_Source(p, '\r', '\n', 2);
            p->lineEndState = 1;
        }
    } else if (c == '\n') {
        if (p->lineEndState == 1) {
            p->lineEndState = 0;
        } else {
            SGML_Source(p, '\r', '\n', 2);
            p->lineEndState = 2;
        }
    } else {
        SGML_Source(p, (char)c, 0, 1);
        p->lineEndState = 0;
    }
}

// The end of a call from outside: the source copy is complete again and the
// meter shows what was received.
static void SGML_Counted(SGMLParser *p)
{
    // Flushing here means code that reads the source between calls finds everything received so
    // far.
    SGML_FlushSource(p);
    if (p->contentLength > 0 && s_host.setPosition) s_host.setPosition(p->window, p->received);
}

// ---- the stream

static SGMLParser *SGML_Create(LoadContext *window, const SGML_Dtd *dtd,
                               StructuredStream *target, Request *request,
                               int32_t contentLength)
{
    SGMLParser *p = (SGMLParser *)Mem_Calloc(1, sizeof *p);
    Chunk *token = p ? Chunk_New(SGML_TOKEN_STEP) : nullptr;
    // All failures share this exit, so either allocation may be null here. The target is not freed
    // and stays with the caller; after success the parser ends it in SGML_Free or SGML_Abort.
    if (!p || !token || !dtd || !target || !target->cls) {
        Mem_Free(p);
        Chunk_Free(token);
        if (s_host.report) s_host.report(window, MSG_NO_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    p->cls = &s_sgmlClass;
    p->dtd = dtd;
    p->target = target;
    p->targetClass = target->cls;
    // Zero stands for an unknown length and switches off the progress calls.
    p->contentLength = contentLength > 0 ? contentLength : 0;
    p->token = token;
    p->currentAttribute = -1;
    p->state = SGML_TEXT;
    p->window = window;
    p->request = request;
    if (p->contentLength > 0 && s_host.setRange)
        s_host.setRange(window, 0, 100, p->contentLength);
    // The source buffer comes from the target and is not released with the parser. It may be null,
    // and then comments cannot be recovered.
    if (p->targetClass->getSource) p->source = p->targetClass->getSource(target);
    return p;
}

SGMLParser *SGML_New(LoadContext *window, const SGML_Dtd *dtd, StructuredStream *target,
                     Request *request)
{
    return SGML_Create(window, dtd, target, request, request ? request->contentLength : 0);
}

SGMLParser *SGML_NewWithLength(LoadContext *window, const SGML_Dtd *dtd,
                               StructuredStream *target, int32_t contentLength)
{
    return SGML_Create(window, dtd, target, nullptr, contentLength);
}

// Counting must come before feeding: the comment states take the source length as the place just
// after the current character.
int32_t SGML_PutChar(Stream *stream, int c)
{
    SGMLParser *p = (SGMLParser *)stream;
    SGML_Count(p, (unsigned char)c);
    SGML_Feed(p, (unsigned char)c);
    SGML_Counted(p);
    return 1;
}

int32_t SGML_PutString(Stream *stream, const char *text)
{
    SGMLParser *p = (SGMLParser *)stream;
    if (!text) return 1;
    for (; *text; text++) {
        SGML_Count(p, (unsigned char)*text);
        SGML_Feed(p, (unsigned char)*text);
    }
    SGML_Counted(p);
    return 1;
}

int32_t SGML_Write(Stream *stream, const char *bytes, int32_t length)
{
    SGMLParser *p = (SGMLParser *)stream;
    // Null bytes count as an empty piece, but the flush and the progress call still take place.
    // Unlike SGML_PutString, this goes on past a NUL byte.
    for (int32_t i = 0; bytes && i < length; i++) {
        SGML_Count(p, (unsigned char)bytes[i]);
        SGML_Feed(p, (unsigned char)bytes[i]);
    }
    SGML_Counted(p);
    if (p->targetClass->progress) p->targetClass->progress(p->target);
    return 1;
}

static int SGML_InComment(const SGMLParser *p)
{
    return p->state == SGML_COMMENT || p->state == SGML_COMMENT_DASH ||
           p->state == SGML_COMMENT_DASH2;
}

// The data ended inside a comment, most likely one that was never meant to
// be one: find where it plausibly ends in the source copy and read the rest
// again as markup.
static void SGML_RecoverComment(SGMLParser *p)
{
    // The replay may run into another unclosed comment, hence the loop. That comment's saved
    // position lies beyond the end found in this round, so the search moves forward through the
    // source.
    while (SGML_InComment(p) && p->source && p->source->length > 0) {
        const char *data = p->source->data;
        int32_t length = (int32_t)p->source->length;
        int32_t start = p->savedPosition;
        if (start < 0 || start > length) break;
        // Looks for a '>' that no '<' in the comment accounts for. In " a <b> c > d" the first '>'
        // brings depth back to 0 and the second to -1, so the second is taken as the end.
        int32_t found = -1, depth = 0;
        for (int32_t i = start; i < length; i++) {
            if (data[i] == '<') {
                depth++;
            } else if (data[i] == '>' && --depth < 0) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            // Moves the end on to the last '>' before the next '<', so that stray ones do not show
            // up as text.
            for (int32_t i = found + 1; i < length && data[i] != '<'; i++)
                if (data[i] == '>') found = i;
        } else {
            // With no such '>', the comment is taken to end with its first line. If there is no
            // line end either, the rest stays a comment.
            for (int32_t i = start; i < length; i++)
                if (data[i] == '\r' || data[i] == '\n') {
                    found = i;
                    break;
                }
        }
        if (found < 0) break;
        // The replay calls SGML_Feed directly, so nothing is counted or copied to the source a
        // second time.
        p->replaying = 1;
        p->state = SGML_TEXT;
        // Index the buffer afresh: a callback may have added to it and moved it.
        for (int32_t i = found + 1; p->source && i < (int32_t)p->source->length; i++) {
            unsigned char c = (unsigned char)p->source->data[i];
            // The source holds CR LF for every line end, so one of the two is dropped to pass on a
            // single character.
            if (c == '\n') continue;
            p->replayPosition = i;
            SGML_Feed(p, c);
        }
        p->replaying = 0;
    }
}

// Text the data ended in the middle of is still text.
static void SGML_FlushPending(SGMLParser *p)
{
    switch (p->state) {
    case SGML_LITERAL_LT:
        SGML_Put(p, '<');
        SGML_PutToken(p, 0);
        break;
    case SGML_AMP:
        SGML_Put(p, '&');
        break;
    case SGML_TAG_NAME:
        // A lone '<' is text, but a tag name that was cut off is dropped, as are unfinished
        // attributes and comments through the default case.
        if (SGML_TokenLength(p) != 0) return;
        SGML_Put(p, '<');
        break;
    case SGML_NUMREF:
        SGML_NumericReference(p);
        break;
    case SGML_ENTITY:
        SGML_HandleEntity(p);
        break;
    default:
        return;
    }
    p->state = SGML_TEXT;
}

// Leaves the open list alone, so callers must empty it first with SGML_FreeOpen.
static void SGML_Release(SGMLParser *p)
{
    Chunk_Free(p->token);
    SGML_FreeUndeclared(p);
    SGML_FreeValues(p);
    Mem_Free(p);
}

void SGML_Free(Stream *stream)
{
    SGMLParser *p = (SGMLParser *)stream;
    if (!p) return;
    // The order matters: recovery can leave text pending, both steps use the open elements, and
    // both still call the target, which is freed only afterwards.
    SGML_RecoverComment(p);
    SGML_FlushPending(p);
    SGML_FreeOpen(p);
    if (p->targetClass->free) p->targetClass->free(p->target);
    // Moves the meter to its end even if fewer characters arrived than announced.
    if (p->contentLength > 0 && s_host.setPosition) s_host.setPosition(p->window, p->contentLength);
    SGML_Release(p);
}

// Drops what is pending: there is no comment recovery and no last text, and the target gets its
// abort call with the code in place of its free call.
void SGML_Abort(Stream *stream, int32_t code)
{
    SGMLParser *p = (SGMLParser *)stream;
    if (!p) return;
    SGML_FreeOpen(p);
    if (p->targetClass->abort) p->targetClass->abort(p->target, code);
    SGML_Release(p);
}
