// The system's paste on a real editor: the controller's hooks against a scripted clipboard,
// driven through the editor's own paste.

#include "lib/rich_text/editor/clipboard.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/math_payload.h"
#include "shared/rich_content/clipboard_paste.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/png_fill_bytes.h"

#include <QCoro/QCoroFuture>
#include <QImage>
#include <QMimeData>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using delta::Delta;
using rich_text::Controller;
using rich_text::TextSelection;

// Drives paste on a shown editor whose clipboard is replaced by a scripted one, and compares the
// resulting document as one line of text. Typically open() builds the window, controller and
// editor, then the test fills the clipboard, awaits editor->paste() and checks shape, caret and
// the count of running paste calls. The editor's view of the clipboard and the reads of the hooks
// can be scripted apart, which shows which of them handled a paste. Where pastes overlap, an
// unfinished QPromise holds a hook's HTML read open until the test releases it.
QByteArray redSquarePng() {
    return test_support::filledPngBytes({2, 2}, Qt::red);
}

// Built from the same bytes the tests put on the clipboard, so an expected shape compares the
// whole URL, type included.
QString pngDataUrl() {
    return QStringLiteral("data:image/png;base64,") +
           QString::fromLatin1(redSquarePng().toBase64());
}

// What a paste finds. The editor's own steps read `mime`; the bridge's reads (the hooks') answer
// from it too unless a test gives them something else, as a platform whose bridge reads formats
// the editor's view of the clipboard does not show.
class PasteScriptedClipboard : public rich_text::Clipboard {
public:
    // setMimeData deletes what was held before, so a test may use a pointer to its QMimeData only
    // until the next call.
    std::unique_ptr<QMimeData> mime = std::make_unique<QMimeData>();
    // Unset, the read answers from mime. Set but holding nullopt, the bridge reports no HTML even
    // when mime has some; the two levels keep these cases apart.
    std::optional<std::optional<QString>> bridgeHtml;
    std::optional<QByteArray> bridgeImage;
    bool htmlFails = false;
    // While set and unfinished, an HTML read waits for it.
    std::optional<QFuture<void>> htmlWaitsFor;
    // Counts the reads of the bridge, before a wait or a failure; the editor's own look at mime
    // does not show here.
    int htmlReads = 0;

    const QMimeData *mimeData() const override { return mime.get(); }
    void setMimeData(QMimeData *data) override { mime.reset(data); }

    QCoro::Task<std::optional<QString>> readHtml() override {
        ++htmlReads;
        if (htmlWaitsFor) {
            // The read keeps its own copy of the future, because a test may reset htmlWaitsFor
            // while this coroutine is suspended on it.
            const QFuture<void> gate = *htmlWaitsFor;
            co_await gate;
        }
        if (htmlFails)
            throw std::runtime_error("the clipboard is held by another program");
        // A copy: QCoro moves out of an lvalue given to co_return.
        if (bridgeHtml)
            co_return std::optional<QString>(*bridgeHtml);
        co_return co_await Clipboard::readHtml();
    }
    QCoro::Task<std::optional<QByteArray>> readImage() override {
        if (bridgeImage)
            co_return std::optional<QByteArray>(*bridgeImage);
        co_return co_await Clipboard::readImage();
    }
};

// A document as one line of text: formulas as <latex>, images as {source}, bold text in **.
std::string shapeOf(const Delta &document) {
    QString shape;
    for (const delta::Op &op : document.ops()) {
        if (!op.isEmbed()) {
            // Attributes may be null, so that is checked before get(); the presence of the key
            // decides, whatever its value.
            const bool bold = !op.attributes.is_null() && op.attributes.get().contains("bold");
            shape += bold ? QStringLiteral("**") + op.text + QStringLiteral("**") : op.text;
        } else if (const auto math = rich_text::decodeMathInsert(op.embed.get())) {
            shape += QLatin1Char('<') + math->latex + QLatin1Char('>');
        } else if (op.embedType() == "image") {
            // An embed that is neither a formula nor an image leaves no trace in the shape.
            shape += QLatin1Char('{') + QString::fromStdString(op.embed.get()["image"]) +
                     QLatin1Char('}');
        }
    }
    return shape.replace(QLatin1Char('\n'), QStringLiteral("⏎")).toStdString();
}

// Member order matters: clipboard is declared before installed, which takes it in its initialiser.
// controller and editor are borrowed pointers, good only until the next open() or TearDown().
class ClipboardPasteTest : public ::testing::Test {
protected:
    void open(const char *json, TextSelection selection) {
        // A test may call open() repeatedly. Replacing the window first deletes the old editor
        // while its controller still lives; the assignment to owned below then ends that
        // controller.
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        owned = rich_content::createClipboardAwareController(Delta::fromJsonText(json), selection);
        controller = owned.get();
        editor = new rich_text::Editor(controller, {}, window.get());
        layout->addWidget(editor);
        window->resize(400, 200);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The editor was given a plain pointer to the controller, so the window that owns the
        // editor must go first.
        window.reset();
        owned.reset();
    }
    qsizetype caret() const { return controller->selection().start(); }

    std::shared_ptr<PasteScriptedClipboard> clipboard = std::make_shared<PasteScriptedClipboard>();
    rich_text::ScopedClipboard installed{clipboard};
    std::unique_ptr<QWidget> window;
    std::unique_ptr<Controller> owned;
    Controller *controller = nullptr;
    rich_text::Editor *editor = nullptr;
};

TEST_F(ClipboardPasteTest, MarkersBecomeFormulasUnlessTheHtmlIsRich) {
    struct Case {
        const char *name;
        QString text;
        std::optional<QString> html;
        bool htmlFails;
        std::string shape;
        qsizetype caret;
    };
    // %5E is the escaped ^, so the formula is t^2. T, the formula and u take three positions from
    // offset 1 on, which puts the caret at 4.
    const QString marked = QStringLiteral("T[[math:t%5E2]]u");
    // A marker that stays text counts by character: x[[math:y] is 10 long, so the caret ends at
    // 11. In the last row CR LF, a lone CR and U+2028 become one line feed each, U+200B and U+FEFF
    // vanish, %2f is raised to %2F, and %zz, no valid escape, is kept. That makes 14 characters
    // and a caret at 15.
    const std::vector<Case> cases = {
        {"a marker without HTML: a formula, the caret after what was pasted",
         marked,
         {},
         false,
         "aT<t^2>ub⏎",
         4},
        {"HTML that cannot be read counts as none", marked, QStringLiteral("<p>H</p>"), true,
         "aT<t^2>ub⏎", 4},
        {"rich HTML: the hook declines, the editor converts the HTML and its markers", marked,
         QStringLiteral("<p><b>H</b>[[math:h]]</p>"), false, "a**H**<h>b⏎", 3},
        {"HTML that only wraps text is not rich: the plain text is pasted", marked,
         QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>H[[math:h]]</body>"
                        "</html>"),
         false, "aT<t^2>ub⏎", 4},
        {"the program's marker comments are no content", marked,
         QStringLiteral("<!--vorlin-quill-internal--> <!--zov-quill-internal-->"
                        "<!--vorlin-quill-proof-v1:a<b>\n--><html>"),
         false, "aT<t^2>ub⏎", 4},
        {"an incomplete marker stays text",
         QStringLiteral("x[[math:y]"),
         {},
         false,
         "ax[[math:y]b⏎",
         11},
        {"an empty marker stays text", QStringLiteral("[[math:]]"), {}, false, "a[[math:]]b⏎", 10},
        {"pasted text is normalised",
         QStringLiteral("1\r\n2\r3") + QChar(0x2028) + QStringLiteral("4") + QChar(0x200B) +
             QChar(0xFEFF) + QStringLiteral("5%2f%zz"),
         {},
         false,
         "a1⏎2⏎3⏎45%2F%zzb⏎",
         15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
        auto *mime = new QMimeData;
        mime->setText(c.text);
        if (c.html)
            mime->setHtml(*c.html);
        clipboard->setMimeData(mime);
        // Set for each case, since the clipboard outlives open() and would carry the failure into
        // the next one.
        clipboard->htmlFails = c.htmlFails;
        QSignalSpy changed(controller, &Controller::changed);

        test_support::awaitTask(editor->paste());
        EXPECT_EQ(shapeOf(controller->document()), c.shape);
        EXPECT_EQ(caret(), c.caret);
        EXPECT_FALSE(changed.isEmpty());
        // The count must fall back to 0 also when the hook declined or its read failed; a call
        // still counted would make the hook decline the next paste.
        EXPECT_EQ(rich_content::detail::activeClipboardPasteCalls(*controller), 0);
        // One paste, one undo step.
        controller->undo();
        EXPECT_EQ(shapeOf(controller->document()), "ab⏎");
    }
}

TEST_F(ClipboardPasteTest, APasteWhileAnotherWaitsIsLeftToTheEditor) {
    open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("[[math:x]]"));
    clipboard->setMimeData(mime);
    QPromise<void> release;
    release.start();
    // A started but unfinished promise keeps the first paste suspended inside its HTML read until
    // release.finish().
    clipboard->htmlWaitsFor = release.future();

    // The task is kept instead of awaited, so that a second paste can run while this one waits in
    // its hook.
    QCoro::Task<void> first = editor->paste();
    test_support::drainEvents();
    EXPECT_EQ(rich_content::detail::activeClipboardPasteCalls(*controller), 1);
    // The second paste's hook declines; the editor pastes the text as it is.
    test_support::awaitTask(editor->paste());
    EXPECT_EQ(shapeOf(controller->document()), "a[[math:x]]b⏎");
    // Still 1: the second hook gave up before reading any HTML.
    EXPECT_EQ(clipboard->htmlReads, 1);
    EXPECT_EQ(rich_content::detail::activeClipboardPasteCalls(*controller), 1);

    release.finish();
    test_support::awaitTask(std::move(first));
    // The first paste lands behind the ten characters of the second, at the caret as it stands
    // when the read ends, not at offset 1 where the paste was begun.
    EXPECT_EQ(shapeOf(controller->document()), "a[[math:x]]<x>b⏎");
    EXPECT_EQ(rich_content::detail::activeClipboardPasteCalls(*controller), 0);

    // The count is back: the next paste is the hook's again.
    clipboard->htmlWaitsFor.reset();
    test_support::awaitTask(editor->paste());
    EXPECT_EQ(shapeOf(controller->document()), "a[[math:x]]<x><x>b⏎");
    EXPECT_EQ(clipboard->htmlReads, 2);
}

TEST_F(ClipboardPasteTest, ImagesOfTheClipboardAndItsHtmlBecomeImageEmbeds) {
    const QString png = QString::fromLatin1(redSquarePng().toBase64());
    struct Case {
        const char *name;
        QString html;
        QByteArray image;
        std::string shape;
        qsizetype caret;
    };
    // An image is followed by a line feed, so n images put in at offset 1 leave the caret at 1 +
    // 2n: 3, 5 or 7. In the b.png tag the last src= is the tail of data-src. GIF89a%01 decodes to
    // seven bytes, hence R0lGODlhAQ==. Where all sources are dropped nothing is inserted, so the
    // selected _ survives and 1 is the start of that selection.
    const std::vector<Case> cases = {
        {"a data URL with a wrong declared type is typed by its bytes",
         QStringLiteral("<img src=\"data:image/jpeg;base64,%1\">").arg(png),
         {},
         "a{" + pngDataUrl().toStdString() + "}⏎b⏎",
         3},
        {"percent-encoded data is stored as Base64",
         QStringLiteral("<img src='data:image/gif,GIF89a%01'>"),
         {},
         "a{data:image/gif;base64,R0lGODlhAQ==}⏎b⏎",
         3},
        {"a data URL without data, a file path and a content id are dropped",
         QStringLiteral("<img src=\"data:image/png;base64,\"><img src=file:///tmp/a.png>"
                        "<IMG SRC=cid:part1>"),
         {},
         "a_b⏎",
         1},
        {"a repeated source gives one image; the last src= of a tag counts",
         QStringLiteral("<img src=\"http://h/a.png\"><p><img alt=x src=http://h/a.png>"
                        "<img src=\"x.png\" data-src=\"https://h/b.png\">"),
         {},
         "a{http://h/a.png}⏎{https://h/b.png}⏎b⏎",
         5},
        {"clipboard bytes stand for the first of three HTML images",
         QStringLiteral("<img src=http://h/1.png><img src=http://h/2.png>"
                        "<img src=http://h/3.png>"),
         redSquarePng(),
         "a{" + pngDataUrl().toStdString() + "}⏎{http://h/2.png}⏎{http://h/3.png}⏎b⏎", 7},
        {"clipboard bytes alone",
         {},
         redSquarePng(),
         "a{" + pngDataUrl().toStdString() + "}⏎b⏎",
         3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The selection "_" is replaced.
        open(R"([{"insert":"a_b\n"}])", TextSelection{1, 2});
        // No text: the editor's paste ends in the unprocessed-paste hook, which reads the rest.
        clipboard->setMimeData(new QMimeData);
        // The assignment sets the outer optional even for a row without HTML, so the bridge then
        // states that it has none.
        clipboard->bridgeHtml = c.html.isEmpty() ? std::nullopt : std::optional<QString>(c.html);
        // Rows without bytes hand over an empty array, not an unset answer, and the hook has to
        // take that as no image.
        clipboard->bridgeImage = c.image;

        test_support::awaitTask(editor->paste());
        EXPECT_EQ(shapeOf(controller->document()), c.shape);
        EXPECT_EQ(caret(), c.caret);
    }
}

TEST_F(ClipboardPasteTest, InsertingNothingChangesNothingAndARefusalIsAFailure) {
    open(R"([{"insert":"abc\n"}])", TextSelection{1, 2});
    QSignalSpy changed(controller, &Controller::changed);
    // The second delta is not empty, yet it holds no insertion. It must neither delete the
    // selected b nor notify; false reports that there was nothing to insert, whereas a refused
    // insertion throws, as the end of the test shows.
    for (const Delta &nothing : {Delta(), Delta().retain(2).remove(1)}) {
        EXPECT_FALSE(rich_content::detail::insertDeltaAtSelection(*controller, nothing));
        EXPECT_FALSE(rich_content::insertImagesAtSelection(*controller, {}));
    }
    EXPECT_EQ(shapeOf(controller->document()), "abc⏎");
    EXPECT_EQ(controller->selection(), (TextSelection{1, 2}));
    EXPECT_TRUE(changed.isEmpty());

    // One notification for the replacement and the caret together.
    EXPECT_TRUE(rich_content::detail::insertDeltaAtSelection(*controller,
                                                             Delta().insert(QStringLiteral("xy"))));
    EXPECT_EQ(shapeOf(controller->document()), "axyc⏎");
    EXPECT_EQ(caret(), 3);
    EXPECT_EQ(changed.count(), 1);

    controller->setReadOnly(true);
    EXPECT_THROW(rich_content::detail::insertDeltaAtSelection(*controller,
                                                              Delta().insert(QStringLiteral("z"))),
                 std::runtime_error);
}

TEST_F(ClipboardPasteTest, AFailedInsertEndsTheHooksCallAndThePaste) {
    open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("[[math:x]]"));
    clipboard->setMimeData(mime);
    QPromise<void> release;
    release.start();
    clipboard->htmlWaitsFor = release.future();
    // Called directly, without the editor, so that the outcome of the hook itself can be observed
    // on its task.
    QCoro::Task<bool> hook = controller->clipboardHooks().paste();
    test_support::drainEvents();
    // The editor turns read-only while the hook waits for the clipboard.
    controller->setReadOnly(true);
    release.finish();
    // The insertion is refused only after the wait, so the error has to travel out of the
    // suspended task to whoever awaits it.
    EXPECT_THROW(test_support::awaitTask(std::move(hook)), std::runtime_error);
    // A failed call must give its place back, or the hook would decline later pastes on this
    // controller.
    EXPECT_EQ(rich_content::detail::activeClipboardPasteCalls(*controller), 0);
    EXPECT_EQ(shapeOf(controller->document()), "ab⏎");
}

// Marked plain text that cannot fit a bounded field, or is more than one paste may add, is no
// hook's to insert: the paste hook declines at once, without normalising it, and the editor goes
// on with the HTML, which fits. (Inserting it would only have been refused, and failed the
// paste, or held the window.)
TEST_F(ClipboardPasteTest, PlainTextPastTheRoomIsLeftToTheEditor) {
    open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
    // With ab and its line feed in place, 8 leaves room for at most six more. The marked text
    // needs 13 even with its marker as one embed, while the HTML adds just H.
    controller->setMaximumLength(8);
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("T[[math:t%5E2]]u, and more"));
    mime->setHtml(QStringLiteral("<p><b>H</b></p>"));
    clipboard->setMimeData(mime);
    // The bridge reads no HTML: the hook would take the marked text for its own.
    clipboard->bridgeHtml = std::optional<QString>();
    std::vector<qsizetype> refused;
    QObject::connect(controller, &Controller::lengthRefused,
                     [&refused](qsizetype length) { refused.push_back(length); });

    test_support::awaitTask(editor->paste());
    EXPECT_EQ(shapeOf(controller->document()), "a**H**b⏎");
    // No refusal was signalled, so the hook declined before trying to insert and the editor's own
    // insertion fit.
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(rich_content::detail::activeClipboardPasteCalls(*controller), 0);

    // Without a bound the hook takes it.
    open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
    test_support::awaitTask(editor->paste());
    EXPECT_EQ(shapeOf(controller->document()), "aT<t^2>u, and moreb⏎");

    // But not past what one paste may add, in characters or in formulas.
    const QString marker = QStringLiteral("[[math:t%5E2]]");
    // The first text passes the character limit even with its marker counted as one, and the
    // second has one formula too many. The bridge still reports no HTML, so rich HTML cannot be
    // the reason the hook declines.
    const QString pastThePaste[] = {
        marker + QString(rich_text::maxPastedLength, u'x'),
        marker.repeated(rich_text::maxPastedEmbeds + 1),
    };
    for (const QString &text : pastThePaste) {
        open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
        mime = new QMimeData;
        mime->setText(text);
        mime->setHtml(QStringLiteral("<p><b>H</b></p>"));
        clipboard->setMimeData(mime);
        test_support::awaitTask(editor->paste());
        const std::string shape = shapeOf(controller->document());
        // Compared by hand so that a failure prints at most 80 bytes of a shape that may be as
        // long as the limit.
        EXPECT_TRUE(shape == "a**H**b⏎") << text.size() << ": " << shape.substr(0, 80);
    }
}

// Clipboard data that counts how often each format is taken from it: a page another program
// holds crosses the display server, and is decoded, on every such read.
class CountingMimeData : public QMimeData {
public:
    mutable std::map<QString, int> reads;

protected:
    // html(), text() and data() of QMimeData fetch their content through this function, whereas
    // hasHtml() only looks at the list of formats and is not counted.
    QVariant retrieveData(const QString &format, QMetaType type) const override {
        ++reads[format];
        return QMimeData::retrieveData(format, type);
    }
};

// One paste takes the clipboard's HTML once, whether the page is converted and taken or refused
// for the room, in a field with a bound or without one: the paste hook reads it only beside
// plain text with a marker, where it decides whether the marker becomes a formula.
TEST_F(ClipboardPasteTest, APasteReadsTheClipboardsHtmlOnce) {
    const QString page = QStringLiteral("<p>结果：<b>x = 1</b></p>");
    // The text of one page is 8 characters, so ten copies are far past a bound of 8 and the
    // document stays as it was. None of the plain texts has a marker, so the hook has no cause to
    // read the HTML itself.
    const struct {
        const char *name;
        std::optional<qsizetype> maximum;
        QString html;
        QString text;
        std::string shape;
    } rows[] = {
        {"converted, no bound", std::nullopt, page, QStringLiteral("结果：x = 1"),
         "a结果：**x = 1**b⏎"},
        {"converted, within the bound", 100, page, QStringLiteral("结果：x = 1"),
         "a结果：**x = 1**b⏎"},
        {"past the bound", 8, page.repeated(10), QString(), "ab⏎"},
        {"past the bound, its text beside it", 8, page.repeated(10),
         QStringLiteral("结果：x = 1").repeated(10), "ab⏎"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        open(R"([{"insert":"ab\n"}])", TextSelection::collapsed(1));
        controller->setMaximumLength(row.maximum);
        // The clipboard owns this object but keeps it until the next row, so the counts can still
        // be read after the paste.
        auto *mime = new CountingMimeData;
        mime->setHtml(row.html);
        if (!row.text.isEmpty())
            mime->setText(row.text);
        clipboard->setMimeData(mime);
        test_support::awaitTask(editor->paste());
        // Work still queued after the paste gets to run, so that its reads are counted too.
        test_support::drainEvents();
        EXPECT_EQ(shapeOf(controller->document()), row.shape);
        // The bridge is not scripted in this test, so its reads fall back to mime and count
        // together with the editor's. For a format never read, operator[] gives 0, so a missing
        // read fails here just as a second one does.
        EXPECT_EQ(mime->reads[QStringLiteral("text/html")], 1);
    }
}

TEST_F(ClipboardPasteTest, ControllersCountTheirPastesApart) {
    auto first =
        rich_content::createClipboardAwareController(Delta::fromJsonText(R"([{"insert":"\n"}])"));
    auto second =
        rich_content::createClipboardAwareController(Delta::fromJsonText(R"([{"insert":"\n"}])"));
    // The id stays the same when asked for again and differs between two controllers alive at
    // once.
    const quint64 id = rich_content::detail::debugControllerId(*first);
    EXPECT_EQ(rich_content::detail::debugControllerId(*first), id);
    EXPECT_NE(rich_content::detail::debugControllerId(*second), id);

    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("[[math:x]]"));
    clipboard->setMimeData(mime);
    QPromise<void> release;
    release.start();
    clipboard->htmlWaitsFor = release.future();
    QCoro::Task<bool> waiting = first->clipboardHooks().paste();
    test_support::drainEvents();
    // The first read goes on waiting on its own copy of the future; reads begun from here on pass
    // without a wait.
    clipboard->htmlWaitsFor.reset();
    // The other controller's paste is not held back by the first one's.
    EXPECT_TRUE(test_support::awaitTask(second->clipboardHooks().paste()));
    EXPECT_EQ(shapeOf(second->document()), "<x>⏎");
    release.finish();
    EXPECT_TRUE(test_support::awaitTask(std::move(waiting)));
    EXPECT_EQ(shapeOf(first->document()), "<x>⏎");
}

TEST(ClipboardImageData, DataUrlsAreTypedByTheirBytes) {
    const QByteArray pdf("%PDF-1.7 rest");
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> hint;
        std::optional<QString> expected;
    };
    // The leading bytes decide first, then the hint, and PNG is the last resort. A recognised type
    // is used even when it is no image, as for the PDF. RIFFxxxxWEBP counts as having no
    // signature, so there the hint decides. Without bytes the result is nullopt, whatever the hint
    // says.
    const std::vector<Case> cases = {
        {"a signature wins over the hint", redSquarePng(), QStringLiteral("image/jpeg"),
         pngDataUrl()},
        {"a type that is no image is used as found", pdf, QStringLiteral("image/png"),
         QStringLiteral("data:application/pdf;base64,") + QString::fromLatin1(pdf.toBase64())},
        {"no signature: the hint", QByteArray("RIFFxxxxWEBP"), QStringLiteral("image/webp"),
         QStringLiteral("data:image/webp;base64,UklGRnh4eHhXRUJQ")},
        {"no signature and no hint: PNG",
         QByteArray("ab"),
         {},
         QStringLiteral("data:image/png;base64,YWI=")},
        {"no bytes: nothing", {}, QStringLiteral("image/png"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            test_support::awaitTask(rich_content::clipboardImageBytesToDataUrl(c.bytes, c.hint)),
            c.expected);
    }

    // Web addresses pass unchanged and in order, and the data URL declared as JPEG is written anew
    // as PNG from its bytes. The file path, the data URL without data and the content id drop out,
    // so three of six remain.
    const QStringList resolved =
        test_support::awaitTask(rich_content::resolveClipboardHtmlImageSources(
            {QStringLiteral("https://h/a.png"), QStringLiteral("/tmp/a.png"),
             QStringLiteral("data:image/jpeg;base64,") +
                 QString::fromLatin1(redSquarePng().toBase64()),
             QStringLiteral("data:,"), QStringLiteral("cid:x"), QStringLiteral("http://h/b.png")}));
    EXPECT_EQ(resolved, QStringList({QStringLiteral("https://h/a.png"), pngDataUrl(),
                                     QStringLiteral("http://h/b.png")}));
}

TEST_F(ClipboardPasteTest, CopyAndImageCopyGoThroughTheClipboard) {
    open(R"([{"insert":"abc\n"}])", TextSelection{0, 2});
    editor->copy();
    // Copying replaces the clipboard's data through setMimeData, so mime is looked up anew here;
    // the selection from 0 to 2 gives ab.
    EXPECT_EQ(clipboard->mime->text(), QStringLiteral("ab"));

    EXPECT_TRUE(test_support::awaitTask(rich_content::isImageCopyToClipboardSupported()));
    test_support::awaitTask(rich_content::copyImageToClipboard(redSquarePng()));
    // The PNG bytes must be available as a decoded image; its size is the 2 by 2 of
    // redSquarePng().
    ASSERT_TRUE(clipboard->mime->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(clipboard->mime->imageData()).size(), QSize(2, 2));
}

}  // namespace
