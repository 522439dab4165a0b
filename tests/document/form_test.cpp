// Form fields built from HTML, with in-memory controls standing in for the
// windows: initial states, radio groups, Tab order, the submitted pairs,
// reset, ISINDEX and the cap on control windows.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "docdump.h"
#include "document/form.h"

namespace {

// One control "window".
struct Fake {
    int32_t type;
    int32_t element;
    std::string text;
    // State of a check box or radio button, kept as the number the caller passed in.
    int check = 0;
    std::vector<std::string> items;
    // Runs parallel to items with one flag for each, and is used for lists with multiple
    // selection. Other lists use current, where -1 means that nothing is chosen.
    std::vector<int> selected;
    int32_t current = -1;
    // The last request made through sizeSelect, in characters and rows, so that tests can check it
    // without real fonts.
    int32_t widthChars = 0, visible = 0;
    // Destroying a control only sets this flag. The object itself belongs to Fakes() and lives
    // until the list is cleared.
    bool destroyed = false;
};

// Holds pointers rather than objects, so the addresses handed out as windows stay valid while the
// vector grows. Its size is also the number of windows created.
std::vector<std::unique_ptr<Fake>> &Fakes()
{
    static std::vector<std::unique_ptr<Fake>> fakes;
    return fakes;
}

// Fills the host table with lambdas that capture nothing and so convert to plain function
// pointers. Each gets its Fake back as the window pointer. The old fakes are deleted first, so no
// page that still uses them may exist at that moment.
void InstallFakeHost()
{
    Fakes().clear();
    FormHost host = {};
    host.create = [](LoadContext *, int32_t element, const FormCreate *args, int32_t *w,
                     int32_t *h) -> void * {
        Fakes().emplace_back(new Fake());
        Fake *f = Fakes().back().get();
        f->type = args->type;
        f->element = element;
        // The text may be absent, and its length is passed separately, so it is not read up to a
        // terminator.
        if (args->text) f->text.assign(args->text, (size_t)args->textLength);
        f->check = args->checked;
        *w = 100;
        *h = 20;
        return f;
    };
    host.destroy = [](void *c) { ((Fake *)c)->destroyed = true; };
    // Returns a fresh Mem_Alloc copy that becomes the caller's; the fake keeps its own string. The
    // length does not count the terminator.
    host.getText = [](void *c, int32_t *length) -> char * {
        Fake *f = (Fake *)c;
        char *out = (char *)Mem_Alloc(f->text.size() + 1);
        memcpy(out, f->text.c_str(), f->text.size() + 1);
        *length = (int32_t)f->text.size();
        return out;
    };
    host.setText = [](void *c, const char *text, int32_t length) {
        ((Fake *)c)->text.assign(text, (size_t)length);
    };
    host.getCheck = [](void *c) { return ((Fake *)c)->check; };
    host.setCheck = [](void *c, int on) { ((Fake *)c)->check = on; };
    // Both vectors grow together, so any item number that has been added is a valid index into
    // selected.
    host.addItem = [](void *c, int32_t, const char *text) {
        ((Fake *)c)->items.push_back(text);
        ((Fake *)c)->selected.push_back(0);
    };
    // In a multiple list an item is switched on or off by itself. In the other lists the item
    // simply becomes the current one and the on argument is ignored.
    host.selectItem = [](void *c, int32_t type, int32_t item, int on) {
        Fake *f = (Fake *)c;
        if (type == DOC_EL_MULTI_LISTBOX) f->selected[(size_t)item] = on;
        else f->current = item;
    };
    // Returns how many items are selected even if the array is null or too small, so a caller can
    // ask for the count first and fetch afterwards. With flags 0, 1, 1 and room for one, it stores
    // item 1 and returns 2.
    host.getSelection = [](void *c, int32_t type, int32_t *items, int32_t max) -> int32_t {
        Fake *f = (Fake *)c;
        if (type != DOC_EL_MULTI_LISTBOX) {
            if (f->current < 0) return 0;
            if (items && max > 0) items[0] = f->current;
            return 1;
        }
        int32_t n = 0;
        for (size_t i = 0; i < f->selected.size(); i++) {
            if (!f->selected[i]) continue;
            if (items && n < max) items[n] = (int32_t)i;
            n++;
        }
        return n;
    };
    // Seven pixels a character stand in for a font measurement; the height is left as the caller
    // had it.
    host.sizeSelect = [](void *c, int32_t, int32_t chars, int32_t visible, int32_t *w,
                         int32_t *h) {
        ((Fake *)c)->widthChars = chars;
        ((Fake *)c)->visible = visible;
        *w = chars * 7;
        (void)h;
    };
    Form_SetHost(&host);
}

// A built page whose fields are freed with it.
struct Page {
    // Null when building failed, and the helpers below do not check for that, so tests assert it
    // before using them.
    FormattedDoc *doc;
    // The URL is what a relative ACTION is resolved against, and a form without ACTION submits to
    // it.
    explicit Page(const std::string &html, const char *url = "http://host/dir/page.html")
    {
        DocDump_InstallHost();
        DocDumpLoad load(url);
        doc = DocDump_BuildHTML(html, load);
    }
    ~Page()
    {
        DocDump_FreeDoc(doc);
    }
    // The n-th field element (0-based, chain order) of the type, or -1.
    int32_t Field(int type, int n = 0) const
    {
        // Follows the next links, not the array order. The counter only goes down on an element of
        // the right type: with n = 1 the first match lowers it to 0 and the second is returned.
        for (int32_t i = 0; i >= 0 && i < doc->elements.count; i = doc->elements.data[i].next)
            if (doc->elements.data[i].type == type && n-- == 0) return i;
        return -1;
    }
    // Null has several causes: no such element, an element without a control, or a control without
    // a window, such as a hidden field.
    Fake *Control(int32_t element) const
    {
        const DocElement *e = DocElements_At(&doc->elements, element);
        return e && e->control ? (Fake *)e->control->window : nullptr;
    }
    // Tells an element without text, "(none)", from one whose text is empty. The characters lie in
    // the document's shared buffer, so the length decides where they end.
    std::string Text(int32_t element) const
    {
        const DocElement &e = doc->elements.data[element];
        if (e.textOffset == DOC_NO_OFFSET) return "(none)";
        return std::string(doc->text.data + e.textOffset, e.textLength);
    }
    // Gives the body for a POST and the URL otherwise. On failure post and url are left untouched,
    // which is why a table row can expect -1. The strings are copied before the submission is
    // freed.
    std::string Submit(int32_t element, const FormPoint *point = nullptr, int *post = nullptr,
                       std::string *url = nullptr) const
    {
        FormSubmission s;
        if (Form_BuildSubmission(doc, element, point, &s) < 0) return "(failed)";
        std::string out = s.post ? std::string(s.postData, (size_t)s.postLength) : s.url;
        if (post) *post = s.post;
        if (url) *url = s.url;
        Form_FreeSubmission(&s);
        return out;
    }
};

// A Page is local to its test body and is freed before TearDown runs, so its controls are still
// destroyed through the fake host.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override { InstallFakeHost(); }
    void TearDown() override { Form_SetHost(nullptr); }
};

TEST_F(FormTest, FieldsStartWithTheirInitialStates)
{
    Page p("<FORM ACTION=go>"
           "<INPUT NAME=t VALUE=v SIZE='30,3' MAXLENGTH=9><INPUT TYPE=PassWord NAME=p SIZE=5>"
           "<INPUT TYPE=checkbox NAME=c><INPUT TYPE=checkbox NAME=d CHECKED VALUE=yes>"
           "<INPUT TYPE=submit><INPUT TYPE=reset><INPUT TYPE=hidden NAME=h VALUE=hv>"
           "<INPUT TYPE=odd NAME=o>"
           "<SELECT NAME=s><OPTION>one<OPTION VALUE=2>two</SELECT>"
           "<SELECT NAME=m MULTIPLE><OPTION>a<OPTION>b</SELECT>"
           "<TEXTAREA NAME=ta>x\n\ny</TEXTAREA></FORM>");
    ASSERT_NE(p.doc, nullptr);
    const FormattedDoc *doc = p.doc;
    int32_t t = p.Field(DOC_EL_TEXT_FIELD);
    ASSERT_GE(t, 0);
    EXPECT_EQ(p.Control(t)->text, "v");
    // SIZE='30,3' asks for three rows, which makes the field multi-line; the password field with a
    // plain SIZE is not.
    EXPECT_TRUE(doc->elements.data[t].control->multiLine);
    EXPECT_EQ(doc->elements.data[t].control->formBegin, p.Field(DOC_EL_FORM_BEGIN));
    EXPECT_FALSE(doc->elements.data[p.Field(DOC_EL_PASSWORD)].control->multiLine);
    // A check box without VALUE holds "on", the value it would submit.
    EXPECT_EQ(p.Text(p.Field(DOC_EL_CHECKBOX)), "on");
    EXPECT_EQ(p.Control(p.Field(DOC_EL_CHECKBOX))->check, 0);
    EXPECT_EQ(p.Control(p.Field(DOC_EL_CHECKBOX, 1))->check, 1);
    // A submit button without VALUE gets a default text, which is also sent when it has a NAME. A
    // reset button gets none.
    EXPECT_EQ(p.Text(p.Field(DOC_EL_SUBMIT)), "Submit");
    EXPECT_EQ(p.Text(p.Field(DOC_EL_RESET)), "(none)");
    // A hidden field has no window; its value exists only as document text.
    EXPECT_EQ(p.Control(p.Field(DOC_EL_HIDDEN)), nullptr);
    EXPECT_EQ(p.Text(p.Field(DOC_EL_HIDDEN)), "hv");
    EXPECT_GE(p.Field(DOC_EL_TEXT_FIELD, 1), 0) << "unknown TYPE is a text field";
    // No option SELECTED: the first one is, also in a multiple list.
    Fake *s = p.Control(p.Field(DOC_EL_DROPDOWN));
    EXPECT_EQ(s->items, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(s->current, 0);
    // The options are three letters long, yet ten characters are requested: short lists still get
    // that width.
    EXPECT_EQ(s->widthChars, 10);
    EXPECT_EQ(p.Control(p.Field(DOC_EL_MULTI_LISTBOX))->selected, (std::vector<int>{1, 0}));
    // A blank line keeps both CR LF pairs.
    EXPECT_EQ(p.Control(p.Field(DOC_EL_TEXTAREA))->text, "x\r\n\r\ny");
    // The document keeps the converted text as well as the control, since a reset restores from
    // it.
    EXPECT_EQ(p.Text(p.Field(DOC_EL_TEXTAREA)), "x\r\n\r\ny");
    int32_t w = 0, h = 0;
    Form_ControlSize(doc->elements.data[t].control, &w, &h);
    // The size the fake reported when it was created.
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 20);
}

TEST_F(FormTest, RadioGroupsAreOneNameInOneForm)
{
    Page p("<FORM><INPUT TYPE=radio NAME=r VALUE=1><INPUT TYPE=radio NAME=r VALUE=2>"
           "<INPUT TYPE=radio NAME=r VALUE=3><INPUT TYPE=radio NAME=q VALUE=a></FORM>"
           "<FORM><INPUT TYPE=radio NAME=r VALUE=x><INPUT TYPE=radio NAME=r VALUE=y CHECKED>"
           "</FORM>");
    ASSERT_NE(p.doc, nullptr);
    // Writes the six buttons as digits in chain order: three named r, one named q, then the two of
    // the second form.
    auto checks = [&] {
        std::string out;
        for (int n = 0; n < 6; n++) out += p.Control(p.Field(DOC_EL_RADIO, n))->check ? '1' : '0';
        return out;
    };
    // The first of each group starts checked; CHECKED on a later one wins.
    EXPECT_EQ(checks(), "100101");
    // Clicking the third button moves the mark within the first form's r group, from 100 to 001.
    // The q button after it keeps its own mark.
    Form_RadioGroupClick(p.doc, p.Field(DOC_EL_RADIO, 2));
    EXPECT_EQ(checks(), "001101") << "the second form's r group is left alone";
    Form_RadioGroupClick(p.doc, p.Field(DOC_EL_RADIO, 4));
    EXPECT_EQ(checks(), "001110");
    // Both buttons are named r, but they belong to different forms.
    EXPECT_FALSE(Form_IsSameRadioGroup(p.doc, p.Field(DOC_EL_RADIO, 0), p.Field(DOC_EL_RADIO, 4)));
    EXPECT_TRUE(Form_IsSameRadioGroup(p.doc, p.Field(DOC_EL_RADIO, 0), p.Field(DOC_EL_RADIO, 2)));
}

TEST_F(FormTest, CheckedRadioUnchecksEarlierOnes)
{
    Page p("<FORM><INPUT TYPE=radio NAME=r><INPUT TYPE=radio NAME=r>"
           "<INPUT TYPE=radio NAME=r CHECKED></FORM>");
    ASSERT_NE(p.doc, nullptr);
    for (int n = 0; n < 3; n++) {
        int32_t r = p.Field(DOC_EL_RADIO, n);
        EXPECT_EQ(p.Control(r)->check, n == 2);
        // The initial state is cleared on the earlier buttons too; otherwise a reset would check
        // more than one.
        EXPECT_EQ(p.doc->elements.data[r].control->initialCheck, n == 2);
    }
}

TEST_F(FormTest, TabWrapsWithinTheForm)
{
    Page p("<FORM><INPUT NAME=a><INPUT TYPE=hidden NAME=h><INPUT NAME=b></FORM>"
           "<FORM><INPUT NAME=c><INPUT NAME=d></FORM>");
    ASSERT_NE(p.doc, nullptr);
    // The hidden field is not counted here, as it has another type.
    int32_t a = p.Field(DOC_EL_TEXT_FIELD, 0), b = p.Field(DOC_EL_TEXT_FIELD, 1);
    int32_t c = p.Field(DOC_EL_TEXT_FIELD, 2), d = p.Field(DOC_EL_TEXT_FIELD, 3);
    // With two visible fields in a form, forward and backward lead to the same one. The useful
    // checks are that b goes back to a and not on to c, and that the hidden field between a and b
    // is skipped.
    struct Case {
        int32_t from;
        int backward;
        int32_t want;
    } cases[] = {{a, 0, b}, {b, 0, a}, {a, 1, b}, {b, 1, a}, {c, 0, d}, {d, 0, c}, {d, 1, c}};
    for (const Case &k : cases)
        EXPECT_EQ(Form_TabTarget(p.doc, k.from, k.backward), k.want) << k.from << " " << k.backward;
    // A hidden field is still a valid starting point: the search goes on from its place in the
    // chain.
    EXPECT_EQ(Form_TabTarget(p.doc, p.Field(DOC_EL_HIDDEN), 0), b);
}

TEST_F(FormTest, SubmittedPairs)
{
    // The rows fix the encoding and what is left out: a blank becomes + and & becomes %26, an
    // option without VALUE sends its text, and each selected option of a multiple list sends a
    // pair of its own. METHOD is matched without regard to case. A lone radio button starts
    // checked, so it is sent even with an empty value.
    struct Case {
        const char *html;
        int type, n; // submitting field
        const char *want;
        int post;
    } cases[] = {
        {"<FORM ACTION=search><INPUT NAME=q VALUE='a b&c'><INPUT NAME=n VALUE=1></FORM>",
         DOC_EL_TEXT_FIELD, 0, "http://host/dir/search?q=a+b%26c&n=1", 0},
        {"<FORM ACTION='s?x=1'><INPUT NAME=q VALUE=v></FORM>", DOC_EL_TEXT_FIELD, 0,
         "http://host/dir/s?x=1?q=v", 0},
        {"<FORM ACTION=p METHOD=Post><INPUT NAME=q VALUE=v><INPUT TYPE=submit NAME=go></FORM>",
         DOC_EL_SUBMIT, 0, "q=v&go=Submit", 1},
        {"<FORM><INPUT NAME=q VALUE=v><INPUT TYPE=submit VALUE=ok></FORM>", DOC_EL_SUBMIT, 0,
         "http://host/dir/page.html?q=v", 0},
        // Unchecked boxes add nothing; a checked one without VALUE adds "on".
        {"<FORM><INPUT TYPE=checkbox NAME=a><INPUT TYPE=checkbox NAME=b CHECKED>"
         "<INPUT TYPE=radio NAME=r><INPUT TYPE=hidden NAME=h></FORM>",
         DOC_EL_CHECKBOX, 0, "http://host/dir/page.html?b=on&r=&h=", 0},
        // Fields without NAME are left out.
        {"<FORM><INPUT VALUE=x><INPUT NAME='' VALUE=y><INPUT NAME=z VALUE=1>"
         "<INPUT TYPE=checkbox CHECKED><SELECT><OPTION>o</SELECT></FORM>",
         DOC_EL_TEXT_FIELD, 0, "http://host/dir/page.html?z=1", 0},
        {"<FORM><SELECT NAME=m MULTIPLE><OPTION>a<OPTION SELECTED>b<OPTION SELECTED VALUE=c2>c"
         "</SELECT><SELECT NAME=s SIZE=3><OPTION>x<OPTION VALUE=v SELECTED>y</SELECT></FORM>",
         DOC_EL_MULTI_LISTBOX, 0, "http://host/dir/page.html?m=b&m=c2&s=v", 0},
        {"<FORM><SELECT NAME=d><OPTION VALUE=1>a<OPTION VALUE=1>b</SELECT></FORM>",
         DOC_EL_DROPDOWN, 0, "http://host/dir/page.html?d=1", 0},
        {"<FORM><TEXTAREA NAME=t>a\nb</TEXTAREA></FORM>", DOC_EL_TEXTAREA, 0,
         "http://host/dir/page.html?t=a%0D%0Ab", 0},
        // Fields before the first FORM belong to no form: nothing is submitted
        // (not the first form's fields to element 0's "action").
        {"<INPUT NAME=a VALUE=1><INPUT NAME=b VALUE=2><FORM ACTION=f><INPUT NAME=c></FORM>",
         DOC_EL_TEXT_FIELD, 1, "(failed)", -1},
        // Only up to the form's end.
        {"<FORM><INPUT NAME=a VALUE=1></FORM><INPUT NAME=late VALUE=2>", DOC_EL_TEXT_FIELD, 0,
         "http://host/dir/page.html?a=1", 0},
    };
    for (const Case &c : cases) {
        Page p(c.html);
        ASSERT_NE(p.doc, nullptr);
        int32_t field = p.Field(c.type, c.n);
        ASSERT_GE(field, 0) << c.html;
        // Stays -1 if no submission could be built, which tells that case from a GET with 0.
        int post = -1;
        EXPECT_EQ(p.Submit(field, nullptr, &post), c.want) << c.html;
        EXPECT_EQ(post, c.post) << c.html;
    }
}

TEST_F(FormTest, LiveControlValuesAreSubmitted)
{
    Page p("<FORM ACTION=f><INPUT NAME=t VALUE=old><INPUT TYPE=checkbox NAME=c>"
           "<SELECT NAME=s><OPTION>a<OPTION VALUE=bv>b</SELECT></FORM>");
    ASSERT_NE(p.doc, nullptr);
    // The controls are changed directly, as typing or clicking would do, without telling the
    // document. Submitting must therefore read the windows and not the stored text.
    p.Control(p.Field(DOC_EL_TEXT_FIELD))->text = "new value";
    p.Control(p.Field(DOC_EL_CHECKBOX))->check = 1;
    p.Control(p.Field(DOC_EL_DROPDOWN))->current = 1;
    EXPECT_EQ(p.Submit(p.Field(DOC_EL_TEXT_FIELD)), "http://host/dir/f?t=new+value&c=on&s=bv");
    // Reset brings back what the page said.
    Form_ResetFields(p.doc, p.Field(DOC_EL_TEXT_FIELD));
    // The initial values survive the edits because the document's text was not overwritten by
    // submitting.
    EXPECT_EQ(p.Control(p.Field(DOC_EL_TEXT_FIELD))->text, "old");
    EXPECT_EQ(p.Control(p.Field(DOC_EL_CHECKBOX))->check, 0);
    EXPECT_EQ(p.Control(p.Field(DOC_EL_DROPDOWN))->current, 0);
}

TEST_F(FormTest, ResetRestoresOnlyItsOwnForm)
{
    Page p("<FORM><INPUT NAME=a VALUE=1><INPUT TYPE=radio NAME=r><INPUT TYPE=radio NAME=r>"
           "<SELECT NAME=m MULTIPLE><OPTION SELECTED>x<OPTION>y</SELECT><INPUT TYPE=reset>"
           "</FORM><FORM><INPUT NAME=b VALUE=2></FORM>");
    ASSERT_NE(p.doc, nullptr);
    // One field in each form is edited, so the test can tell a reset of the form from a reset of
    // the whole page.
    p.Control(p.Field(DOC_EL_TEXT_FIELD, 0))->text = "edited";
    p.Control(p.Field(DOC_EL_TEXT_FIELD, 1))->text = "edited";
    Form_RadioGroupClick(p.doc, p.Field(DOC_EL_RADIO, 1));
    p.Control(p.Field(DOC_EL_MULTI_LISTBOX))->selected = {0, 1};
    // The element passed in only identifies the form; any field of it would do, as the test above
    // passes a text field.
    Form_ResetFields(p.doc, p.Field(DOC_EL_RESET));
    EXPECT_EQ(p.Control(p.Field(DOC_EL_TEXT_FIELD, 0))->text, "1");
    EXPECT_EQ(p.Control(p.Field(DOC_EL_TEXT_FIELD, 1))->text, "edited");
    EXPECT_EQ(p.Control(p.Field(DOC_EL_RADIO, 0))->check, 1);
    EXPECT_EQ(p.Control(p.Field(DOC_EL_RADIO, 1))->check, 0);
    // The multiple list gets its flags back one by one: y is switched off as well as x switched
    // on.
    EXPECT_EQ(p.Control(p.Field(DOC_EL_MULTI_LISTBOX))->selected, (std::vector<int>{1, 0}));
}

TEST_F(FormTest, ImageInputSubmitsTheClickPoint)
{
    struct Case {
        const char *html;
        const char *want;
    } cases[] = {
        {"<FORM ACTION=f><INPUT TYPE=image NAME=map SRC=i.gif></FORM>",
         "http://host/dir/f?map.x=5&map.y=3"},
        {"<FORM ACTION=f><INPUT NAME=q VALUE=1><INPUT TYPE=image SRC=i.gif></FORM>",
         "http://host/dir/f?q=1&x=5&y=3"},
    };
    for (const Case &c : cases) {
        Page p(c.html);
        ASSERT_NE(p.doc, nullptr);
        int32_t image = p.Field(DOC_EL_IMAGE_INPUT);
        ASSERT_GE(image, 0);
        DocElement &e = p.doc->elements.data[image];
        EXPECT_TRUE(e.flags & DOC_FLAG_LINK);
        EXPECT_TRUE(e.flags & DOC_FLAG_ISMAP);
        EXPECT_EQ(std::string(p.doc->text.data + e.linkOffset, e.linkLength), "Submit form");
        // The image has a control record for its name and form, but it is drawn by the page and
        // needs no window.
        EXPECT_EQ(e.control->window, nullptr);
        // The click is given in the same coordinates as the rectangle, and the submitted point is
        // relative to its corner: 15 - 10 = 5 and 8 - 5 = 3. Without NAME the pairs are plain x
        // and y, with no prefix and dot.
        e.rect.left = 10;
        e.rect.top = 5;
        FormPoint at = {15, 8};
        EXPECT_EQ(p.Submit(image, &at), c.want) << c.html;
    }
}

TEST_F(FormTest, IsIndexQueryReplacesTheOldOne)
{
    Page p("<ISINDEX>", "http://host/p?old");
    ASSERT_NE(p.doc, nullptr);
    int32_t field = p.Field(DOC_EL_TEXT_FIELD);
    ASSERT_GE(field, 0);
    // The blank turns into + as in a form, but the query is the bare text without a field name.
    p.Control(field)->text = "x y";
    char *url = Form_BuildIsIndex(p.doc, field);
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "http://host/p?x+y");
    // The returned URL belongs to the caller.
    Mem_Free(url);
}

TEST_F(FormTest, LongOptionValuesAreKeptWhole)
{
    std::string value(1500, 'v'), text(1200, 't');
    // The blanks before the closing tag are trimmed, so the second option's text and value are
    // exactly 1200 characters.
    Page p("<FORM><SELECT NAME=s><OPTION VALUE='" + value + "'>a<OPTION SELECTED>" + text +
           "   </SELECT></FORM>");
    ASSERT_NE(p.doc, nullptr);
    int32_t s = p.Field(DOC_EL_DROPDOWN);
    const FormControl *c = p.doc->elements.data[s].control;
    ASSERT_EQ(c->optionCount, 2);
    EXPECT_EQ(std::string(c->options[0].value, (size_t)c->options[0].length), value);
    EXPECT_EQ(std::string(c->options[1].value, (size_t)c->options[1].length), text);
    // The width follows the longest value, 1500 characters, even though that option is shown as a
    // single "a".
    EXPECT_EQ(p.Control(s)->widthChars, 1500);
    EXPECT_EQ(p.Text(s), text);
    // Choosing the first option makes the submission carry all 1500 characters, so no step on the
    // way may cut them.
    p.Control(s)->current = 0;
    EXPECT_EQ(p.Submit(s), "http://host/dir/page.html?s=" + value);
}

TEST_F(FormTest, DropDownShowsAtMostSixteen)
{
    std::string html = "<FORM><SELECT NAME=s>";
    for (int i = 0; i < 30; i++) html += "<OPTION>o" + std::to_string(i);
    Page p(html + "</SELECT></FORM>");
    ASSERT_NE(p.doc, nullptr);
    // Thirty options are asked for, but the opened list is limited to 16 rows.
    EXPECT_EQ(p.Control(p.Field(DOC_EL_DROPDOWN))->visible, 16);
}

TEST_F(FormTest, ControlWindowsAreCappedPerDocument)
{
    std::string html = "<FORM>";
    const int fields = FORM_CONTROL_WINDOWS_MAX + 50;
    for (int i = 0; i < fields; i++) html += "<INPUT NAME=f VALUE=" + std::to_string(i) + ">";
    Page p(html + "</FORM>");
    ASSERT_NE(p.doc, nullptr);
    // A fake is added for every window created and none is removed, so this counts creations
    // exactly.
    EXPECT_EQ(Fakes().size(), (size_t)FORM_CONTROL_WINDOWS_MAX);
    int32_t beyond = p.Field(DOC_EL_TEXT_FIELD, fields - 1);
    const FormControl *c = p.doc->elements.data[beyond].control;
    // Beyond the limit a field still has its control record and lacks only the window.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->window, nullptr);
    int32_t w = 0, h = 0;
    Form_ControlSize(c, &w, &h);
    EXPECT_GT(w, 0) << "a placeholder keeps its room";
    EXPECT_GT(h, 0);
    // The placeholder still submits its value.
    std::string data = p.Submit(beyond);
    // The value has to come from the document's text, because there is no window to read it from.
    EXPECT_NE(data.find("&f=" + std::to_string(fields - 1)), std::string::npos);
}

// Does not use the fixture, as that would install the fake host. All fields are then without
// windows, and the initial states of the box and the list decide what is sent.
TEST(FormNoHost, FieldsArePlaceholdersWithInitialValues)
{
    Form_SetHost(nullptr);
    Page p("<FORM ACTION=f><INPUT NAME=a VALUE=1><INPUT TYPE=checkbox NAME=c CHECKED>"
           "<SELECT NAME=s><OPTION>x<OPTION SELECTED>y</SELECT></FORM>");
    ASSERT_NE(p.doc, nullptr);
    EXPECT_EQ(p.Submit(p.Field(DOC_EL_TEXT_FIELD)), "http://host/dir/f?a=1&c=on&s=y");
}

TEST(FormNoHost, FailingMemoryNeverCrashes)
{
    Form_SetHost(nullptr);
    const std::string html = "<FORM ACTION=f><INPUT NAME=a VALUE=1><SELECT NAME=s><OPTION>x"
                             "<OPTION VALUE=long>y</SELECT><TEXTAREA NAME=t>abc</TEXTAREA>"
                             "<INPUT TYPE=radio NAME=r></FORM>";
    // Each round lets one more allocation succeed, so the failure moves step by step through the
    // building of the page. There are no expectations: the test passes if nothing crashes.
    for (int n = 1; n < 80; n++) {
        DocDump_InstallHost();
        DocDumpLoad load;
        // Set after the load exists, so the failure falls into building the document and not into
        // the preparation.
        Mem_FailAfter(n);
        FormattedDoc *doc = DocDump_BuildHTML(html, load);
        Mem_FailAfter(-1);
        // Building may give no document at all or one that lacks some fields, so the loop searches
        // for text fields instead of assuming them.
        if (!doc) continue;
        for (int32_t i = 0; i < doc->elements.count; i++) {
            if (doc->elements.data[i].type == DOC_EL_TEXT_FIELD) {
                FormSubmission s;
                // Fails again while submitting, after 0 to 4 allocations depending on the round.
                Mem_FailAfter(n % 5);
                // Only a successful call fills the submission, so only then is it freed.
                if (Form_BuildSubmission(doc, i, nullptr, &s) == 0) Form_FreeSubmission(&s);
                Mem_FailAfter(-1);
            }
        }
        DocDump_FreeDoc(doc);
    }
}

} // namespace
