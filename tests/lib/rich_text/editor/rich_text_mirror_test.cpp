/*
 * Exercises DocumentMirror, which keeps the QTextDocument of a QTextEdit in step with a Delta. The
 * central check applies a change in place and compares the outcome with a fresh mirror reset to
 * the composed Delta, using a textual description of blocks, formats, lists and embeds.
 * Hand-written rows and seeded random changes both go through that comparison. Further tests pin
 * the Qt formats that attributes turn into, the choice of embed builder, the lifetime of nodes and
 * views, and the geometry and painting of embeds. Recording builders and views write what happens
 * to them into a log or vector that the tests read afterwards.
 */
#include "lib/delta/parse_delta.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "support/property_scale.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBrush>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextList>
#include <QWidget>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using delta::Delta;
using delta::Json;
using rich_text::DocumentMirror;
using rich_text::EditorConfig;
using rich_text::EmbedBuilder;
using rich_text::EmbedContext;
using rich_text::EmbedNode;
using rich_text::EmbedValue;
using rich_text::EmbedView;

namespace delta {
// GoogleTest finds this overload by argument-dependent lookup, so it has to be declared in the
// namespace of Delta and be visible before the assertions that may print one.
void PrintTo(const Delta &value, std::ostream *out);
}  // namespace delta

namespace {

// ---- builders that record what they build

struct BuildLog {
    std::vector<std::string> built;  // "<builder name>:<embed type>"
    std::vector<bool> readOnly;      // the context's flag, build by build
    // Goes up in the constructor of RecordingView and down in its destructor. A value of 1 after a
    // rebuild therefore shows that the old view is gone, and 0 after teardown that none leaked.
    int viewsAlive = 0;
};

// Reports a fixed size, draws nothing and notes what it is asked to do, so a test can compare the
// rectangles it was painted in with those the mirror reports. With `live` set it also carries a
// real widget.
class RecordingView : public EmbedView {
public:
    // The log is kept as a bare pointer and written to again in the destructor, so it must outlive
    // the view. Tests declare their BuildLog before the Mirrored for that reason.
    RecordingView(BuildLog *log, QSizeF size, bool live)
        : log_(log)
        , size_(size) {
        ++log_->viewsAlive;
        if (live) {
            // Created without a parent. The tests later expect the viewport of the text edit as
            // its parent, so the widget can be destroyed either by this view or by Qt along with
            // that parent.
            widget_ = new QWidget;
            widget_->setObjectName(QStringLiteral("embedWidget"));
        }
    }
    // The QPointer turns null when Qt has already destroyed the widget with its parent, and
    // deleting null does nothing. A plain pointer would be deleted twice in that order of
    // teardown.
    ~RecordingView() override {
        --log_->viewsAlive;
        delete widget_.data();
    }
    QSizeF size(qreal lineWidth) override {
        lastLineWidth = lineWidth;
        return size_;
    }
    // Rectangles pile up over repeated paints, so tests look at the last one, which belongs to the
    // latest paint.
    void paint(QPainter &, const QRectF &rect) override { paintedRects.push_back(rect); }
    QWidget *widget() override { return widget_; }

    qreal lastLineWidth = 0;
    std::vector<QRectF> paintedRects;

private:
    BuildLog *log_;
    QSizeF size_;
    QPointer<QWidget> widget_;
};

// Keeps `name` apart from `key` so that two builders registered for one embed type can be told
// apart in the log. The views it builds share its log and its fixed size.
class RecordingBuilder : public EmbedBuilder {
public:
    RecordingBuilder(std::string key, std::string name, BuildLog *log, QSizeF size = {20, 12},
                     bool live = false, bool block = false)
        : key_(std::move(key))
        , name_(std::move(name))
        , log_(log)
        , size_(size)
        , live_(live)
        , block_(block) {}
    std::string key() const override { return key_; }
    bool isBlock(const EmbedValue &) const override { return block_; }
    // Makes an embed's text longer than the single offset it takes up: an embed of type math reads
    // as "<math>", six characters for one position.
    QString toPlainText(const EmbedValue &value) const override {
        return QStringLiteral("<%1>").arg(QString::fromStdString(value.type));
    }
    std::unique_ptr<EmbedView> build(const EmbedContext &context) const override {
        // Logs the builder's name and the embed's own type, which differ for a catch-all builder:
        // one named "unknown" given a video writes "unknown:video".
        log_->built.push_back(name_ + ":" + context.node->value().type);
        log_->readOnly.push_back(context.readOnly);
        return std::make_unique<RecordingView>(log_, size_, live_);
    }

private:
    std::string key_;
    std::string name_;
    BuildLog *log_;
    QSizeF size_;
    bool live_;
    bool block_;
};

// ---- a text edit with its mirror, shown offscreen

struct Mirrored {
    // Takes the config by value and gives the mirror pointers to the member copies, not to the
    // caller's object. Changing the caller's config after construction therefore has no effect
    // here, while the controller member can still be changed through this struct.
    explicit Mirrored(EditorConfig editorConfig = {}, QSize size = {480, 320})
        : config(std::move(editorConfig)) {
        window.resize(size);
        // The window owns the text edit as its child. No layout manages it, so its size has to be
        // set by hand on the next line.
        edit = new QTextEdit(&window);
        edit->resize(size);
        // Stops QTextDocument from recording an undo history of the edits the mirror makes in it.
        edit->setUndoRedoEnabled(false);
        mirror = new DocumentMirror(edit, &config, &controller);
        // Child widgets only count as visible once their window is shown, and the tests on live
        // embeds check isVisible().
        window.show();
    }
    QTextDocument *doc() const { return edit->document(); }

    // Members are destroyed in reverse order of declaration. With config and controller ahead of
    // the window, the window and the text edit it owns go first, while the objects the mirror
    // points to still exist. Moving the window up would break that.
    EditorConfig config;
    rich_text::Controller controller;
    QWidget window;
    QTextEdit *edit = nullptr;
    DocumentMirror *mirror = nullptr;
};

// Turns one format property into text that is equal for equal values. The special cases come first
// because the general conversion to a string would fail for a brush and lose entries of a list.
QString variantText(const QVariant &value) {
    if (value.metaType() == QMetaType::fromType<QBrush>()) {
        const QBrush brush = value.value<QBrush>();
        // Writes the colour with its alpha, so #80102030 and #ff102030 stay distinct, and adds the
        // style because a brush without a pattern may carry the same colour as a solid one.
        return QStringLiteral("brush(%1,%2)")
            .arg(brush.color().name(QColor::HexArgb))
            .arg(int(brush.style()));
    }
    // QVariant can turn a string list into a string only when it has exactly one entry. Joining
    // keeps every font family and their order in the comparison.
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList().join(u'|');
    if (value.metaType() == QMetaType::fromType<QColor>())
        return value.value<QColor>().name(QColor::HexArgb);
    if (value.canConvert<QString>())
        return value.toString();
    // For a type with no text form only its name is written, so two values of such a type read
    // alike. A property whose value matters needs a case of its own above.
    return QString::fromLatin1(value.typeName());
}

// Every property of a format but the object index (list identity is written apart) and the
// mirror's own bookkeeping.
QString formatText(const QTextFormat &format) {
    QStringList parts;
    // The properties come as a map sorted by key, so the order in which the mirror set them leaves
    // no trace in the text.
    const auto properties = format.properties();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        // The object index points into a table of one particular document and depends on the edits
        // made there, so it may differ between two documents that look the same.
        if (it.key() == QTextFormat::ObjectIndex || it.key() >= QTextFormat::UserProperty)
            continue;
        parts << QStringLiteral("%1=%2").arg(it.key(), 0, 16).arg(variantText(it.value()));
    }
    return parts.join(u' ');
}

// Blocks with their formats and lists, fragments of equal format merged, embeds by value.
std::string describe(QTextDocument *doc, const DocumentMirror &mirror) {
    QString out;
    // Gives each list a number in order of first appearance, since pointers can't be compared
    // across two documents. Items in lists A, B, A come out as list#0, list#1, list#0, so a list
    // that was wrongly split or merged shows up as a different number.
    std::map<const QTextList *, int> lists;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        out += QStringLiteral("block{%1} chars{%2}")
                   .arg(formatText(block.blockFormat()), formatText(block.charFormat()));
        if (const QTextList *list = block.textList()) {
            // emplace leaves an existing entry alone and returns it, so a list met again keeps its
            // first number. A new one gets the size of the map before insertion: 0, then 1, and so
            // on.
            const int number = lists.emplace(list, int(lists.size())).first->second;
            out += QStringLiteral(" list#%1 item %2 {%3}")
                       .arg(number)
                       .arg(list->itemNumber(block))
                       .arg(formatText(list->format()));
        }
        out += u'\n';
        QString runText;
        QString runFormat;
        // Writes the run gathered so far and empties it. The format needs no clearing because it
        // is set anew before a character is next added to the run, and the check for empty text
        // prevents blank entries between adjacent embeds or on empty lines.
        auto flush = [&] {
            if (!runText.isEmpty())
                out += QStringLiteral("  '%1' {%2}\n").arg(runText, runFormat);
            runText.clear();
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString format = formatText(fragment.charFormat());
            const QString fragmentText = fragment.text();
            for (qsizetype i = 0; i < fragmentText.size(); ++i) {
                // A fragment is text of one format, so it can hold embeds next to letters or
                // several embeds in a row. Looking at each character finds every one of them.
                if (fragmentText.at(i) == QChar::ObjectReplacementCharacter) {
                    flush();
                    // Document positions equal Delta offsets here, as an embed and a block end
                    // each take one position. NONE in the output means the document holds an
                    // object character for which the mirror has no node.
                    const EmbedNode *node = mirror.embedAt(fragment.position() + i);
                    out += QStringLiteral("  embed %1 attrs %2 {%3}\n")
                               .arg(node ? QString::fromStdString(node->insertValue().dump())
                                         : QStringLiteral("NONE"),
                                    node ? QString::fromStdString(node->attributes().dump())
                                         : QString(),
                                    format);
                    continue;
                }
                // The old run must be written before runFormat changes, because flush prints
                // runFormat. Comparing format text instead of fragment borders makes two
                // neighbouring fragments with the same visible format read as one.
                if (format != runFormat)
                    flush();
                runFormat = format;
                runText += fragmentText.at(i);
            }
        }
        flush();
    }
    return out.toStdString();
}

// What a fresh mirror shows for a whole document.
std::string describeReset(const Delta &document) {
    // Uses the default config and size. A mirror compared with this description must be set up the
    // same way, or its fonts and colours may differ for reasons that have nothing to do with the
    // change under test.
    Mirrored fresh;
    fresh.mirror->reset(document);
    return describe(fresh.doc(), *fresh.mirror);
}

QString plainOf(const Delta &document) {
    QString text = document.plainText();
    // Drops the final line feed. A Delta document ends each line with one, whereas QTextDocument
    // puts a separator only between blocks: "ab\ncd\n" has two lines but a single separator in
    // toRawText().
    text.chop(1);
    // Carriage returns and paragraph separators would be line breaks in a QTextDocument: the
    // mirror shows them as spaces, one for one.
    text.replace(u'\r', u' ').replace(QChar(QChar::ParagraphSeparator), u' ');
    // Has to come last. Done earlier, the separators it puts in for line feeds would be turned
    // into spaces by the replacement above.
    return text.replace(u'\n', QChar(QChar::ParagraphSeparator));
}

// ---- (a) changes applied in place equal a reset of the composed document

struct ChangeCase {
    // Also serves as the test name once its other characters become underscores, so two rows need
    // names that still differ after that.
    const char *name;
    const char *document;
    const char *change;
};

// Offsets count UTF-16 units, with one for a line feed and one for an embed, and the attributes of
// a line sit on its line feed. To change the middle item of "a\nb\nc\n", a change retains 3 units
// (a, line feed, b) and formats the next one. In "a𝑥b" the pair takes offsets 1 and 2, so typing
// after it retains 3 and deleting it removes 2. A new row needs a document that ends with a line
// feed, before and after the change.
const ChangeCase changeCases[] = {
    {"typing inside a word", R"([{"insert":"Hello world\n"}])", R"([{"retain":5},{"insert":","}])"},
    {"typing bold next to plain",
     R"([{"insert":"ab"},{"insert":"cd","attributes":{"bold":true}},{"insert":"\n"}])",
     R"([{"retain":4},{"insert":"X","attributes":{"bold":true}}])"},
    {"typing before an embed",
     R"([{"insert":"ab"},{"insert":{"image":"x.png"}},{"insert":"cd\n"}])",
     R"([{"retain":2},{"insert":"Z"}])"},
    {"typing after an embed", R"([{"insert":"ab"},{"insert":{"image":"x.png"}},{"insert":"cd\n"}])",
     R"([{"retain":3},{"insert":"Z"}])"},
    {"deleting an embed", R"([{"insert":"ab"},{"insert":{"image":"x.png"}},{"insert":"cd\n"}])",
     R"([{"retain":2},{"delete":1}])"},
    {"deleting across embeds",
     R"([{"insert":"a"},{"insert":{"image":"1"}},{"insert":"b"},{"insert":{"image":"2"}},{"insert":"c\n"}])",
     R"([{"retain":1},{"delete":3}])"},
    {"inserting an embed in a header",
     R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}}])",
     R"([{"retain":2},{"insert":{"custom":"{\"math\":\"x^2\"}"}}])"},
    {"typing after a surrogate pair", R"([{"insert":"a𝑥b\n"}])",
     R"([{"retain":3},{"insert":"y"}])"},
    {"deleting a surrogate pair", R"([{"insert":"a𝑥b\n"}])", R"([{"retain":1},{"delete":2}])"},
    {"splitting a header line", R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}}])",
     R"([{"retain":2},{"insert":"\n"}])"},
    {"splitting a list item",
     R"([{"insert":"one"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"two"},{"insert":"\n","attributes":{"list":"bullet"}}])",
     R"([{"retain":6},{"insert":"\n","attributes":{"list":"bullet"}}])"},
    {"splitting an ordered list with a plain line",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"b"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"c"},{"insert":"\n","attributes":{"list":"ordered"}}])",
     R"([{"retain":3},{"retain":1,"attributes":{"list":null}}])"},
    {"merging a header into a list line",
     R"([{"insert":"Head"},{"insert":"\n","attributes":{"header":2}},{"insert":"item"},{"insert":"\n","attributes":{"list":"ordered"}}])",
     R"([{"retain":4},{"delete":1}])"},
    {"merging two lists by deleting the line between",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"x\nb"},{"insert":"\n","attributes":{"list":"ordered"}}])",
     R"([{"retain":2},{"delete":2}])"},
    {"joining lists by making the line between a list item",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"x\nb"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"c"},{"insert":"\n","attributes":{"list":"bullet"}}])",
     R"([{"retain":3},{"retain":1,"attributes":{"list":"bullet"}}])"},
    {"changing the kind of a middle item",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"b"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"c"},{"insert":"\n","attributes":{"list":"bullet"}}])",
     R"([{"retain":3},{"retain":1,"attributes":{"list":"ordered"}}])"},
    {"indenting a list item",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"b"},{"insert":"\n","attributes":{"list":"bullet"}}])",
     R"([{"retain":3},{"retain":1,"attributes":{"indent":1}}])"},
    {"checking a checklist item",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"unchecked"}},{"insert":"b"},{"insert":"\n","attributes":{"list":"unchecked"}}])",
     R"([{"retain":1},{"retain":1,"attributes":{"list":"checked"}}])"},
    {"bold across lines", R"([{"insert":"abc\ndef\nghi\n"}])",
     R"([{"retain":1},{"retain":8,"attributes":{"bold":true}}])"},
    {"header across lines", R"([{"insert":"abc\ndef\nghi\n"}])",
     R"([{"retain":3},{"retain":5,"attributes":{"header":3}}])"},
    {"removing bold with null",
     R"([{"insert":"abcdef","attributes":{"bold":true,"italic":true}},{"insert":"\n"}])",
     R"([{"retain":2},{"retain":2,"attributes":{"bold":null}}])"},
    {"removing a header with null",
     R"([{"insert":"ab"},{"insert":"\n","attributes":{"header":1,"align":"center"}},{"insert":"cd\n"}])",
     R"([{"retain":2},{"retain":1,"attributes":{"header":null}}])"},
    {"pasting lines with attributes", R"([{"insert":"start end\n"}])",
     R"([{"retain":6},{"insert":"one"},{"insert":"\n","attributes":{"header":2}},{"insert":"two","attributes":{"italic":true}},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"three "}])"},
    {"replacing the last line feed", R"([{"insert":"ab\ncd\n"}])",
     R"([{"retain":5},{"insert":"\n","attributes":{"header":2}},{"delete":1}])"},
    {"deleting a whole line",
     R"([{"insert":"ab"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"cd"},{"insert":"\n","attributes":{"code-block":true}},{"insert":"ef\n"}])",
     R"([{"retain":3},{"delete":3}])"},
    {"restyling an embed",
     R"([{"insert":"a"},{"insert":{"image":"x.png"},"attributes":{"style":"width: 10px"}},{"insert":"\n"}])",
     R"([{"retain":1},{"retain":1,"attributes":{"style":"width: 20px","bold":true}}])"},
    {"typing carriage returns and separators", R"([{"insert":"ab\n"}])",
     R"([{"retain":1},{"insert":"x\r\ny\u2029z\r"}])"},
    {"replacing the whole document",
     R"([{"insert":"ab"},{"insert":{"image":"x.png"}},{"insert":"\n","attributes":{"list":"bullet"}}])",
     R"([{"insert":"new"},{"insert":"\n","attributes":{"header":1}},{"insert":"text\n"},{"delete":4}])"},
    {"several operations at once", R"([{"insert":"abc\ndef\nghi\n"}])",
     R"([{"retain":1},{"delete":1},{"retain":2},{"retain":1,"attributes":{"list":"bullet"}},{"insert":"X","attributes":{"link":"https://example.com"}},{"retain":3},{"insert":"\n","attributes":{"list":"bullet"}}])"},
};

class MirrorChangeTest : public ::testing::TestWithParam<ChangeCase> {};

// Reaches the same document by two routes: reset followed by apply, and compose followed by a
// reset. Any state that apply leaves behind, such as a stale block format or a list that should
// have been joined, makes the two descriptions differ.
TEST_P(MirrorChangeTest, AppliedInPlace_EqualsResetOfComposedDocument) {
    const ChangeCase &row = GetParam();
    const Delta document = parse(row.document);
    const Delta change = parse(row.change);
    const Delta composed = document.compose(change);

    Mirrored incremental;
    incremental.mirror->reset(document);
    incremental.mirror->apply(change);

    // Checks the bare text on its own first, so that a slip in positions shows as a short text
    // difference before the long description with formats.
    EXPECT_EQ(incremental.doc()->toRawText(), plainOf(composed));
    EXPECT_EQ(describe(incremental.doc(), *incremental.mirror), describeReset(composed));
}

INSTANTIATE_TEST_SUITE_P(Rows, MirrorChangeTest, ::testing::ValuesIn(changeCases),
                         [](const ::testing::TestParamInfo<ChangeCase> &row) {
                             // GoogleTest accepts only letters, digits and underscores in the name
                             // of a parameterized test, so "typing inside a word" becomes
                             // "typing_inside_a_word".
                             std::string name;
                             // The cast matters because isalnum is undefined for negative values
                             // other than EOF, which a plain char can hold.
                             for (const char *c = row.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Looks at the QTextList pointers themselves within one document. The text is "a\nx\nb\n": the
// plain line x keeps a and b in separate lists until deleting offsets 2 and 3, x and its line
// feed, makes them neighbours. Then b is block 1 and item 1 of the list that holds a.
TEST(MirrorChangeTest, MergedLists_ShareOneQTextList) {
    Mirrored mirrored;
    mirrored.mirror->reset(parse(
        R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"x\nb"},{"insert":"\n","attributes":{"list":"ordered"}}])"));
    ASSERT_NE(mirrored.doc()->findBlockByNumber(0).textList(),
              mirrored.doc()->findBlockByNumber(2).textList());
    mirrored.mirror->apply(parse(R"([{"retain":2},{"delete":2}])"));
    const QTextList *list = mirrored.doc()->findBlockByNumber(0).textList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(mirrored.doc()->findBlockByNumber(1).textList(), list);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemNumber(mirrored.doc()->findBlockByNumber(1)), 1);
}

// ---- (b) random changes

class RandomChanges {
public:
    // A fixed seed makes a run repeatable with one standard library. The distribution's algorithm
    // is up to the implementation, so another library may draw a different sequence from the same
    // seed.
    explicit RandomChanges(unsigned seed)
        : random_(seed) {}

    // Gives 0 to bound - 1, so the bound must be at least 1: below(8) yields 0 to 7.
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

    // An offset in [low, high] that does not split a surrogate pair.
    qsizetype boundary(const QString &text, qsizetype low, qsizetype high) {
        // Both ends can be drawn, hence the + 1. In "a𝑥b" offset 2 is the second half of the pair
        // and is moved back to 1. The offset just past the end is allowed and never used to read a
        // character.
        qsizetype at = low + below(int(high - low + 1));
        if (at > 0 && at < text.size() && text.at(at).isLowSurrogate())
            --at;
        // Stepping back must not leave the range. Without this a caller that passes a low offset
        // inside a pair could get an end before its start, and so a negative length.
        return std::max(at, low);
    }

    // The null entry stands for text without attributes, so one draw in seven is plain. The rest
    // mix single attributes with pairs, which lets neighbouring pieces of text share some formats
    // and differ in others.
    Json inlineAttributes() {
        static const std::vector<Json> choices = {
            nullptr,
            {{"bold", true}},
            {{"italic", true}, {"color", "#ff0000"}},
            {{"link", "https://example.com/a"}},
            {{"code", true}},
            {{"size", "large"}},
            {{"script", "super"}, {"background", "#8000ff00"}},
        };
        return choices[std::size_t(below(int(choices.size())))];
    }
    // Null as a value takes an attribute away when the change is composed. The range is random, so
    // a removal can also hit text that never had the attribute, which must leave that text as it
    // was.
    Json removals() {
        static const std::vector<Json> choices = {
            {{"bold", nullptr}},
            {{"italic", nullptr}, {"color", nullptr}},
            {{"link", nullptr}, {"code", nullptr}, {"size", nullptr}},
        };
        return choices[std::size_t(below(int(choices.size())))];
    }
    // Meant for line feeds. The choices include lists that differ only in kind, in indent or in
    // their check mark, because those differences decide whether neighbouring lines share a
    // QTextList.
    Json lineAttributes() {
        static const std::vector<Json> choices = {
            nullptr,
            {{"header", 1}},
            {{"header", 3}, {"align", "center"}},
            {{"list", "bullet"}},
            {{"list", "ordered"}},
            {{"list", "ordered"}, {"indent", 1}},
            {{"list", "checked"}},
            {{"list", "unchecked"}},
            {{"blockquote", true}},
            {{"code-block", true}},
            {{"indent", 2}, {"line-height", 1.5}},
            {{"list", nullptr}, {"header", nullptr}},
        };
        return choices[std::size_t(below(int(choices.size())))];
    }

    // Joins one to three pieces, so the result is never empty and has at most 15 units. Two of the
    // pieces contain a line feed, so one insertion can split a line several times.
    QString someText() {
        static const QStringList pieces = {QStringLiteral("a"),     QStringLiteral("bc"),
                                           QStringLiteral("\n"),    QStringLiteral("𝑥"),
                                           QStringLiteral("word "), QStringLiteral("x\ny")};
        QString text;
        for (int i = below(3) + 1; i > 0; --i)
            text += pieces[below(int(pieces.size()))];
        return text;
    }

    // Draws one edit that fits the given document: text (two chances in eight), an embed, a
    // deletion, inline formatting, line formatting, a pasted piece or a single line feed. Its
    // offsets hold for this document only, and the result may turn out to do nothing.
    Delta change(const Delta &document) {
        const QString text = document.plainText();
        const qsizetype length = document.length();
        // Stops at length - 1, the offset of the final line feed, so insertions land before it and
        // the document still ends with one.
        const qsizetype at = boundary(text, 0, length - 1);
        switch (below(8)) {
        case 0:
        case 1: {
            Json attributes = inlineAttributes();
            return Delta().retain(at).insert(someText(), attributes);
        }
        case 2:
            return Delta().retain(at).insertEmbed(
                below(2) ? Json{{"image", "p.png"}} : Json{{"custom", "{\"math\":\"y\"}"}},
                below(2) ? Json(nullptr) : Json{{"style", "width: 8px"}});
        case 3: {
            // Keeps the end at or before the final line feed, so that a deletion can't remove it.
            // It takes up to 7 units, and none at all when the end falls on the start.
            const qsizetype end = boundary(text, at, std::min(length - 1, at + below(8)));
            return Delta().retain(at).remove(end - at);
        }
        case 4: {
            // Formatting deletes nothing, so the range may include the last line feed. Line feeds
            // thus get inline attributes as well. One draw in three removes attributes instead of
            // setting them.
            const qsizetype end = boundary(text, at, std::min(length, at + below(12)));
            return Delta::formatting(at, end - at, below(3) ? inlineAttributes() : removals());
        }
        case 5: {
            // The range can cover letters and several line feeds, so line attributes also land on
            // ordinary text, where the mirror has to treat them just as a reset would.
            const qsizetype end = boundary(text, at, std::min(length, at + below(12) + 1));
            Json attributes = lineAttributes();
            // With null there would be nothing to format. Clearing the list attribute instead
            // gives the draw an effect on list lines, which may split one list into two.
            if (attributes.is_null())
                attributes = {{"list", nullptr}};
            return Delta::formatting(at, end - at, attributes);
        }
        case 6: {
            // A pasted piece: several ops over several lines, whole lines among them.
            Delta pasted = Delta().retain(at);
            for (int line = below(3) + 1; line > 0; --line) {
                pasted.insert(someText(), inlineAttributes());
                if (below(3) == 0)
                    pasted.insertEmbed(Json{{"image", "q.png"}});
                pasted.insert(QStringLiteral("\n"), lineAttributes());
            }
            // This text has no line feed of its own, so it joins what followed the insertion
            // point: pasting "one\ntwo" into "ab|cd" ends with the line "twocd".
            return pasted.insert(someText(), inlineAttributes());
        }
        default:
            return Delta().retain(at).insert(QStringLiteral("\n"), lineAttributes());
        }
    }

private:
    std::mt19937 random_;
};

// Feeds a long chain of random edits to a single mirror, so a small error in its bookkeeping
// carries over into later steps, which the single-change rows can't show. A fresh mirror is reset
// to the whole document at each checked step for comparison.
TEST(MirrorRandomTest, RandomChanges_KeepTheMirrorEqualToAReset) {
    RandomChanges random(20261215);
    Mirrored incremental;
    Delta document = parse(
        R"([{"insert":"Intro "},{"insert":"bold","attributes":{"bold":true}},{"insert":"\n","attributes":{"header":2}},{"insert":"a"},{"insert":{"image":"i.png"}},{"insert":"b𝑥"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"end\n"}])");
    incremental.mirror->reset(document);
    const int steps = test_support::propertyRounds(120);
    for (int step = 0; step < steps; ++step) {
        Delta change = random.change(document);
        // One step in four merges two edits. The second is drawn for the document after the first,
        // as its offsets count from there, and compose then folds both into one change against the
        // original document.
        if (random.below(4) == 0) {
            // Two edits in one change: several operations apart.
            const Delta middle = document.compose(change);
            change = change.compose(random.change(middle));
        }
        // A retain at the end with nothing after it has no effect. Removing it turns an edit that
        // drew an empty range into an empty change, which is skipped below.
        change.chopTrailingRetain();
        if (change.empty())
            continue;
        const Delta next = document.compose(change);
        // Keeps to documents that end in a line feed, on which plainOf relies when it drops the
        // last character.
        if (next.plainText().isEmpty() || !next.plainText().endsWith(u'\n'))
            continue;
        // The document moves on only after the checks above, together with the mirror. If a
        // skipped change altered one of the two, all later comparisons would fail.
        document = next;
        incremental.mirror->apply(change);
        // Uses ASSERT so that the run stops at the first mismatch. Later steps build on the same
        // mirror and would mostly repeat the same error, while the step number and the change
        // printed below are enough to trace it.
        ASSERT_EQ(incremental.doc()->toRawText(), plainOf(document)) << "step " << step;
        ASSERT_EQ(describe(incremental.doc(), *incremental.mirror), describeReset(document))
            << "step " << step << " change " << change.toJsonText();
    }
}

// ---- (c) formats

struct FormatCase {
    const char *name;
    const char *document;  // the checked text is at offset 0, on the first line
    // Receives the format of the first character and the first block, so a row can check inline
    // and line attributes alike.
    std::function<void(const QTextCharFormat &, const QTextBlock &)> check;
};

// QTextCursor::charFormat() describes the character before the cursor, so the cursor goes one past
// the wanted position: for the character at 0 it stands at 1.
QTextCharFormat formatAt(QTextDocument *doc, int position) {
    QTextCursor cursor(doc);
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// Resets one mirror to a short document per row and checks the Qt format that comes out. The rows
// also fix what happens to input that can't be used: a colour name, an unknown size name, header 7
// and an unknown attribute leave the format without that property.
TEST(MirrorFormatTest, AttributesBecomeQtFormats) {
    EditorConfig config;
    // The expected sizes follow from this body size of 20: small text is 16 (0.8 times), header 1
    // is 40 (twice), header 3 is 25 (1.25 times) and header 6 is 18 (0.9 times). Changing it means
    // working these out again.
    config.fontSize = 20;
    config.namedSizes = {{QStringLiteral("large"), 30}, {QStringLiteral("small"), 12}};
    // Answers only for the font attribute with the value "serif". It returns nullopt for the rest,
    // and the other rows show that the mirror's own handling still applies then.
    config.styleBuilder = [](const std::string &key,
                             const Json &value) -> std::optional<rich_text::FontStyle> {
        if (key == "font" && value == "serif")
            return rich_text::FontStyle{QStringLiteral("Noto Serif"), {QStringLiteral("serif")}};
        return std::nullopt;
    };
    Mirrored mirrored(config);
    // Read from the widget because the link colour depends on the platform and its theme. A fixed
    // colour would make the link row fail on some machines.
    const QColor link = mirrored.edit->palette().color(QPalette::Link);
    // Gives 0 when no pixel size is set, since an invalid QVariant converts to 0. A missing size
    // therefore fails the comparison instead of passing unnoticed.
    const auto pixels = [](const QTextCharFormat &format) {
        return format.property(QTextFormat::FontPixelSize).toInt();
    };
    const std::vector<FormatCase> cases = {
        {"bold", R"([{"insert":"x","attributes":{"bold":true}},{"insert":"\n"}])",
         [](auto &f, auto &) { EXPECT_EQ(f.fontWeight(), QFont::Bold); }},
        {"italic", R"([{"insert":"x","attributes":{"italic":true}},{"insert":"\n"}])",
         [](auto &f, auto &) { EXPECT_TRUE(f.fontItalic()); }},
        {"underline", R"([{"insert":"x","attributes":{"underline":true}},{"insert":"\n"}])",
         [](auto &f, auto &) { EXPECT_TRUE(f.fontUnderline()); }},
        {"strike", R"([{"insert":"x","attributes":{"strike":true}},{"insert":"\n"}])",
         [](auto &f, auto &) { EXPECT_TRUE(f.fontStrikeOut()); }},
        {"code", R"([{"insert":"x","attributes":{"code":true}},{"insert":"\n"}])",
         [](auto &f, auto &) {
             EXPECT_TRUE(f.fontFixedPitch());
             EXPECT_TRUE(f.hasProperty(QTextFormat::BackgroundBrush));
         }},
        {"subscript", R"([{"insert":"x","attributes":{"script":"sub"}},{"insert":"\n"}])",
         [](auto &f, auto &) {
             EXPECT_EQ(f.verticalAlignment(), QTextCharFormat::AlignSubScript);
         }},
        {"superscript", R"([{"insert":"x","attributes":{"script":"super"}},{"insert":"\n"}])",
         [](auto &f, auto &) {
             EXPECT_EQ(f.verticalAlignment(), QTextCharFormat::AlignSuperScript);
         }},
        {"small", R"([{"insert":"x","attributes":{"small":true}},{"insert":"\n"}])",
         [&](auto &f, auto &) { EXPECT_EQ(pixels(f), 16); }},
        {"colour", R"([{"insert":"x","attributes":{"color":"#102030"}},{"insert":"\n"}])",
         [](auto &f, auto &) { EXPECT_EQ(f.foreground().color(), QColor(0x10, 0x20, 0x30)); }},
        {"colour with alpha",
         R"([{"insert":"x","attributes":{"color":"#80102030"}},{"insert":"\n"}])",
         [](auto &f, auto &) {
             // Eight digits put alpha first: "#80102030" has alpha 0x80 and then red, green and
             // blue, while the QColor constructor takes alpha last.
             EXPECT_EQ(f.foreground().color(), QColor(0x10, 0x20, 0x30, 0x80));
         }},
        {"invalid colour", R"([{"insert":"x","attributes":{"color":"red"}},{"insert":"\n"}])",
         [](auto &f, auto &) { EXPECT_FALSE(f.hasProperty(QTextFormat::ForegroundBrush)); }},
        {"background", R"([{"insert":"x","attributes":{"background":"#00ff00"}},{"insert":"\n"}])",
         [](auto &f, auto &) { EXPECT_EQ(f.background().color(), QColor(0, 255, 0)); }},
        {"link", R"([{"insert":"x","attributes":{"link":"https://a.example"}},{"insert":"\n"}])",
         [&](auto &f, auto &) {
             // A link brings an underline and the palette's link colour with it, although the text
             // has neither attribute.
             EXPECT_TRUE(f.isAnchor());
             EXPECT_EQ(f.anchorHref(), QStringLiteral("https://a.example"));
             EXPECT_TRUE(f.fontUnderline());
             EXPECT_EQ(f.foreground().color(), link);
         }},
        {"size in pixels", R"([{"insert":"x","attributes":{"size":"24"}},{"insert":"\n"}])",
         [&](auto &f, auto &) { EXPECT_EQ(pixels(f), 24); }},
        {"size as a number", R"([{"insert":"x","attributes":{"size":18}},{"insert":"\n"}])",
         [&](auto &f, auto &) { EXPECT_EQ(pixels(f), 18); }},
        {"size with a unit", R"([{"insert":"x","attributes":{"size":"22px"}},{"insert":"\n"}])",
         [&](auto &f, auto &) { EXPECT_EQ(pixels(f), 22); }},
        {"size zero is the body size",
         R"([{"insert":"x","attributes":{"size":"0"}},{"insert":"\n","attributes":{"header":1}}])",
         [&](auto &f, auto &) { EXPECT_EQ(pixels(f), 20); }},
        {"named size", R"([{"insert":"x","attributes":{"size":"large"}},{"insert":"\n"}])",
         [&](auto &f, auto &) { EXPECT_EQ(pixels(f), 30); }},
        {"unknown named size",
         R"([{"insert":"x","attributes":{"size":"gigantic"}},{"insert":"\n"}])",
         [](auto &f, auto &) { EXPECT_FALSE(f.hasProperty(QTextFormat::FontPixelSize)); }},
        {"font through the style builder",
         R"([{"insert":"x","attributes":{"font":"serif"}},{"insert":"\n"}])",
         [](auto &f, auto &) {
             // The order counts: the main family comes first and the fallbacks follow, which is
             // the order in which Qt tries them.
             EXPECT_EQ(f.fontFamilies().toStringList(),
                       (QStringList{QStringLiteral("Noto Serif"), QStringLiteral("serif")}));
         }},
        {"unknown attribute", R"([{"insert":"x","attributes":{"mystery":true}},{"insert":"\n"}])",
         [](auto &f, auto &b) {
             // Equality with a default format means that no property at all is set. Plain text of
             // body size thus carries no explicit font size either.
             EXPECT_EQ(f, QTextCharFormat());
             EXPECT_EQ(b.blockFormat().headingLevel(), 0);
         }},
        {"header 1", R"([{"insert":"x"},{"insert":"\n","attributes":{"header":1}}])",
         [&](auto &f, auto &b) {
             // The header attribute sits on the line feed yet affects both levels: the block gets
             // the heading level, and the characters get the weight and size.
             EXPECT_EQ(b.blockFormat().headingLevel(), 1);
             EXPECT_EQ(f.fontWeight(), QFont::Bold);
             EXPECT_EQ(pixels(f), 40);
             // The block's own character format matters when the line is empty, because Qt then
             // takes the format of inserted text from it.
             EXPECT_EQ(pixels(b.charFormat()), 40);
         }},
        {"header 3", R"([{"insert":"x"},{"insert":"\n","attributes":{"header":3}}])",
         [&](auto &f, auto &b) {
             EXPECT_EQ(b.blockFormat().headingLevel(), 3);
             EXPECT_EQ(pixels(f), 25);
         }},
        {"header 6", R"([{"insert":"x"},{"insert":"\n","attributes":{"header":6}}])",
         [&](auto &f, auto &b) {
             EXPECT_EQ(b.blockFormat().headingLevel(), 6);
             EXPECT_EQ(pixels(f), 18);
         }},
        {"header out of range", R"([{"insert":"x"},{"insert":"\n","attributes":{"header":7}}])",
         [](auto &f, auto &b) {
             // Levels run from 1 to 6, so 7 leaves an ordinary line: no heading level and no bold
             // text.
             EXPECT_EQ(b.blockFormat().headingLevel(), 0);
             EXPECT_NE(f.fontWeight(), QFont::Bold);
         }},
        {"align center", R"([{"insert":"x"},{"insert":"\n","attributes":{"align":"center"}}])",
         [](auto &, auto &b) { EXPECT_EQ(b.blockFormat().alignment(), Qt::AlignHCenter); }},
        {"align right", R"([{"insert":"x"},{"insert":"\n","attributes":{"align":"right"}}])",
         [](auto &, auto &b) { EXPECT_EQ(b.blockFormat().alignment(), Qt::AlignRight); }},
        {"align justify", R"([{"insert":"x"},{"insert":"\n","attributes":{"align":"justify"}}])",
         [](auto &, auto &b) { EXPECT_EQ(b.blockFormat().alignment(), Qt::AlignJustify); }},
        {"line height", R"([{"insert":"x"},{"insert":"\n","attributes":{"line-height":1.5}}])",
         [](auto &, auto &b) {
             // Qt expresses proportional line height in percent, so a factor of 1.5 becomes 150.
             EXPECT_EQ(b.blockFormat().lineHeightType(), QTextBlockFormat::ProportionalHeight);
             EXPECT_DOUBLE_EQ(b.blockFormat().lineHeight(), 150);
         }},
        {"ordered list", R"([{"insert":"x"},{"insert":"\n","attributes":{"list":"ordered"}}])",
         [](auto &, auto &b) {
             // A failing ASSERT only leaves this lambda. That guards the dereference on the next
             // line, and the remaining rows still run.
             ASSERT_NE(b.textList(), nullptr);
             EXPECT_EQ(b.textList()->format().style(), QTextListFormat::ListDecimal);
         }},
        {"bullet list", R"([{"insert":"x"},{"insert":"\n","attributes":{"list":"bullet"}}])",
         [](auto &, auto &b) {
             ASSERT_NE(b.textList(), nullptr);
             EXPECT_EQ(b.textList()->format().style(), QTextListFormat::ListDisc);
             // A bullet item has to state that it has no marker, as the check boxes of the rows
             // below are a block marker on top of a list.
             EXPECT_EQ(b.blockFormat().marker(), QTextBlockFormat::MarkerType::NoMarker);
         }},
        {"checked", R"([{"insert":"x"},{"insert":"\n","attributes":{"list":"checked"}}])",
         [](auto &, auto &b) {
             ASSERT_NE(b.textList(), nullptr);
             EXPECT_EQ(b.blockFormat().marker(), QTextBlockFormat::MarkerType::Checked);
         }},
        {"unchecked", R"([{"insert":"x"},{"insert":"\n","attributes":{"list":"unchecked"}}])",
         [](auto &, auto &b) {
             EXPECT_EQ(b.blockFormat().marker(), QTextBlockFormat::MarkerType::Unchecked);
         }},
        {"indented list",
         R"([{"insert":"x"},{"insert":"\n","attributes":{"list":"bullet","indent":2}}])",
         [](auto &, auto &b) {
             ASSERT_NE(b.textList(), nullptr);
             // The list format counts from 1 for an item without indent, so an indent of 2 gives
             // 3. A plain line with the same indent has a left margin of 80 instead, 40 for each
             // level.
             EXPECT_EQ(b.textList()->format().indent(), 3);
         }},
        {"indent", R"([{"insert":"x"},{"insert":"\n","attributes":{"indent":2}}])",
         [](auto &, auto &b) { EXPECT_DOUBLE_EQ(b.blockFormat().leftMargin(), 80); }},
        {"blockquote", R"([{"insert":"x"},{"insert":"\n","attributes":{"blockquote":true}}])",
         [](auto &, auto &b) {
             EXPECT_GT(b.blockFormat().leftMargin(), 0);
             EXPECT_TRUE(b.blockFormat().hasProperty(QTextFormat::BackgroundBrush));
         }},
        {"code block", R"([{"insert":"x"},{"insert":"\n","attributes":{"code-block":true}}])",
         [](auto &f, auto &b) {
             EXPECT_TRUE(f.fontFixedPitch());
             EXPECT_TRUE(b.blockFormat().hasProperty(QTextFormat::BackgroundBrush));
         }},
    };
    // The same mirror serves all rows, so a property left over from the previous document would
    // show up as a failure in the next row.
    for (const FormatCase &row : cases) {
        SCOPED_TRACE(row.name);
        mirrored.mirror->reset(parse(row.document));
        row.check(formatAt(mirrored.doc(), 0), mirrored.doc()->begin());
    }
    // The helper the editor formats typed text with agrees with the document.
    mirrored.mirror->reset(
        parse(R"([{"insert":"x","attributes":{"bold":true,"size":"24"}},{"insert":"\n"}])"));
    EXPECT_EQ(mirrored.mirror->charFormat(Json{{"bold", true}, {"size", "24"}}),
              formatAt(mirrored.doc(), 0));
}

// Lines share a list while kind and indent stay the same. Item c breaks the first list by its
// indent and d starts another by its kind.
TEST(MirrorFormatTest, ConsecutiveItemsShareAListAndOtherKindsStartAnother) {
    Mirrored mirrored;
    mirrored.mirror->reset(parse(
        R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"b"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"c"},{"insert":"\n","attributes":{"list":"ordered","indent":1}},{"insert":"d"},{"insert":"\n","attributes":{"list":"checked"}},{"insert":"e"},{"insert":"\n","attributes":{"list":"unchecked"}}])"));
    const auto listOf = [&](int block) {
        return mirrored.doc()->findBlockByNumber(block).textList();
    };
    EXPECT_EQ(listOf(0), listOf(1));
    EXPECT_NE(listOf(1), listOf(2));
    EXPECT_NE(listOf(2), listOf(3));
    // Checked and unchecked items belong together because the tick is kept on the block, not in
    // the list format. Ticking an item therefore needn't split its list.
    EXPECT_EQ(listOf(3), listOf(4));
    // The last line feed ends block 4 and opens no further one, so block 5 is invalid and has no
    // list.
    EXPECT_EQ(listOf(5), nullptr);
}

TEST(MirrorFormatTest, NestedItemsDoNotEndTheirParentList) {
    Mirrored mirrored;
    const Json ordered = {{"list", "ordered"}};
    const Json nested = {{"list", "ordered"}, {"indent", 1}};
    // Gives blocks 0 to 5: a, a.1, a.2, b, the plain line and c. Items a and b are on the outer
    // level with two nested ones between them.
    mirrored.mirror->reset(Delta()
                               .insert(QStringLiteral("a"))
                               .insert(QStringLiteral("\n"), ordered)
                               .insert(QStringLiteral("a.1"))
                               .insert(QStringLiteral("\n"), nested)
                               .insert(QStringLiteral("a.2"))
                               .insert(QStringLiteral("\n"), nested)
                               .insert(QStringLiteral("b"))
                               .insert(QStringLiteral("\n"), ordered)
                               .insert(QStringLiteral("after\n"))
                               .insert(QStringLiteral("c"))
                               .insert(QStringLiteral("\n"), ordered));
    // Looks the block up anew at each call, because the changes applied below may replace the list
    // a block belongs to.
    const auto block = [&](int number) { return mirrored.doc()->findBlockByNumber(number); };
    ASSERT_NE(block(0).textList(), nullptr);
    EXPECT_EQ(block(3).textList(), block(0).textList());
    // Item numbers count from 0, so 1 means that b is shown as the second item, just after a and
    // regardless of the nested lines.
    EXPECT_EQ(block(0).textList()->itemNumber(block(3)), 1);
    EXPECT_EQ(block(1).textList(), block(2).textList());
    EXPECT_NE(block(1).textList(), block(0).textList());
    // A line outside the list ends it.
    EXPECT_NE(block(5).textList(), block(0).textList());

    // Changing the parent item's kind splits what follows the nested items off, in place.
    mirrored.mirror->apply(Delta().retain(1).retain(1, Json{{"list", "bullet"}}));
    // The change formats offset 1, the line feed of a, and leaves b untouched. As a is now a
    // bullet, b has no ordered item before it on its level and becomes item 0 of a list of its
    // own.
    EXPECT_NE(block(3).textList(), block(0).textList());
    EXPECT_EQ(block(3).textList()->itemNumber(block(3)), 0);
    // And changing it back joins them again, past the unchanged nested items.
    mirrored.mirror->apply(Delta().retain(1).retain(1, Json{{"list", "ordered"}}));
    // The lines that join here are not the changed line or its direct neighbour, so the mirror has
    // to look beyond the nested items to find that b belongs to a again.
    EXPECT_EQ(block(3).textList(), block(0).textList());
    EXPECT_EQ(block(0).textList()->itemNumber(block(3)), 1);
}

// ---- (d) builders

TEST(MirrorBuilderTest, EachEmbedIsBuiltByTheFirstBuilderOfItsType) {
    BuildLog log;
    EditorConfig config;
    // Two builders claim images. The first in the list has to win, so the name "shadowed" must not
    // appear in the log.
    config.embedBuilders = {
        std::make_shared<RecordingBuilder>("image", "image", &log),
        std::make_shared<RecordingBuilder>("math", "math", &log),
        std::make_shared<RecordingBuilder>("image", "shadowed", &log),
    };
    config.unknownEmbedBuilder = std::make_shared<RecordingBuilder>("", "unknown", &log);
    Mirrored mirrored(config);
    mirrored.mirror->reset(parse(
        R"([{"insert":{"image":"a.png"}},{"insert":{"custom":"{\"math\":\"x\"}"}},{"insert":{"video":"v"}},{"insert":"\n"}])"));
    // The custom embed holds a JSON object as a string. It is unwrapped before a builder is
    // chosen, so the math builder gets it with type math and data x. The video has no builder and
    // goes to the catch-all one.
    EXPECT_EQ(log.built, (std::vector<std::string>{"image:image", "math:math", "unknown:video"}));
    EXPECT_EQ(mirrored.mirror->embedAt(1)->value().type, "math");
    EXPECT_EQ(mirrored.mirror->embedAt(1)->value().data, "x");
    // Offsets 0 to 2 are the embeds and 3 is the line feed, which is text and has no node.
    EXPECT_EQ(mirrored.mirror->embedAt(3), nullptr);
    EXPECT_EQ(mirrored.mirror->plainText(0, 4), QStringLiteral("<image><math><video>\n"));
}

// Leaves the config empty, so neither a builder nor a fallback is set. The embed must still get a
// view that paints itself, without a widget, and takes up some room.
TEST(MirrorBuilderTest, WithoutAnUnknownBuilder_TheBuiltInOneShowsTheEmbed) {
    Mirrored mirrored;
    mirrored.mirror->reset(parse(R"([{"insert":"a"},{"insert":{"video":"v"}},{"insert":"\n"}])"));
    const EmbedNode *node = mirrored.mirror->embedAt(1);
    ASSERT_NE(node, nullptr);
    EmbedView *view = mirrored.mirror->viewOf(node);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->widget(), nullptr);
    const QSizeF size = view->size(400);
    EXPECT_GT(size.width(), 0);
    EXPECT_GT(size.height(), 0);
    // Grabbing the viewport forces a real layout and paint before the rectangle is read.
    mirrored.edit->viewport()->grab();
    EXPECT_GT(mirrored.mirror->rectOf(node).width(), 0);
}

// ---- (e) identity

TEST(MirrorEmbedTest, NodeKeepsItsIdentityAndFollowsEditsUntilDeleted) {
    BuildLog log;
    EditorConfig config;
    config.embedBuilders = {
        std::make_shared<RecordingBuilder>("image", "image", &log, QSizeF(20, 12), true)};
    Mirrored mirrored(config);
    mirrored.mirror->reset(
        parse(R"([{"insert":"ab"},{"insert":{"image":"a.png"}},{"insert":"cd\n"}])"));
    const EmbedNode *node = mirrored.mirror->embedAt(2);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->offset(), 2);
    // The QPointer turns null once the widget is destroyed, which allows a check at the end
    // without touching freed memory.
    QPointer<QWidget> widget = mirrored.mirror->viewOf(node)->widget();
    ASSERT_TRUE(widget);

    mirrored.mirror->apply(parse(R"([{"insert":"xyz"}])"));
    EXPECT_EQ(mirrored.mirror->embedAt(5), node);
    EXPECT_EQ(node->offset(), 5);
    // Inserts exactly at the embed's own offset. The new character goes in front, so the embed
    // moves from 5 to 6.
    mirrored.mirror->apply(parse(R"([{"retain":5},{"insert":"!"}])"));
    EXPECT_EQ(node->offset(), 6);
    // Deletes c and d, which stand right after the embed at 6. Nothing in front of it changes, so
    // neither does its offset.
    mirrored.mirror->apply(parse(R"([{"retain":7},{"delete":2}])"));
    EXPECT_EQ(mirrored.mirror->embedAt(6), node);
    // Still one view, so the edits around the embed left the existing one in place or at least
    // left no second one behind.
    EXPECT_EQ(log.viewsAlive, 1);

    // The text is now "xyzab!", the embed and a line feed. Deleting offsets 4 to 6 takes b, the
    // exclamation mark and the embed in one go.
    mirrored.mirror->apply(parse(R"([{"retain":4},{"delete":3}])"));
    // The node can still be read after its embed is gone and reports -1. Its view and the view's
    // widget, on the other hand, are already destroyed at this point.
    EXPECT_EQ(node->offset(), -1);
    EXPECT_EQ(mirrored.mirror->viewOf(node), nullptr);
    EXPECT_EQ(log.viewsAlive, 0);
    EXPECT_FALSE(widget);
    EXPECT_EQ(mirrored.mirror->embedAt(4), nullptr);
}

// Tears down the text edit while live widgets are inside its viewport. A view may then find its
// widget already destroyed by Qt and must not delete it again.
TEST(MirrorEmbedTest, DestroyingTheTextEdit_DestroysViewsOnce) {
    BuildLog log;
    EditorConfig config;
    config.embedBuilders = {
        std::make_shared<RecordingBuilder>("image", "image", &log, QSizeF(20, 12), true)};
    auto mirrored = std::make_unique<Mirrored>(config);
    mirrored->mirror->reset(
        parse(R"([{"insert":{"image":"a.png"}},{"insert":{"image":"b.png"}},{"insert":"\n"}])"));
    EXPECT_EQ(log.viewsAlive, 2);
    mirrored.reset();
    EXPECT_EQ(log.viewsAlive, 0);
}

// Rebuilding replaces the views but keeps the nodes, so code that holds an EmbedNode stays valid.
// Builders see the current read-only flag, and colours taken from the palette are worked out
// again.
TEST(MirrorEmbedTest, RebuildingGivesNewViewsToTheSameNodes_AndNewPaletteColours) {
    BuildLog log;
    EditorConfig config;
    config.embedBuilders = {
        std::make_shared<RecordingBuilder>("image", "image", &log, QSizeF(20, 12), true)};
    Mirrored mirrored(config);
    mirrored.mirror->reset(parse(
        R"([{"insert":"go","attributes":{"link":"https://a.example"}},{"insert":{"image":"a.png"}},{"insert":"\n"}])"));
    const EmbedNode *node = mirrored.mirror->embedAt(2);
    ASSERT_NE(node, nullptr);
    QPointer<QWidget> oldWidget = mirrored.mirror->viewOf(node)->widget();

    // Neither this nor the new palette is checked until rebuildEmbeds has run, which is the step
    // expected to bring both into the document.
    mirrored.controller.setReadOnly(true);
    QPalette palette = mirrored.edit->palette();
    palette.setColor(QPalette::Link, QColor(0x12, 0x34, 0x56));
    mirrored.edit->setPalette(palette);
    mirrored.mirror->rebuildEmbeds();
    QApplication::processEvents();

    EXPECT_EQ(mirrored.mirror->embedAt(2), node);
    // One entry per build: the first from the reset, made while editing was allowed, and the
    // second from the rebuild.
    EXPECT_EQ(log.readOnly, (std::vector<bool>{false, true}));
    EXPECT_EQ(log.viewsAlive, 1);
    EXPECT_FALSE(oldWidget);
    QWidget *widget = mirrored.mirror->viewOf(node)->widget();
    ASSERT_NE(widget, nullptr);
    // Being a child of the viewport clips the widget to the text area and puts its geometry in the
    // same coordinates as rectOf.
    EXPECT_EQ(widget->parentWidget(), mirrored.edit->viewport());
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(formatAt(mirrored.doc(), 0).foreground().color(), QColor(0x12, 0x34, 0x56));
}

// ---- (f) live widgets

TEST(MirrorEmbedTest, LiveWidgetFollowsItsRectAfterEditsAndScrolling) {
    BuildLog log;
    EditorConfig config;
    config.embedBuilders = {
        std::make_shared<RecordingBuilder>("video", "video", &log, QSizeF(120, 60), true, true)};
    Mirrored mirrored(config, {320, 200});
    QString lines;
    // Thirty lines are far taller than the 200 pixel window, which gives the scroll bar the range
    // it needs for the step of 30 below.
    for (int i = 0; i < 30; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    Delta document = Delta()
                         .insert(QStringLiteral("top\n"))
                         .insertEmbed(Json{{"video", "v"}})
                         .insert(QStringLiteral("\n") + lines);
    mirrored.mirror->reset(document);
    // Lets pending layout and paint events run, so that the widget has been placed before its
    // geometry is read. The later steps do the same after each change.
    QApplication::processEvents();

    const EmbedNode *node = mirrored.mirror->embedAt(4);
    ASSERT_NE(node, nullptr);
    QWidget *widget = mirrored.mirror->viewOf(node)->widget();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), mirrored.edit->viewport());
    const QRectF before = mirrored.mirror->rectOf(node);
    ASSERT_FALSE(before.isNull());
    EXPECT_TRUE(widget->isVisible());
    // The rectangle may have fractions while a widget needs whole pixels. toAlignedRect gives the
    // smallest whole-pixel rectangle that contains it, so nothing of the embed is cut off.
    EXPECT_EQ(widget->geometry(), before.toAlignedRect());
    // A block embed spans the text width.
    EXPECT_NEAR(before.width(), mirrored.doc()->textWidth() - 2 * mirrored.doc()->documentMargin(),
                1);

    mirrored.mirror->apply(parse(R"([{"insert":"one\ntwo\n"}])"));
    QApplication::processEvents();
    const QRectF moved = mirrored.mirror->rectOf(node);
    EXPECT_GT(moved.top(), before.top());
    EXPECT_EQ(widget->geometry(), moved.toAlignedRect());

    // The unit is a pixel, and rectOf is relative to the viewport, so the top must go up by
    // exactly these 30.
    mirrored.edit->verticalScrollBar()->setValue(30);
    QApplication::processEvents();
    const QRectF scrolled = mirrored.mirror->rectOf(node);
    EXPECT_DOUBLE_EQ(scrolled.top(), moved.top() - 30);
    EXPECT_EQ(widget->geometry(), scrolled.toAlignedRect());
    EXPECT_EQ(mirrored.mirror->embedAtPoint(scrolled.center().toPoint()), node);
    // Twenty pixels below the embed there is only text, so a hit there must not be credited to the
    // nearest embed.
    EXPECT_EQ(mirrored.mirror->embedAtPoint(QPoint(2, int(scrolled.bottom()) + 20)), nullptr);
}

// ---- (g) inline painted embeds

TEST(MirrorEmbedTest, InlineEmbedStandsOnTheBaseline) {
    BuildLog log;
    EditorConfig config;
    config.embedBuilders = {
        std::make_shared<RecordingBuilder>("math", "math", &log, QSizeF(30, 40))};
    Mirrored mirrored(config);
    // A second reset still sizes and paints embeds.
    mirrored.mirror->reset(parse(R"([{"insert":{"math":"z"}},{"insert":"\n"}])"));
    mirrored.mirror->reset(
        parse(R"([{"insert":"first line\nx = "},{"insert":{"math":"y"}},{"insert":" ok\n"}])"));
    // Forces a paint, without which the view would have recorded no rectangle to compare at the
    // end.
    mirrored.edit->viewport()->grab();

    // The first line takes offsets 0 to 10 with its line feed and "x = " takes 11 to 14, which
    // puts the embed at 15.
    const EmbedNode *node = mirrored.mirror->embedAt(15);
    ASSERT_NE(node, nullptr);
    const QRectF rect = mirrored.mirror->rectOf(node);
    EXPECT_EQ(rect.size(), QSizeF(30, 40));

    const QTextBlock block = mirrored.doc()->findBlock(15);
    // A block's layout counts from the start of the block, so the document position is made
    // relative: 15 - 11 = 4.
    const QTextLine line = block.layout()->lineForTextPosition(15 - block.position());
    // Adds the top of the block, the top of the line within it and the line's ascent. These are
    // document coordinates, which match those of rectOf only because the view isn't scrolled.
    const qreal baseline =
        mirrored.doc()->documentLayout()->blockBoundingRect(block).top() + line.y() + line.ascent();
    // This view states no descent, so its whole height of 40 stands above the baseline and the
    // line has to grow to an ascent of at least 40.
    EXPECT_DOUBLE_EQ(rect.bottom(), baseline);
    EXPECT_GE(line.ascent(), 40);

    // The layout painted it where rectOf says.
    auto *view = static_cast<RecordingView *>(mirrored.mirror->viewOf(node));
    ASSERT_FALSE(view->paintedRects.empty());
    EXPECT_EQ(view->paintedRects.back(), rect);
}

// A formula reaches below the baseline by its descent, and its own baseline stays on the text's.
class DescendingBuilder : public EmbedBuilder {
public:
    // The views write into a vector of this builder, so the builder must outlive them. In the
    // tests both the local pointer and the config hold it.
    DescendingBuilder(QSizeF size, qreal descent, std::string key = "math")
        : size_(size)
        , descent_(descent)
        , key_(std::move(key)) {}
    std::string key() const override { return key_; }
    std::unique_ptr<EmbedView> build(const EmbedContext &context) const override {
        // Keeps the font of each build, one entry per view. The vectors are mutable because build
        // is const.
        fonts.push_back(context.font);
        struct View : EmbedView {
            QSizeF extent;
            qreal below = 0;
            std::vector<QRectF> *painted = nullptr;
            QSizeF size(qreal) override { return extent; }
            qreal descent() const override { return below; }
            void paint(QPainter &, const QRectF &rect) override { painted->push_back(rect); }
        };
        auto view = std::make_unique<View>();
        view->extent = size_;
        view->below = descent_;
        view->painted = &painted;
        return view;
    }
    mutable std::vector<QFont> fonts;
    mutable std::vector<QRectF> painted;

private:
    QSizeF size_;
    qreal descent_;
    std::string key_;
};

TEST(MirrorEmbedTest, AnInlineEmbedWithDescentKeepsItsBaselineOnTheText) {
    // Pairs of total height and the part below the baseline. The first reaches 30 above it and 10
    // below. The others cover deep, shallow and nearly flat cases, one with a fractional descent.
    const struct {
        qreal height;
        qreal descent;
    } cases[] = {{40, 10}, {30, 14}, {20, 2}, {60, 25}, {18, 0.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.height);
        auto builder = std::make_shared<DescendingBuilder>(QSizeF(24, c.height), c.descent);
        EditorConfig config;
        config.embedBuilders = {builder};
        Mirrored mirrored(config);
        mirrored.mirror->reset(
            parse(R"([{"insert":"first line\nx = "},{"insert":{"math":"y"}},{"insert":" ok\n"}])"));
        mirrored.edit->viewport()->grab();

        const EmbedNode *node = mirrored.mirror->embedAt(15);
        ASSERT_NE(node, nullptr);
        const QRectF rect = mirrored.mirror->rectOf(node);
        const QTextBlock block = mirrored.doc()->findBlock(15);
        const QTextLine line = block.layout()->lineForTextPosition(15 - block.position());
        const qreal baseline = mirrored.doc()->documentLayout()->blockBoundingRect(block).top() +
                               line.y() + line.ascent();
        // The bottom edge lies below the baseline by the descent, so for the first case at
        // baseline + 10. Half a pixel of tolerance leaves room for rounding in the font metrics.
        EXPECT_NEAR(rect.bottom(), baseline + c.descent, 0.5);
        EXPECT_GE(line.descent(), c.descent - 0.5);
        ASSERT_FALSE(builder->painted.empty());
        EXPECT_NEAR(builder->painted.back().top(), rect.top(), 0.01);
        EXPECT_NEAR(builder->painted.back().bottom(), rect.bottom(), 0.01);

        // The view sees the text's font, not the one that places it, also when rebuilt.
        mirrored.mirror->rebuildEmbeds();
        // One font from the reset and one from the rebuild. The exact count also shows that laying
        // out and painting don't build views again.
        ASSERT_EQ(builder->fonts.size(), 2u);
        for (const QFont &font : builder->fonts)
            EXPECT_EQ(font.pixelSize(), 16);
    }
}

// Beside a taller and deeper embed, a small one still keeps its baseline on the text's.
TEST(MirrorEmbedTest, EmbedsOfDifferentDepthsShareTheBaselineOfTheirLine) {
    auto small = std::make_shared<DescendingBuilder>(QSizeF(24, 18), 6, "small");
    auto tall = std::make_shared<DescendingBuilder>(QSizeF(40, 60), 20, "tall");
    EditorConfig config;
    config.embedBuilders = {small, tall};
    Mirrored mirrored(config);
    mirrored.mirror->reset(parse(R"([{"insert":"x "},{"insert":{"tall":"1"}},{"insert":" y "},)"
                                 R"({"insert":{"small":"2"}},{"insert":" z\n"}])"));
    mirrored.edit->viewport()->grab();
    const QTextBlock block = mirrored.doc()->firstBlock();
    const QTextLine line = block.layout()->lineAt(0);
    const qreal baseline =
        mirrored.doc()->documentLayout()->blockBoundingRect(block).top() + line.y() + line.ascent();
    // The deepest embed sets the room below the baseline for the whole line, here the 20 of the
    // tall one.
    EXPECT_GE(line.descent(), 20 - 0.5);
    const struct {
        qsizetype offset;
        DescendingBuilder *builder;
        qreal descent;
    } embeds[] = {{2, tall.get(), 20}, {6, small.get(), 6}};
    // The small embed must end 6 below the baseline, not at the bottom of the line where the tall
    // one ends. With "x " in front, the tall embed is at offset 2, and after " y " the small one
    // is at 6.
    for (const auto &embed : embeds) {
        SCOPED_TRACE(embed.offset);
        const QRectF rect = mirrored.mirror->rectOf(mirrored.mirror->embedAt(embed.offset));
        EXPECT_NEAR(rect.bottom(), baseline + embed.descent, 0.5);
        ASSERT_FALSE(embed.builder->painted.empty());
        EXPECT_NEAR(embed.builder->painted.back().top(), rect.top(), 0.5);
        EXPECT_NEAR(embed.builder->painted.back().height(), rect.height(), 0.01);
    }
}

TEST(MirrorPlainTextTest, SlicesReadEmbedsAsTheirBuildersWriteThem) {
    BuildLog log;
    EditorConfig config;
    config.embedBuilders = {std::make_shared<RecordingBuilder>("math", "math", &log)};
    Mirrored mirrored(config);
    mirrored.mirror->reset(
        parse(R"([{"insert":"ab\nc"},{"insert":{"math":"y"}},{"insert":"d\n"}])"));
    // The arguments are a start and an end offset, the end not included. In "ab\nc", the embed and
    // "d\n" the embed is at 4, so 1 to 6 reads b, the line feed, c, the embed and d.
    EXPECT_EQ(mirrored.mirror->plainText(1, 6), QStringLiteral("b\nc<math>d"));
    // With the embed deleted its text must vanish too, and the offsets after it close up: the
    // whole document is now 6 units long.
    mirrored.mirror->apply(parse(R"([{"retain":4},{"delete":1}])"));
    EXPECT_EQ(mirrored.mirror->plainText(0, 6), QStringLiteral("ab\ncd\n"));
}

}  // namespace
