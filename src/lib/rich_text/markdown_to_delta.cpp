/*
 * Runs the md4c parser over the UTF-8 of the input and turns its callbacks into a Delta. Reader
 * keeps a stack with a context per open block or span; a new level starts as a copy of its parent
 * and adds its own attributes, so popping it restores the outer formatting. Text takes the inline
 * attributes of the top context and line ends take its line attributes. Both go to one
 * paste::Builder, whose document is collected only after the parse succeeds. The callbacks must
 * come in document order, as each works on the state the earlier ones left.
 */
#include "lib/rich_text/markdown_to_delta.h"

#include "lib/rich_text/html_to_delta.h"
#include "lib/rich_text/paste_builder.h"

#include <QByteArray>
#include <QStringView>

#include <md4c.h>
#include <string_view>
#include <utility>
#include <vector>

namespace rich_text {

namespace {

using delta::Json;
using delta::SharedJson;

// The character of an entity md4c leaves as written ("&amp;", "&#x1F600;"); the entity itself
// when it is not one of the common names.
QString decodeEntity(std::string_view entity) {
    const QString literal = QString::fromUtf8(entity.data(), qsizetype(entity.size()));
    // Three characters are the least that leave something between '&' and ';', so body is not
    // empty and body.front() below is valid.
    if (entity.size() < 3 || entity.front() != '&' || entity.back() != ';')
        return literal;
    const std::string_view body = entity.substr(1, entity.size() - 2);
    // A numeric reference: "&#x41;" leaves the digits "41", read as 4 * 16 + 1 = 65, the letter A.
    if (body.front() == '#') {
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const std::string_view digits = body.substr(hex ? 2 : 1);
        // Eight digits fit in 32 bits even in hexadecimal (FFFFFFFF), so the sum cannot wrap round
        // into a valid code point.
        if (digits.empty() || digits.size() > 8)
            return literal;
        char32_t code = 0;
        for (const char c : digits) {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return literal;
            code = code * (hex ? 16 : 10) + char32_t(digit);
        }
        // Zero, surrogates and values past the end of Unicode are no characters, so "&#0;" becomes
        // U+FFFD.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        return QString::fromUcs4(&code, 1);
    }
    static const std::pair<std::string_view, char16_t> names[] = {
        {"amp", u'&'},         {"lt", u'<'},          {"gt", u'>'},         {"quot", u'"'},
        {"apos", u'\''},       {"nbsp", u'\u00A0'},   {"copy", u'\u00A9'},  {"reg", u'\u00AE'},
        {"trade", u'\u2122'},  {"hellip", u'\u2026'}, {"mdash", u'\u2014'}, {"ndash", u'\u2013'},
        {"lsquo", u'\u2018'},  {"rsquo", u'\u2019'},  {"ldquo", u'\u201C'}, {"rdquo", u'\u201D'},
        {"laquo", u'\u00AB'},  {"raquo", u'\u00BB'},  {"times", u'\u00D7'}, {"divide", u'\u00F7'},
        {"middot", u'\u00B7'}, {"bull", u'\u2022'},   {"deg", u'\u00B0'},   {"plusmn", u'\u00B1'},
        {"euro", u'\u20AC'},   {"pound", u'\u00A3'},  {"yen", u'\u00A5'},   {"sect", u'\u00A7'},
    };
    // The match is exact and case-sensitive: "&AMP;" stays as written.
    for (const auto &[name, character] : names) {
        if (body == name)
            return QString(QChar(character));
    }
    return literal;
}

// Joins the pieces md4c splits an attribute into, decoding its entities. The offsets end with one
// equal to the size, which stops the loop and makes i + 1 valid: "a&amp;b" has offsets 0, 1, 6, 7
// and gives "a&b".
QString attributeText(const MD_ATTRIBUTE &attribute) {
    QString text;
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET start = attribute.substr_offsets[i];
        const MD_OFFSET end = attribute.substr_offsets[i + 1];
        const std::string_view piece(attribute.text + start, end - start);
        switch (attribute.substr_types[i]) {
        case MD_TEXT_ENTITY:
            text += decodeEntity(piece);
            break;
        case MD_TEXT_NULLCHAR:
            text += QChar(0xFFFD);
            break;
        default:
            text += QString::fromUtf8(piece.data(), qsizetype(piece.size()));
            break;
        }
    }
    return text;
}

// What applies to text and line ends at one level of nesting. push() copies it from the parent,
// then resets the fields that belong to a single level.
struct MarkdownContext {
    // Null while no formatting applies.
    SharedJson inlineAttributes;
    // Starts as an object, so that keys can be set and erased without a null check.
    Json lineAttributes = Json::object();
    // Lists open around this point; an item's indent is one less.
    int listDepth = 0;
    const char *listType = "bullet";
    bool code = false;    // in a code block
    bool html = false;    // in a block of raw HTML
    bool cell = false;    // in a table cell: a row is one line
    bool image = false;   // in an image's description, which the embed replaces
    bool span = false;    // opened by a span rather than a block
    QString imageSource;  // of the image span this context opened
    int cells = 0;        // of a table row so far
};

// Builds a new object with one more key and assigns it, rather than editing the one held. A key
// already there is overwritten, so an inner link replaces an outer one.
void setInline(MarkdownContext &context, const char *key, Json value) {
    Json attributes =
        context.inlineAttributes.is_null() ? Json::object() : context.inlineAttributes.get();
    attributes[key] = std::move(value);
    context.inlineAttributes = SharedJson(std::move(attributes));
}

// False for blocks that only group others and for cells, which share the line of their row. A row
// falls under the default and so ends a line.
bool isLineBlock(MD_BLOCKTYPE type) {
    switch (type) {
    case MD_BLOCK_DOC:
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
        return false;
    default:
        return true;
    }
}

class Reader {
public:
    // The bottom context stands for the level outside all blocks. The pop methods check the stack
    // size and leave it in place, so top() is valid even after surplus ends.
    Reader() { stack_.push_back(MarkdownContext{}); }

    delta::Delta finish() { return out_.finish(); }

    int enterBlock(MD_BLOCKTYPE type, void *detail);
    int leaveBlock(MD_BLOCKTYPE type);
    int enterSpan(MD_SPANTYPE type, void *detail);
    int leaveSpan(MD_SPANTYPE type);
    int text(MD_TEXTTYPE type, std::string_view text);

private:
    // The context for what a new block or span holds; null past the nesting cap, where the
    // innermost kept context stands for it. Spans nest inside blocks only, so two counts tell
    // the capped levels apart.
    MarkdownContext *push(bool span) {
        // The bottom context is not a level: with a cap of 100 the stack grows to 101 entries, and
        // the next push is only counted.
        if (int(stack_.size()) > maxMarkdownNesting) {
            ++(span ? overflowSpans_ : overflowBlocks_);
            return nullptr;
        }
        // Pushing an element of the vector onto itself is allowed: the standard library makes the
        // copy valid even when the storage grows.
        stack_.push_back(stack_.back());
        stack_.back().span = span;
        // A row starts its own count of cells. Spans inside an image's description inherit the
        // flag, so their text is dropped too, while the source stays with the span that opened the
        // image.
        stack_.back().cells = 0;
        stack_.back().image = span && stack_.back().image;
        stack_.back().imageSource.clear();
        return &stack_.back();
    }
    // Whether a kept span ends here. md4c 0.4.8 reports more span ends than starts on some
    // input; ends with no span open are ignored.
    bool popSpan() {
        // Levels past the cap are the innermost, so they end first and no context is popped for
        // them.
        if (overflowSpans_ > 0) {
            --overflowSpans_;
            return false;
        }
        if (stack_.size() > 1 && stack_.back().span) {
            stack_.pop_back();
            return true;
        }
        return false;
    }
    // Spans left open when a block starts or ends are closed.
    void closeSpans() {
        overflowSpans_ = 0;
        while (stack_.size() > 1 && stack_.back().span)
            stack_.pop_back();
    }
    // Expects closeSpans() to have run, so that the top of the stack is a block and not a span
    // left open inside it.
    void popBlock() {
        if (overflowBlocks_ > 0)
            --overflowBlocks_;
        else if (stack_.size() > 1)
            stack_.pop_back();
    }
    const MarkdownContext &top() const { return stack_.back(); }
    void lines(QStringView text, bool keepWhitespace);

    std::vector<MarkdownContext> stack_;
    int overflowBlocks_ = 0;
    int overflowSpans_ = 0;
    paste::Builder out_;
};

// Ends the parent's line first, then opens a context and sets what the block adds to it. The type
// decides what detail points to, so it is cast only in the matching case. Returning 0 tells md4c
// to go on.
int Reader::enterBlock(MD_BLOCKTYPE type, void *detail) {
    closeSpans();
    // The cell has no context yet, so the top is its row and the count is kept there: three cells
    // see 0, 1 and 2, which gives two breaks. A row past the cap has no context to count in, and
    // its cells are set apart by a space.
    if (type == MD_BLOCK_TH || type == MD_BLOCK_TD) {
        if (overflowBlocks_ == 0 && stack_.back().cells++ > 0)
            out_.cellBreak();
        else if (overflowBlocks_ > 0 && !top().cell)
            out_.text(u" ", {}, false);
    }
    // Must come before push(): text the parent already holds ends with the parent's attributes, so
    // an item followed by a nested list keeps its own indent.
    if (isLineBlock(type) && !top().cell)
        out_.breakLine(top().lineAttributes);
    MarkdownContext *context = push(false);
    if (!context)
        return 0;
    switch (type) {
    case MD_BLOCK_QUOTE:
        context->lineAttributes["blockquote"] = true;
        break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
        ++context->listDepth;
        context->listType = type == MD_BLOCK_OL ? "ordered" : "bullet";
        break;
    case MD_BLOCK_LI: {
        const auto *item = static_cast<const MD_BLOCK_LI_DETAIL *>(detail);
        context->lineAttributes.erase("header");
        // "[ ]" gives "unchecked"; "[x]" and "[X]" give "checked". Other items take the type of
        // the innermost list around them.
        if (item->is_task)
            context->lineAttributes["list"] = item->task_mark == ' ' ? "unchecked" : "checked";
        else
            context->lineAttributes["list"] = context->listType;
        // Items of the outermost list carry no indent key; those of a list three deep get an
        // indent of 2.
        if (context->listDepth > 1)
            context->lineAttributes["indent"] = context->listDepth - 1;
        else
            context->lineAttributes.erase("indent");
        break;
    }
    case MD_BLOCK_H:
        context->lineAttributes["header"] =
            int(static_cast<const MD_BLOCK_H_DETAIL *>(detail)->level);
        break;
    case MD_BLOCK_CODE:
        context->code = true;
        context->lineAttributes["code-block"] = true;
        break;
    case MD_BLOCK_HTML:
        context->html = true;
        break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
        context->cell = true;
        break;
    default:
        break;
    }
    return 0;
}

// The line is ended before the block's context goes, since that context holds the header, list or
// quote attribute the line needs.
int Reader::leaveBlock(MD_BLOCKTYPE type) {
    closeSpans();
    if (isLineBlock(type) && !top().cell)
        out_.breakLine(top().lineAttributes);
    popBlock();
    return 0;
}

int Reader::enterSpan(MD_SPANTYPE type, void *detail) {
    MarkdownContext *context = push(true);
    if (!context)
        return 0;
    switch (type) {
    case MD_SPAN_EM:
        setInline(*context, "italic", true);
        break;
    case MD_SPAN_STRONG:
        setInline(*context, "bold", true);
        break;
    case MD_SPAN_CODE:
        setInline(*context, "code", true);
        break;
    case MD_SPAN_DEL:
        setInline(*context, "strike", true);
        break;
    case MD_SPAN_U:
        setInline(*context, "underline", true);
        break;
    case MD_SPAN_A: {
        const QString href =
            attributeText(static_cast<const MD_SPAN_A_DETAIL *>(detail)->href).trimmed();
        // A link that is empty or that isSafeLink turns down adds no attribute; its text is still
        // inserted.
        if (!href.isEmpty() && paste::isSafeLink(href))
            setInline(*context, "link", href.toStdString());
        break;
    }
    case MD_SPAN_IMG:
        // From here text() drops the description; leaveSpan() inserts the embed once the span
        // ends.
        context->image = true;
        context->imageSource =
            attributeText(static_cast<const MD_SPAN_IMG_DETAIL *>(detail)->src).trimmed();
        break;
    default:
        break;
    }
    return 0;
}

// The source and the parent's flag are read before popSpan(), which discards the context holding
// them. The embed comes after it, so the line ends with the attributes of the surrounding level.
int Reader::leaveSpan(MD_SPANTYPE type) {
    QString source;
    bool nested = false;
    if (overflowSpans_ == 0) {
        source = top().imageSource;
        // An image inside another image's description is part of what the outer embed replaces: of
        // the two, only the outer one is inserted.
        nested = stack_.size() > 1 && stack_[stack_.size() - 2].image;
    }
    // push() leaves the source null, so a non-null one marks the context that an image span
    // opened.
    const bool image = overflowSpans_ == 0 && top().span && top().image && !source.isNull();
    // popSpan() stands first in the condition because it has to run for every span end, whatever
    // its type.
    if (!popSpan() || type != MD_SPAN_IMG || !image || nested)
        return 0;
    if (paste::isSafeImage(source)) {
        out_.embed(Json{{"image", source.toStdString()}});
        // An image closes its line, except in a cell, where that would split the row.
        if (!top().cell)
            out_.endLine(top().lineAttributes);
    }
    return 0;
}

// Ends a line at each line feed and leaves the text after the last one open: "a\nb" ends a line
// after "a" and keeps "b" for what follows. In a cell a line feed becomes a space.
void Reader::lines(QStringView text, bool keepWhitespace) {
    const MarkdownContext &context = top();
    qsizetype start = 0;
    while (true) {
        const qsizetype feed = text.indexOf(u'\n', start);
        out_.text(text.mid(start, feed < 0 ? -1 : feed - start), context.inlineAttributes,
                  keepWhitespace && !context.cell);
        if (feed < 0)
            return;
        if (context.cell)
            out_.text(u" ", context.inlineAttributes, false);
        else
            out_.endLine(context.lineAttributes);
        start = feed + 1;
    }
}

int Reader::text(MD_TEXTTYPE type, std::string_view utf8) {
    const MarkdownContext &context = top();
    if (context.image)
        return 0;
    switch (type) {
    case MD_TEXT_NULLCHAR:
        out_.text(QString(QChar(0xFFFD)), context.inlineAttributes, false);
        break;
    case MD_TEXT_BR:
        if (context.cell)
            out_.text(u" ", context.inlineAttributes, false);
        else
            out_.endLine(context.lineAttributes);
        break;
    // A line feed within a paragraph only wraps the source, so the words on either side are joined
    // by a space.
    case MD_TEXT_SOFTBR:
        out_.text(u" ", context.inlineAttributes, false);
        break;
    case MD_TEXT_ENTITY:
        out_.text(decodeEntity(utf8), context.inlineAttributes, false);
        break;
    default: {
        QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        if (context.code || context.html) {
            // Lines of a code block keep their whitespace; raw HTML is text as written.
            lines(text, context.code);
        } else if (type == MD_TEXT_CODE) {
            // Inline code stays on one line but keeps its runs of spaces.
            text.replace(u'\n', u' ');
            out_.text(text, context.inlineAttributes, true);
        } else {
            out_.text(text, context.inlineAttributes, false);
        }
        break;
    }
    }
    return 0;
}

}  // namespace

std::optional<delta::Delta> markdownToDelta(const QString &markdown) {
    // UTF-8 needs at least as many bytes as UTF-16 has units, so this refuses huge input before
    // converting it. The second check is the exact one: 6 million Cyrillic letters pass here but
    // take 12 million bytes.
    if (std::size_t(markdown.size()) > maxPasteBytes)
        return std::nullopt;
    const QByteArray utf8 = markdown.toUtf8();
    if (std::size_t(utf8.size()) > maxPasteBytes)
        return std::nullopt;
    Reader reader;
    // Zeroed, so the members not set below are null, as md4c expects of unused ones.
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    // Lambdas without captures convert to the C function pointers md4c takes; the Reader comes
    // back through the user pointer given to md_parse.
    parser.enter_block = [](MD_BLOCKTYPE type, void *detail, void *self) {
        return static_cast<Reader *>(self)->enterBlock(type, detail);
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void *, void *self) {
        return static_cast<Reader *>(self)->leaveBlock(type);
    };
    parser.enter_span = [](MD_SPANTYPE type, void *detail, void *self) {
        return static_cast<Reader *>(self)->enterSpan(type, detail);
    };
    parser.leave_span = [](MD_SPANTYPE type, void *, void *self) {
        return static_cast<Reader *>(self)->leaveSpan(type);
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self) {
        return static_cast<Reader *>(self)->text(type, std::string_view(text, size));
    };
    // The callbacks return 0 throughout, so another result is a failure of the parser itself, and
    // the partial document is discarded.
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &reader) != 0)
        return std::nullopt;
    return reader.finish();
}

}  // namespace rich_text
