#include "lib/rich_text/html_to_delta.h"

#include "lib/rich_text/paste_builder.h"

#include <QByteArray>
#include <QList>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <gumbo.h>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Mapping: blocks (p, div, headings, list items, quotes, table rows...) end a line; h1-h6 set
// "header", li "list" and "indent" (nesting depth less one), blockquote "blockquote", pre
// "code-block" on each of its lines with whitespace kept. b/strong, i/em, u, s/strike/del,
// inline code, sub/sup, small and style colours set inline attributes; a sets "link" for http,
// https and mailto targets only. An image with an http(s) or data: source is an image embed
// ending its line. Table rows are lines, their cells joined by tabs. Scripts, styles,
// templates, noscript, the head and comments are dropped.

namespace rich_text {

namespace {

using delta::Json;
using delta::SharedJson;

// --- The scan before parsing -----------------------------------------------------------------

constexpr std::array<std::string_view, 14> formattingNames = {
    "a",    "b", "big",   "code",   "em",     "font", "i",
    "nobr", "s", "small", "strike", "strong", "tt",   "u"};

constexpr std::string_view voidNames[] = {
    "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr", "image",
    "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};

// Where an end tag's search for its element stops: the parser's scope boundaries.
constexpr std::string_view boundaryNames[] = {
    "applet",         "caption",       "html", "table", "td",  "th",  "marquee",
    "object",         "template",      "mi",   "mo",    "mn",  "ms",  "mtext",
    "annotation-xml", "foreignobject", "desc", "title", "svg", "math"};

constexpr std::string_view specialNames[] = {
    "address",    "area",       "article", "aside",  "base",      "basefont", "bgsound",
    "blockquote", "body",       "br",      "button", "center",    "col",      "colgroup",
    "dd",         "details",    "dir",     "div",    "dl",        "dt",       "embed",
    "fieldset",   "figcaption", "figure",  "footer", "form",      "frame",    "frameset",
    "h1",         "h2",         "h3",      "h4",     "h5",        "h6",       "head",
    "header",     "hgroup",     "hr",      "iframe", "img",       "input",    "li",
    "link",       "listing",    "main",    "meta",   "nav",       "noembed",  "noframes",
    "noscript",   "ol",         "p",       "param",  "plaintext", "pre",      "script",
    "section",    "select",     "source",  "style",  "summary",   "tbody",    "textarea",
    "tfoot",      "thead",      "tr",      "track",  "ul",        "wbr",      "xmp"};

// Elements whose content the parser may take as text; inside them end tags are not trusted to
// close anything until the element's own end tag.
constexpr std::string_view rawTextNames[] = {"script",   "style",    "textarea", "title",
                                             "xmp",      "iframe",   "noembed",  "noframes",
                                             "noscript", "plaintext"};

// gumbo 0.10.1 resets its insertion mode by these names without looking at the namespace, so an
// SVG or MathML element named so (<svg><select>) passes for the HTML one. When the HTML element
// that caused the reset sits inside it (in an SVG title, a MathML mi...), the parser then pops
// its stack empty looking for the HTML element and aborts the process:
// <table><svg><select><title><select><tr>.
constexpr std::string_view insertionModeNames[] = {
    "select", "td",       "th",       "tr",   "tbody", "thead", "tfoot",   "caption",
    "table",  "colgroup", "template", "head", "body",  "html",  "frameset"};

// The HTML elements whose closing resets the insertion mode.
constexpr std::string_view modeResetNames[] = {"select", "table", "template"};

// SVG and MathML elements whose content the parser reads as HTML (annotation-xml only with an
// HTML encoding, which the scan does not read).
constexpr std::string_view integrationPointNames[] = {
    "title", "desc", "foreignobject", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"};

// A new element of this name closes an open one of the same name on top of the stack.
constexpr std::string_view closesSiblingNames[] = {
    "p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "rb", "rt", "rp", "rtc"};

// A new element of this name closes an open paragraph on top of the stack.
constexpr std::string_view closesParagraphNames[] = {
    "address", "article", "aside",  "blockquote", "center",     "details", "dialog",
    "dir",     "div",     "dl",     "fieldset",   "figcaption", "figure",  "footer",
    "form",    "header",  "hgroup", "hr",         "listing",    "main",    "menu",
    "nav",     "ol",      "p",      "pre",        "section",    "summary", "ul",
    "xmp",     "h1",      "h2",     "h3",         "h4",         "h5",      "h6"};

enum TagFlag : unsigned {
    voidTag = 1u << 0,
    boundary = 1u << 1,
    special = 1u << 2,
    rawText = 1u << 3,
    closesSibling = 1u << 4,
    closesParagraph = 1u << 5,
    heading = 1u << 6,
    foreignRoot = 1u << 7,
    insertionModeName = 1u << 8,
    resetsInsertionMode = 1u << 9,
    integrationPoint = 1u << 10,
};

// Start tags that may pop open elements, formatting ones among them.
constexpr unsigned mayPop = special | closesSibling | closesParagraph | heading;

struct TagInfo {
    unsigned flags = 0;
    int formatting = -1;  // index into formattingNames
};

// One lookup per tag keeps the scan cheap on pages of millions of tags.
TagInfo tagInfo(std::string_view name) {
    static const std::unordered_map<std::string_view, TagInfo> table = [] {
        std::unordered_map<std::string_view, TagInfo> t;
        const auto mark = [&t](const auto &names, unsigned flag) {
            for (const std::string_view listed : names)
                t[listed].flags |= flag;
        };
        mark(voidNames, voidTag);
        mark(boundaryNames, boundary | special);
        mark(specialNames, special);
        mark(rawTextNames, rawText);
        mark(closesSiblingNames, closesSibling);
        mark(closesParagraphNames, closesParagraph);
        mark(std::array<std::string_view, 6>{"h1", "h2", "h3", "h4", "h5", "h6"}, heading);
        mark(std::array<std::string_view, 2>{"svg", "math"}, foreignRoot);
        mark(insertionModeNames, insertionModeName);
        mark(modeResetNames, resetsInsertionMode);
        mark(integrationPointNames, integrationPoint);
        for (std::size_t i = 0; i < formattingNames.size(); ++i)
            t[formattingNames[i]].formatting = int(i);
        return t;
    }();
    const auto found = table.find(name);
    return found == table.end() ? TagInfo{} : found->second;
}

// How far an end tag looks down the stack for its element: a bounded search keeps the scan
// linear; an element not found stays counted.
constexpr std::size_t endTagSearch = 32;

// Counts what the parser will hold open, rounding up wherever the HTML rules are subtle: a
// tag that might not open anything counts as opening, an end tag that might close nothing
// closes nothing. Formatting elements are counted per scope (table cells, objects...), since
// the parser forgets those opened in a cell when the cell closes but an end tag inside a cell
// cannot close one opened outside it. The parser's own open elements are at most these plus
// the formatting elements it rebuilds, so depth stays under maxHtmlOpenElements +
// maxHtmlOpenFormatting.
//
// It also refuses the nesting that aborts the parser (see insertionModeNames): an element named
// for an insertion mode opened inside SVG or MathML, then one whose closing resets the mode.
// Where the stack is only estimated, this errs towards refusing: once an integration point holds
// tags (its content is HTML, which may ignore end tags the scan takes as closing), SVG and
// MathML count as open for the rest of the page.
class Scan {
public:
    // False when the HTML passes a limit.
    bool run(std::string_view html);

private:
    struct Scope {
        std::string name;
        std::array<int, formattingNames.size()> open{};
    };

    struct Open {
        std::string name;
        TagInfo info;
        bool foreign = false;  // opened in SVG or MathML, as far as the scan can tell
    };

    bool startTag(const std::string &name, bool selfClosing);
    // Counts the formatting elements still open as rebuilt once more; false past the limit.
    bool charge() {
        rebuilt_ += std::size_t(formatting_);
        return rebuilt_ <= maxHtmlRebuiltElements;
    }
    bool endTag(const std::string &name);
    void pop() {
        forget(stack_.back());
        stack_.pop_back();
    }
    // Counts an element leaving the stack out of what is open.
    void forget(const Open &open);
    bool inForeignContent() const { return foreign_ > 0 || htmlInIntegrationPoint_; }

    std::vector<Open> stack_;
    std::vector<Scope> scopes_{Scope{}};
    int formatting_ = 0;
    int foreign_ = 0;
    // Integration points open in SVG or MathML.
    int integrationPoints_ = 0;
    // A tag met inside an integration point: sticky, since the scan cannot tell from then on
    // when the parser leaves SVG or MathML.
    bool htmlInIntegrationPoint_ = false;
    // An element named for an insertion mode opened in SVG or MathML, still possibly open.
    bool modeNameInForeign_ = false;
    std::size_t rebuilt_ = 0;
    // Inside possible raw text or a comment: the end tag that leaves it ("-->" for a comment).
    std::string untrusted_;
};

void Scan::forget(const Open &open) {
    if (open.info.flags & foreignRoot)
        --foreign_;
    if (open.foreign && (open.info.flags & integrationPoint))
        --integrationPoints_;
    if (!inForeignContent())
        modeNameInForeign_ = false;
}

bool Scan::startTag(const std::string &name, bool selfClosing) {
    const TagInfo info = tagInfo(name);
    if (integrationPoints_ > 0)
        htmlInIntegrationPoint_ = true;
    if ((info.flags & resetsInsertionMode) && modeNameInForeign_)
        return false;
    const bool foreign = inForeignContent();
    if (foreign && (info.flags & insertionModeName))
        modeNameInForeign_ = true;
    // Only a tag that may pop elements lets the parser rebuild the formatting left open: a
    // block, a nested <a> or <nobr>, anything in SVG or MathML.
    const bool nested = info.formatting >= 0 &&
                        scopes_.back().open[std::size_t(info.formatting)] > 0 &&
                        (name == "a" || name == "nobr");
    if ((foreign_ > 0 || (info.flags & mayPop) || nested) && !charge())
        return false;
    // Outside SVG and MathML a void element opens nothing; inside, and for <svg/> and <math/>,
    // a self-closing slash.
    if ((foreign_ > 0 || (info.flags & foreignRoot)) ? selfClosing : (info.flags & voidTag) != 0)
        return true;
    if (!stack_.empty() && untrusted_.empty()) {
        const Open &top = stack_.back();
        if ((top.name == name && (info.flags & closesSibling)) ||
            (top.name == "p" && (info.flags & closesParagraph)) ||
            ((top.info.flags & heading) && (info.flags & heading)))
            pop();
    }
    stack_.push_back(Open{name, info, foreign});
    if (int(stack_.size()) > maxHtmlOpenElements)
        return false;
    if (info.flags & foreignRoot)
        ++foreign_;
    if (foreign && (info.flags & integrationPoint))
        ++integrationPoints_;
    if (info.formatting >= 0) {
        ++scopes_.back().open[std::size_t(info.formatting)];
        if (++formatting_ > maxHtmlOpenFormatting)
            return false;
    }
    if (info.flags & boundary)
        scopes_.push_back(Scope{name, {}});
    if (untrusted_.empty() && (info.flags & rawText))
        untrusted_ = name;
    return true;
}

bool Scan::endTag(const std::string &name) {
    // Closing the element on top pops nothing else; any other end tag may pop formatting.
    if ((stack_.empty() || stack_.back().name != name) && !charge())
        return false;
    if (!untrusted_.empty()) {
        if (name != untrusted_)
            return true;
        untrusted_.clear();
    }
    if (name == "body" || name == "html")
        return true;
    const TagInfo info = tagInfo(name);
    const int index = info.formatting;
    if (index >= 0 && scopes_.back().open[std::size_t(index)] > 0) {
        --scopes_.back().open[std::size_t(index)];
        --formatting_;
    }
    const std::size_t limit = std::min(stack_.size(), endTagSearch);
    const bool formattingOrForm = index >= 0 || name == "form";
    // Formatting and unknown elements are looked for up to the nearest special element, the
    // others up to the nearest scope boundary.
    const unsigned stopAt = formattingOrForm || !(info.flags & special) ? special : boundary;
    for (std::size_t i = 1; i <= limit; ++i) {
        const Open &open = stack_[stack_.size() - i];
        if (open.name == name) {
            if (formattingOrForm) {
                // The parser removes this element alone (others it rebuilds or keeps).
                forget(open);
                stack_.erase(stack_.end() - std::ptrdiff_t(i));
            } else {
                for (std::size_t k = 0; k < i; ++k)
                    pop();
            }
            break;
        }
        if (open.info.flags & stopAt)
            break;
    }
    if (scopes_.size() > 1 && scopes_.back().name == name) {
        // Counted on in the enclosing scope: the parser may not have opened a scope here.
        Scope closed = std::move(scopes_.back());
        scopes_.pop_back();
        for (std::size_t i = 0; i < closed.open.size(); ++i)
            scopes_.back().open[i] += closed.open[i];
    }
    return true;
}

bool isTagNameEnd(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool Scan::run(std::string_view html) {
    const std::size_t size = html.size();
    // The end of a comment or CDATA section being scanned; npos outside one.
    std::size_t sectionEnd = std::string_view::npos;
    std::size_t i = 0;
    while (true) {
        i = html.find('<', i);
        if (i == std::string_view::npos || i + 1 >= size)
            return true;
        if (sectionEnd != std::string_view::npos && i >= sectionEnd) {
            sectionEnd = std::string_view::npos;
            untrusted_.clear();
        }
        const char next = html[i + 1];
        // A CDATA section in an integration point, then text, aborts gumbo 0.10.1 in a table
        // (<table><svg><desc><![CDATA[a]]>b): the section's text is still pending when the
        // parser reads the next text as the table's. Looked for even where the scan sees raw
        // text or a comment, since an SVG title is neither.
        if (next == '!' && (integrationPoints_ > 0 || htmlInIntegrationPoint_) &&
            html.compare(i, 9, "<![CDATA[") == 0)
            return false;
        if (untrusted_.empty() && next == '!') {
            const bool comment = html.compare(i, 4, "<!--") == 0;
            if (comment || html.compare(i, 9, "<![CDATA[") == 0) {
                // Tags in a comment still count as opening (the parser may end it sooner
                // than "-->"); end tags there close nothing.
                untrusted_ = comment ? "-->" : "]]>";
                sectionEnd = html.find(untrusted_, i + 4);
                if (sectionEnd == std::string_view::npos)
                    sectionEnd = size;
                i += 4;
                continue;
            }
            // A bogus comment or a doctype ends at the next '>'.
            const std::size_t end = html.find('>', i + 2);
            if (end == std::string_view::npos)
                return true;
            i = end + 1;
            continue;
        }
        if (untrusted_.empty() && next == '?') {
            const std::size_t end = html.find('>', i + 2);
            if (end == std::string_view::npos)
                return true;
            i = end + 1;
            continue;
        }
        const bool isEnd = next == '/';
        const std::size_t nameStart = i + (isEnd ? 2 : 1);
        if (nameStart >= size)
            return true;
        if (!isAsciiLetter(html[nameStart])) {
            if (isEnd && untrusted_.empty()) {
                // "</" and no letter: a bogus comment up to '>'.
                const std::size_t end = html.find('>', nameStart);
                if (end == std::string_view::npos)
                    return true;
                i = end + 1;
            } else {
                ++i;
            }
            continue;
        }
        std::size_t j = nameStart;
        std::string name;
        while (j < size && !isTagNameEnd(html[j])) {
            char c = html[j++];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (name.size() < 32)
                name.push_back(c);
        }
        if (!untrusted_.empty()) {
            // What the parser takes for text here may hold tags after all: every "<" followed
            // by a letter counts, and the scan goes on right after it.
            i = nameStart;
            if (!(isEnd ? endTag(name) : startTag(name, false)))
                return false;
            continue;
        }
        // Attributes up to '>', skipping quoted values (they may hold '>'). A slash ending an
        // unquoted value (<svg a=b/>) belongs to the value: the tag is not self-closing.
        bool selfClosing = false;
        bool afterEquals = false;
        bool unquotedValue = false;
        while (j < size && html[j] != '>') {
            const char c = html[j];
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
            if (afterEquals && (c == '"' || c == '\'')) {
                const std::size_t close = html.find(c, j + 1);
                if (close == std::string_view::npos)
                    return true;
                j = close + 1;
                afterEquals = false;
                selfClosing = false;
                continue;
            }
            if (space) {
                unquotedValue = false;
            } else if (afterEquals) {
                unquotedValue = true;
                afterEquals = false;
            } else if (c == '=' && !unquotedValue) {
                afterEquals = true;
            }
            selfClosing = c == '/' && !unquotedValue;
            ++j;
        }
        if (j >= size)
            return true;  // an unfinished tag is dropped
        i = j + 1;
        if (!(isEnd ? endTag(name) : startTag(name, selfClosing)))
            return false;
    }
}

// --- The walk of the parsed tree -------------------------------------------------------------

QString attributeOf(const GumboElement &element, const char *name) {
    const GumboAttribute *attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute ? QString::fromUtf8(attribute->value) : QString();
}

bool isDropped(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEXTAREA:
        return true;
    default:
        return false;
    }
}

bool isBlock(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_BODY:
        return true;
    default:
        return false;
    }
}

// What an element passes on to its content.
struct Context {
    SharedJson inlineAttributes;
    Json lineAttributes = Json::object();
    int listDepth = 0;
    const char *listType = "bullet";
    bool pre = false;
    // Inside a table cell blocks do not end lines: a row is one line.
    bool cell = false;
};

void setInline(Context &context, const char *key, Json value) {
    Json attributes =
        context.inlineAttributes.is_null() ? Json::object() : context.inlineAttributes.get();
    attributes[key] = std::move(value);
    context.inlineAttributes = SharedJson(std::move(attributes));
}

void applyStyle(Context &context, const QString &style) {
    for (const QStringView declaration : QStringView(style).split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0)
            continue;
        const QString property = declaration.left(colon).trimmed().toString().toLower();
        const QStringView value = declaration.mid(colon + 1).trimmed();
        if (property == u"color" || property == u"background-color" || property == u"background") {
            const QString color = paste::cssColor(value);
            if (!color.isEmpty())
                setInline(context, property == u"color" ? "color" : "background",
                          color.toStdString());
        } else if (property == u"font-weight") {
            const QString weight = value.toString().toLower();
            bool numeric = false;
            const int number = weight.toInt(&numeric);
            if (weight == u"bold" || weight == u"bolder" || (numeric && number >= 600))
                setInline(context, "bold", true);
        } else if (property == u"font-style") {
            if (value.compare(u"italic", Qt::CaseInsensitive) == 0)
                setInline(context, "italic", true);
        }
    }
}

class Walk {
public:
    delta::Delta run(GumboNode *root);

private:
    struct Frame {
        GumboNode *node;
        unsigned next = 0;
        Context context;
        int cells = 0;  // the cells of a row so far
    };

    // Prepares the context of an element's content; false to skip the element.
    bool open(GumboNode *node, Frame &parent, Context &context);
    void close(const Frame &frame);
    void text(const char *utf8, const Context &context);

    paste::Builder out_;
};

bool Walk::open(GumboNode *node, Frame &parent, Context &context) {
    const GumboElement &element = node->v.element;
    const GumboTag tag = element.tag;
    if (isDropped(tag))
        return false;
    switch (tag) {
    case GUMBO_TAG_B:
    case GUMBO_TAG_STRONG:
        setInline(context, "bold", true);
        break;
    case GUMBO_TAG_I:
    case GUMBO_TAG_EM:
        setInline(context, "italic", true);
        break;
    case GUMBO_TAG_U:
        setInline(context, "underline", true);
        break;
    case GUMBO_TAG_S:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_DEL:
        setInline(context, "strike", true);
        break;
    case GUMBO_TAG_CODE:
        if (!context.pre)
            setInline(context, "code", true);
        break;
    case GUMBO_TAG_SUB:
        setInline(context, "script", "sub");
        break;
    case GUMBO_TAG_SUP:
        setInline(context, "script", "super");
        break;
    case GUMBO_TAG_SMALL:
        setInline(context, "small", true);
        break;
    case GUMBO_TAG_A: {
        const QString href = attributeOf(element, "href").trimmed();
        if (!href.isEmpty() && paste::isSafeLink(href))
            setInline(context, "link", href.toStdString());
        break;
    }
    case GUMBO_TAG_FONT: {
        const QString color = paste::cssColor(attributeOf(element, "color"));
        if (!color.isEmpty())
            setInline(context, "color", color.toStdString());
        break;
    }
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
        context.lineAttributes["header"] = int(tag - GUMBO_TAG_H1) + 1;
        break;
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
        ++context.listDepth;
        context.listType = tag == GUMBO_TAG_OL ? "ordered" : "bullet";
        break;
    case GUMBO_TAG_LI:
        context.lineAttributes.erase("header");
        context.lineAttributes["list"] = context.listType;
        if (context.listDepth > 1)
            context.lineAttributes["indent"] = context.listDepth - 1;
        else
            context.lineAttributes.erase("indent");
        break;
    case GUMBO_TAG_BLOCKQUOTE:
        context.lineAttributes["blockquote"] = true;
        break;
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
        context.pre = true;
        context.lineAttributes["code-block"] = true;
        break;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
        if (parent.cells++ > 0)
            out_.cellBreak();
        context.cell = true;
        break;
    case GUMBO_TAG_BR:
        if (context.cell)
            out_.text(u" ", context.inlineAttributes, false);
        else
            out_.endLine(context.lineAttributes);
        return false;
    case GUMBO_TAG_IMG: {
        const QString source = attributeOf(element, "src").trimmed();
        if (paste::isSafeImage(source)) {
            out_.embed(Json{{"image", source.toStdString()}});
            if (!context.cell)
                out_.endLine(context.lineAttributes);
        }
        return false;
    }
    default:
        break;
    }
    const QString style = attributeOf(element, "style");
    if (!style.isEmpty())
        applyStyle(context, style);
    // A block starts a new line; within a cell the row stays one line.
    if (isBlock(tag) && !context.cell)
        out_.breakLine(parent.context.lineAttributes);
    return true;
}

void Walk::close(const Frame &frame) {
    const GumboTag tag = frame.node->v.element.tag;
    if (isBlock(tag) && !frame.context.cell)
        out_.breakLine(frame.context.lineAttributes);
}

void Walk::text(const char *utf8, const Context &context) {
    const QString text = QString::fromUtf8(utf8);
    if (!context.pre) {
        out_.text(text, context.inlineAttributes, false);
        return;
    }
    // Each line of preformatted text is a line of the code block, whitespace kept.
    qsizetype start = 0;
    while (true) {
        const qsizetype feed = text.indexOf(u'\n', start);
        const QStringView line = QStringView(text).mid(start, feed < 0 ? -1 : feed - start);
        if (context.cell)
            out_.text(line, context.inlineAttributes, false);
        else
            out_.text(line, context.inlineAttributes, true);
        if (feed < 0)
            break;
        if (context.cell)
            out_.text(u" ", context.inlineAttributes, false);
        else
            out_.endLine(context.lineAttributes);
        start = feed + 1;
    }
}

delta::Delta Walk::run(GumboNode *root) {
    std::vector<Frame> stack;
    stack.push_back(Frame{root, 0, Context{}, 0});
    while (!stack.empty()) {
        Frame &frame = stack.back();
        const GumboVector &children = frame.node->type == GUMBO_NODE_DOCUMENT
                                          ? frame.node->v.document.children
                                          : frame.node->v.element.children;
        if (frame.next >= children.length) {
            if (frame.node->type != GUMBO_NODE_DOCUMENT)
                close(frame);
            stack.pop_back();
            continue;
        }
        GumboNode *child = static_cast<GumboNode *>(children.data[frame.next++]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            text(child->v.text.text, frame.context);
            break;
        case GUMBO_NODE_ELEMENT: {
            Context context = frame.context;
            if (open(child, frame, context))
                stack.push_back(Frame{child, 0, std::move(context), 0});
            break;
        }
        default:  // comments, templates, the doctype
            break;
        }
    }
    return out_.finish();
}

// --- The least a paste of the HTML inserts --------------------------------------------------

// Reads the HTML as the parser's tokenizer does, only as far as it takes to know which characters
// surely become text of the converted document, and counts those: characters outside markup
// other than white space and controls, never a character reference (it may stand for white
// space), nothing in script, style, title and the other elements whose text the conversion
// drops or the parser takes as raw text, nothing in an SVG picture (pictureEnd). Where the rules
// grow subtle (MathML, SVG it cannot follow, select, template, noscript, object, frameset,
// plaintext, a script holding "<!--") it stops and keeps what it has counted: every count is a
// lower bound of what the parser makes, whatever follows.
//
// Formula markers shrink to one formula each (the rich-delta hook): from a "[" that may start
// one, or a reference that may stand for "[", nothing counts up to the next "]", and that
// stretch counts once, the "]" after it not at all. A marker's payload holds no "]", so no
// marker reaches past that "]".
//
// Tables: text in a cell or caption stays in place, and counts. Among the rows, the parser moves
// text and most elements before the table, where a "[" could open a stretch that swallows the
// cells' text counted already: such text counts nothing, and a bracket, a reference or an
// element there stops the count at what it was when the outermost open table began. For the
// same reason the count never stops for the room before the outermost table ends, and stopping
// early inside one goes back to that too. A page of tables is read to the end of its first
// tables past the room: no further than a few tables, or a spreadsheet's one.
class LeastHtmlText {
public:
    LeastHtmlText(QStringView html, qsizetype stopAbove)
        : html_(html)
        , stopAbove_(
              std::clamp<qsizetype>(stopAbove, 0, std::numeric_limits<qsizetype>::max() - 1)) {}

    qsizetype run();

private:
    // A tag's name in lower case, cut at 16 characters: all the scan compares.
    struct TagName {
        std::array<char16_t, 16> units{};
        qsizetype size = 0;
        // Ended by "/>": a start tag of SVG closes its element at once.
        bool selfClosing = false;
        QStringView view() const { return QStringView(units.data(), size); }
    };
    // What the scan does with a tag of a name.
    enum TagKind : unsigned {
        tableTag = 1u << 0,
        // Opens a cell or a caption of the table open.
        cellTag = 1u << 1,
        // Opens rows or columns of the table open.
        rowsTag = 1u << 2,
        // Ends a cell, a caption or the rows that hold cells.
        endsCellTag = 1u << 3,
        // Put in place among the rows: script and style, run as in the head, and elements
        // that hold no text (a void element the parser moves holds no bracket either).
        keptAmongRowsTag = 1u << 4,
        scriptTag = 1u << 5,
        // Raw text the conversion drops, or keeps (xmp) without its being counted here.
        rawTextTag = 1u << 6,
        // Where the rules grow subtle: the count stops.
        subtleTag = 1u << 7,
    };
    static unsigned kindOf(QStringView name);

    // Where the tag whose name starts at `at` ends (after its ">"), its name put in `name`; -1
    // when the text ends inside it, which drops it.
    qsizetype tag(qsizetype at, TagName &name) const;
    // Where the comment whose "<!--" ends before `at` ends (after its ">"); -1 when it runs to
    // the end.
    qsizetype commentEnd(qsizetype at) const;
    // Where the SVG picture whose start tag ends before `at` ends (after its end tag); -1 where
    // the parser may leave it otherwise.
    qsizetype pictureEnd(qsizetype at);
    // Where the end tag "</name" of raw text starting at `from` begins; -1 when there is none.
    qsizetype rawTextEnd(qsizetype from, QStringView name) const;
    // Reads the character reference whose "&" stands before `at`; where it ends.
    qsizetype reference(qsizetype at);
    // Reads the text character at `at`; where the next one starts.
    qsizetype character(qsizetype at);
    void count() {
        if (inStretch_ || amongRows())
            return;
        ++counted_;
        afterStretch_ = false;
    }
    void closeBracket();
    // Among the rows of the innermost open table, outside its cells.
    bool amongRows() const { return !tables_.empty() && !tables_.back().inCell; }
    // What the count is sure of, whatever the page holds further on.
    qsizetype sureCount() const {
        return tables_.empty() ? counted_ : tables_.front().countedBefore;
    }
    // Follow the tables' structure; false for an element the parser moves before its table.
    bool startTagInTables(unsigned kind);
    void endTagInTables(unsigned kind);

    QStringView html_;
    qsizetype stopAbove_;
    qsizetype counted_ = 0;
    struct Table {
        // What the count was when it opened.
        qsizetype countedBefore = 0;
        // In one of its cells or its caption, rather than among its rows.
        bool inCell = false;
    };
    // The tables open, outermost first. Where the parser may or may not have left a cell, the
    // scan counts itself among the rows.
    std::vector<Table> tables_;
    // Since a "[" that may start a formula marker.
    bool inStretch_ = false;
    // Right after the "]" that closed a stretch: a "]" there may end the same marker.
    bool afterStretch_ = false;
};

bool isHtmlSpace(char16_t c) {
    // The tokenizer reads a carriage return as a line feed.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isAsciiLetterUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t asciiLowerUnit(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

unsigned LeastHtmlText::kindOf(QStringView name) {
    // One lookup per tag keeps the scan cheap on pages of hundreds of thousands of cells.
    static const std::unordered_map<std::u16string_view, unsigned> kinds = [] {
        std::unordered_map<std::u16string_view, unsigned> made;
        const auto mark = [&made](std::initializer_list<std::u16string_view> names, unsigned kind) {
            for (const std::u16string_view name : names)
                made[name] |= kind;
        };
        mark({u"table"}, tableTag);
        mark({u"td", u"th", u"caption"}, cellTag | endsCellTag);
        mark({u"tr", u"tbody", u"thead", u"tfoot"}, rowsTag | endsCellTag);
        mark({u"col", u"colgroup"}, rowsTag);
        mark({u"script",  u"style", u"form",  u"input",  u"area",  u"base", u"basefont",
              u"bgsound", u"br",    u"embed", u"hr",     u"image", u"img",  u"keygen",
              u"link",    u"meta",  u"param", u"source", u"track", u"wbr"},
             keptAmongRowsTag);
        mark({u"script"}, scriptTag);
        mark({u"style", u"xmp", u"iframe", u"noembed", u"noframes", u"title", u"textarea"},
             rawTextTag);
        mark({u"plaintext", u"noscript", u"select", u"template", u"object", u"svg", u"math",
              u"frameset"},
             subtleTag);
        return made;
    }();
    const auto found = kinds.find(std::u16string_view(name.utf16(), std::size_t(name.size())));
    return found == kinds.end() ? 0 : found->second;
}

qsizetype LeastHtmlText::tag(qsizetype at, TagName &name) const {
    enum class State {
        tagName,
        beforeAttribute,
        attributeName,
        afterAttributeName,
        beforeValue,
        doubleQuoted,
        singleQuoted,
        unquoted,
        afterQuoted,
        selfClosing,
    } state = State::tagName;
    name.size = 0;
    name.selfClosing = false;
    for (; at < html_.size(); ++at) {
        const char16_t c = html_[at].unicode();
        const bool space = isHtmlSpace(c);
        switch (state) {
        case State::tagName:
            if (space)
                state = State::beforeAttribute;
            else if (c == u'/')
                state = State::selfClosing;
            else if (c == u'>')
                return at + 1;
            else if (name.size < qsizetype(name.units.size()))
                name.units[std::size_t(name.size++)] = asciiLowerUnit(c);
            break;
        case State::beforeAttribute:
            if (c == u'/')
                state = State::selfClosing;
            else if (c == u'>')
                return at + 1;
            else if (!space)
                state = State::attributeName;  // "=" too starts a name here
            break;
        case State::attributeName:
            if (space)
                state = State::afterAttributeName;
            else if (c == u'/')
                state = State::selfClosing;
            else if (c == u'>')
                return at + 1;
            else if (c == u'=')
                state = State::beforeValue;
            break;
        case State::afterAttributeName:
            if (c == u'/')
                state = State::selfClosing;
            else if (c == u'=')
                state = State::beforeValue;
            else if (c == u'>')
                return at + 1;
            else if (!space)
                state = State::attributeName;
            break;
        case State::beforeValue:
            if (c == u'"')
                state = State::doubleQuoted;
            else if (c == u'\'')
                state = State::singleQuoted;
            else if (c == u'>')
                return at + 1;
            else if (!space)
                state = State::unquoted;
            break;
        case State::doubleQuoted:
        case State::singleQuoted: {
            // Found at once rather than character by character: values of styles run long.
            const qsizetype close = html_.indexOf(state == State::doubleQuoted ? u'"' : u'\'', at);
            if (close < 0)
                return -1;
            at = close;
            state = State::afterQuoted;
            break;
        }
        case State::unquoted:
            if (space)
                state = State::beforeAttribute;
            else if (c == u'>')
                return at + 1;
            break;
        case State::afterQuoted:
        case State::selfClosing:
            if (c == u'>') {
                name.selfClosing = state == State::selfClosing;
                return at + 1;
            }
            if (c == u'/')
                state = State::selfClosing;
            else
                state = space ? State::beforeAttribute : State::attributeName;
            break;
        }
    }
    return -1;
}

qsizetype LeastHtmlText::commentEnd(qsizetype at) const {
    // "<!-->" and "<!--->" end at once; "--!>" ends a comment as "-->" does.
    enum class State { start, startDash, comment, endDash, end, endBang } state = State::start;
    for (; at < html_.size(); ++at) {
        const char16_t c = html_[at].unicode();
        switch (state) {
        case State::start:
        case State::startDash:
            if (c == u'>')
                return at + 1;
            state = c != u'-'               ? State::comment
                    : state == State::start ? State::startDash
                                            : State::end;
            break;
        case State::comment:
            if (c == u'-')
                state = State::endDash;
            break;
        case State::endDash:
            state = c == u'-' ? State::end : State::comment;
            break;
        case State::end:
            if (c == u'>')
                return at + 1;
            if (c == u'!')
                state = State::endBang;
            else if (c != u'-')
                state = State::comment;
            break;
        case State::endBang:
            if (c == u'>')
                return at + 1;
            state = c == u'-' ? State::endDash : State::comment;
            break;
        }
    }
    return -1;
}

qsizetype LeastHtmlText::rawTextEnd(qsizetype from, QStringView name) const {
    for (qsizetype at = html_.indexOf(u"</", from); at >= 0; at = html_.indexOf(u"</", at + 2)) {
        const qsizetype after = at + 2 + name.size();
        if (after >= html_.size())
            return -1;
        bool same = true;
        // ASCII letters only, as the tokenizer compares: no Unicode folding.
        for (qsizetype k = 0; same && k < name.size(); ++k)
            same = asciiLowerUnit(html_[at + 2 + k].unicode()) == name[k].unicode();
        const char16_t next = html_[after].unicode();
        if (same && (isHtmlSpace(next) || next == u'/' || next == u'>'))
            return at;
    }
    return -1;
}

qsizetype LeastHtmlText::reference(qsizetype at) {
    // Whatever the reference turns out to be, it reads no further than these characters.
    const qsizetype start = at;
    while (at < html_.size()) {
        const char16_t c = html_[at].unicode();
        if (!isAsciiLetterUnit(c) && !(c >= u'0' && c <= u'9') && c != u'#' && c != u';')
            break;
        ++at;
    }
    const QStringView name = html_.mid(start, at - start);
    bool bracket = name.startsWith(u"lsqb") || name.startsWith(u"lbrack");
    if (name.startsWith(u'#')) {
        qsizetype k = 1;
        const bool hex = k < name.size() && (name[k] == u'x' || name[k] == u'X');
        if (hex)
            ++k;
        std::uint32_t value = 0;
        for (; k < name.size(); ++k) {
            const int digit =
                hex ? paste::hexValue(name[k])
                    : (name[k] >= u'0' && name[k] <= u'9' ? name[k].unicode() - u'0' : -1);
            if (digit < 0)
                break;
            value =
                std::min<std::uint32_t>(value * (hex ? 16 : 10) + std::uint32_t(digit), 0x110000);
        }
        bracket = value == u'[';
    }
    if (bracket)
        inStretch_ = true;
    return at;
}

void LeastHtmlText::closeBracket() {
    if (inStretch_) {
        inStretch_ = false;
        ++counted_;
        afterStretch_ = true;
    } else if (afterStretch_) {
        afterStretch_ = false;
    } else {
        ++counted_;
    }
}

qsizetype LeastHtmlText::character(qsizetype at) {
    const QChar c = html_[at];
    if (c.isHighSurrogate() && at + 1 < html_.size() && html_[at + 1].isLowSurrogate()) {
        // Counted once: the parser may take a noncharacter for one replacement character.
        count();
        return at + 2;
    }
    const char16_t u = c.unicode();
    // White space may collapse, the parser drops NUL, a lone surrogate may not survive UTF-8,
    // and the rest are invisible characters a paste may lose.
    if (u <= 0x20 || (u >= 0x7F && u <= 0x9F) || c.isSurrogate() || u == 0xFEFF || u == 0x200B)
        return at + 1;
    if (u == u'[')
        inStretch_ = true;
    else if (u == u']')
        closeBracket();
    else
        count();
    return at + 1;
}

bool LeastHtmlText::startTagInTables(unsigned kind) {
    if (kind & tableTag) {
        // Among the rows a new table ends the one open.
        if (amongRows())
            tables_.pop_back();
        tables_.push_back(Table{counted_, false});
        return true;
    }
    if (tables_.empty())
        return true;
    if (kind & (cellTag | rowsTag)) {
        tables_.back().inCell = (kind & cellTag) != 0;
        return true;
    }
    return !amongRows() || (kind & keptAmongRowsTag);
}

void LeastHtmlText::endTagInTables(unsigned kind) {
    if (tables_.empty())
        return;
    if (kind & tableTag)
        tables_.pop_back();
    else if (kind & endsCellTag)
        tables_.back().inCell = false;
}

// The elements of icons and drawings: inside SVG the parser keeps them there, whatever their
// names mean in HTML.
bool isDrawingName(QStringView name) {
    static constexpr std::u16string_view names[] = {
        u"g",       u"path",    u"circle",  u"rect",     u"line",           u"polyline",
        u"polygon", u"ellipse", u"defs",    u"use",      u"symbol",         u"clippath",
        u"mask",    u"stop",    u"pattern", u"filter",   u"lineargradient", u"radialgradient",
        u"marker",  u"text",    u"tspan",   u"textpath",
    };
    // Filter primitives: feGaussianBlur, feOffset...
    return name.startsWith(u"fe") ||
           std::find(std::begin(names), std::end(names),
                     std::u16string_view(name.utf16(), std::size_t(name.size()))) !=
               std::end(names);
}

// A page's icons: nothing in the picture counts, and its text (CDATA too) may hold a "[" or a
// reference that starts a marker ending after it. It is followed only while the parser surely
// keeps it a picture: the elements of drawings, comments, text, and titles and descriptions
// holding text alone (in those, markup would be HTML and could keep the picture open past its
// end tag). Any other element (one that leaves SVG, a script or style, an integration point)
// stops the count, as the picture does when it never ends.
qsizetype LeastHtmlText::pictureEnd(qsizetype at) {
    const qsizetype size = html_.size();
    const auto mayOpenMarker = [this](QStringView text) {
        if (text.contains(u'[') || text.contains(u'&'))
            inStretch_ = true;
    };
    TagName name;
    int depth = 1;
    while (at >= 0) {
        const qsizetype open = html_.indexOf(u'<', at);
        if (open < 0 || open + 2 >= size)
            return -1;
        mayOpenMarker(html_.mid(at, open - at));
        const char16_t next = html_[open + 1].unicode();
        const bool endTag = next == u'/' && isAsciiLetterUnit(html_[open + 2].unicode());
        if (html_.mid(open, 4) == u"<!--") {
            at = commentEnd(open + 4);
        } else if (html_.mid(open, 9) == u"<![CDATA[") {
            const qsizetype end = html_.indexOf(u"]]>", open + 9);
            if (end < 0)
                return -1;
            mayOpenMarker(html_.mid(open + 9, end - open - 9));
            at = end + 3;
        } else if (next == u'!' || next == u'?' || (next == u'/' && !endTag)) {
            // A bogus comment up to the first ">", or "</>".
            const qsizetype end = html_.indexOf(u'>', open + 2);
            at = end < 0 ? -1 : end + 1;
        } else if (endTag || isAsciiLetterUnit(next)) {
            at = tag(open + (endTag ? 2 : 1), name);
            if (at < 0)
                return -1;
            const QStringView tagName = name.view();
            if (tagName == u"svg") {
                depth += endTag ? -1 : (name.selfClosing ? 0 : 1);
                if (depth == 0)
                    return at;
            } else if (!endTag && !name.selfClosing &&
                       (tagName == u"title" || tagName == u"desc")) {
                // Text alone, up to its own end tag.
                const qsizetype end = html_.indexOf(u'<', at);
                if (end < 0 || end + 2 >= size || html_[end + 1] != u'/')
                    return -1;
                mayOpenMarker(html_.mid(at, end - at));
                TagName closing;
                at = tag(end + 2, closing);
                if (at < 0 || closing.view() != tagName)
                    return -1;
            } else if (!isDrawingName(tagName)) {
                return -1;
            }
        } else {
            // A "<" that starts no markup is text.
            mayOpenMarker(html_.mid(open, 2));
            at = open + 1;
        }
    }
    return -1;
}

qsizetype LeastHtmlText::run() {
    const qsizetype size = html_.size();
    TagName name;
    qsizetype at = 0;
    while (at < size && sureCount() <= stopAbove_) {
        if (counted_ > stopAbove_ && !amongRows()) {
            // Past the room in a cell: the count no longer matters, only where the table ends
            // and whether something is moved before it, so the text goes unread.
            at = html_.indexOf(u'<', at);
            if (at < 0) {
                at = size;
                break;
            }
        }
        const char16_t c = html_[at].unicode();
        if (c == u'&') {
            // Among the rows it may stand for a bracket moved before the table.
            if (amongRows())
                break;
            at = reference(at + 1);
            continue;
        }
        const char16_t next = at + 1 < size ? html_[at + 1].unicode() : u'\0';
        const bool endTag = next == u'/';
        if (c != u'<' || at + 1 >= size ||
            !(next == u'!' || next == u'?' || endTag || isAsciiLetterUnit(next))) {
            // A "<" that starts no markup is text.
            if (amongRows() && (c == u'[' || c == u']'))
                break;
            at = character(at);
            continue;
        }
        if (next == u'!' || next == u'?' ||
            (endTag && (at + 2 >= size || !isAsciiLetterUnit(html_[at + 2].unicode())))) {
            // A comment, or a doctype or bogus comment up to the first ">" (CDATA too, outside
            // SVG and MathML). Each must end exactly where the parser ends it: markup skipped as
            // part of it could have opened a script or a table for the text after.
            if (endTag && at + 2 < size && html_[at + 2] == u'>') {
                at += 3;
                continue;
            }
            qsizetype end = -1;
            if (html_.mid(at, 4) == u"<!--")
                end = commentEnd(at + 4);
            else if ((end = html_.indexOf(u'>', at + 2)) >= 0)
                ++end;
            if (end < 0)
                break;
            at = end;
            continue;
        }
        at = tag(at + (endTag ? 2 : 1), name);
        if (at < 0)
            break;
        const unsigned kind = kindOf(name.view());
        if (endTag) {
            endTagInTables(kind);
            continue;
        }
        if (!startTagInTables(kind))
            break;
        if (kind & scriptTag) {
            // Script data ends at the first "</script" unless an escape ("<!--") comes first.
            const qsizetype end = rawTextEnd(at, name.view());
            if (end < 0 || html_.mid(at, end - at).contains(u"<!--"))
                break;
            at = tag(end + 2, name);
        } else if (kind & rawTextTag) {
            const qsizetype end = rawTextEnd(at, name.view());
            if (end < 0)
                break;
            // The text of xmp stays: a "[" in it may start a marker that ends after it.
            if (name.view() == u"xmp" && html_.mid(at, end - at).contains(u'['))
                inStretch_ = true;
            at = tag(end + 2, name);
        } else if (name.view() == u"svg") {
            if (!name.selfClosing)
                at = pictureEnd(at);
        } else if (kind & subtleTag) {
            break;
        }
        if (at < 0)
            break;
    }
    // Stopped before the end inside a table: what follows may still move a bracket before it.
    if (at < size)
        counted_ = std::min(counted_, sureCount());
    return std::min(counted_, stopAbove_ + 1);
}

// The HTML as UTF-8 for the parser; none when it passes the limits or holds a shape that aborts
// the parser.
std::optional<QByteArray> parsableUtf8(const QString &html) {
    if (std::size_t(html.size()) > maxPasteBytes)
        return std::nullopt;
    QByteArray utf8 = html.toUtf8();
    if (std::size_t(utf8.size()) > maxPasteBytes ||
        !Scan().run(std::string_view(utf8.constData(), std::size_t(utf8.size()))))
        return std::nullopt;
    return utf8;
}

}  // namespace

qsizetype leastPastedHtmlLength(QStringView html, qsizetype stopAbove) {
    return LeastHtmlText(html, stopAbove).run();
}

bool htmlWithinPasteLimits(const QString &html) {
    return parsableUtf8(html).has_value();
}

std::optional<delta::Delta> htmlToDelta(const QString &html) {
    const std::optional<QByteArray> utf8 = parsableUtf8(html);
    if (!utf8)
        return std::nullopt;
    if (utf8->isEmpty())
        return delta::Delta();
    GumboOptions options = kGumboDefaultOptions;
    // Parse errors are of no use here and cost memory on broken input.
    options.max_errors = 0;
    GumboOutput *output =
        gumbo_parse_with_options(&options, utf8->constData(), std::size_t(utf8->size()));
    delta::Delta result = Walk().run(output->document);
    gumbo_destroy_output(&options, output);
    return result;
}

}  // namespace rich_text
