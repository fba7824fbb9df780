// The read-only document as a painted item: height for width, selection and copy in item
// coordinates, presses let through, a grown embed reported, live embeds shown over their
// transformed rectangles in a host.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_item.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "support/drain_events.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using delta::Delta;
using delta::Json;
using rich_text::Controller;
using rich_text::DocumentItem;
using rich_text::DocumentItemOptions;

// A painted embed whose size a test changes, or a live one with a widget of its own.
class ItemEmbedBuilder : public rich_text::EmbedBuilder {
public:
    ItemEmbedBuilder(std::string key, bool live)
        : key_(std::move(key))
        , live_(live) {}
    std::string key() const override { return key_; }
    QString toPlainText(const rich_text::EmbedValue &) const override {
        return QStringLiteral("[%1]").arg(QString::fromStdString(key_));
    }
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override {
        // Asks the builder for its size at each call, so a test can resize an embed that is
        // already built. The builder must therefore outlive its views.
        struct View : rich_text::EmbedView {
            const ItemEmbedBuilder *builder = nullptr;
            QWidget *live = nullptr;
            QSizeF size(qreal) override { return builder->size; }
            QWidget *widget() override { return live; }
        };
        auto view = std::make_unique<View>();
        view->builder = this;
        if (live_)
            view->live = new QWidget;
        // Each build replaces the callback, so it belongs to the embed built last.
        relayout = context.relayout;
        return view;
    }
    QSizeF size{30, 16};
    // Mutable because build() is const. It is empty until an embed has been built, so a test must
    // lay out an item before calling it.
    mutable std::function<void()> relayout;

private:
    std::string key_;
    bool live_;
};

// One flag drives both selection and pointer input, so false gives an item that is only painted.
// The shortcuts are bound either way: a refused key then comes from the flag and not from a
// missing binding.
DocumentItemOptions itemOptions(rich_text::EmbedBuilders builders, bool selectable) {
    DocumentItemOptions options;
    options.config.embedBuilders = std::move(builders);
    options.config.shortcuts = {
        {QKeyCombination(Qt::ControlModifier, Qt::Key_C), QStringLiteral("copy")},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_A), QStringLiteral("selectAll")}};
    options.selectable = selectable;
    options.acceptsPointer = selectable;
    options.uniformPixelSize = 13;
    return options;
}

TEST(DocumentItem, IsAsHighAsItsWidthNeedsWithEveryRunAtOneSize) {
    // 200 full-width characters at 13 pixels run to about 2600 pixels: some 5 lines at a width of
    // 600 and 13 or more at 200, hence more than twice the height below.
    Controller controller(Delta()
                              .insert(QString(QStringLiteral("一段很长的只读文字。")).repeated(20))
                              .insert(QStringLiteral("大"), Json{{"size", "huge"}})
                              .insert(QStringLiteral("\n")));
    DocumentItem item(&controller, itemOptions({}, true));
    const double wide = item.heightForWidth(600);
    const double narrow = item.heightForWidth(200);
    EXPECT_GT(narrow, wide * 2);
    // The item keeps the size of the width asked for last.
    EXPECT_EQ(item.size(), QSizeF(200, narrow));
    QTextCursor last(item.textDocument());
    // The character count includes the closing block separator, so this selects the last visible
    // character, the one marked "huge", which must still come out at the uniform 13 pixels.
    last.setPosition(item.textDocument()->characterCount() - 2);
    last.setPosition(item.textDocument()->characterCount() - 1, QTextCursor::KeepAnchor);
    EXPECT_EQ(last.charFormat().intProperty(QTextFormat::FontPixelSize), 13);
}

// Heights are remembered by text and width; two long texts alike at both ends are told apart.
TEST(DocumentItemMeasurer, RemembersHeightsByTheWholeTextAndTheWidth) {
    const QString ends = QString(QStringLiteral("一段很长的只读文字。")).repeated(40);
    // Both texts have the same length and the same first and last 400 characters; only the 20 in
    // the middle differ. A lookup by length and ends alone would give one the height of the other.
    const QString one = ends + QString(20, u'x') + ends + u'\n';
    const QString two = ends + QString(20, u'\n') + ends + u'\n';
    ASSERT_EQ(one.size(), two.size());
    const Delta first = Delta().insert(one);
    const Delta second = Delta().insert(two);
    rich_text::DocumentItemMeasurer measurer(itemOptions({}, false));
    const double oneHigh = measurer.heightForWidth(one, first, 300);
    const double twoHigh = measurer.heightForWidth(two, second, 300);
    // The 20 letters fit on about one line while the 20 line breaks make a line each, so a gap of
    // ten 13-pixel lines leaves ample room for font differences.
    EXPECT_GT(twoHigh, oneHigh + 10 * 13);
    EXPECT_EQ(twoHigh, measurer.heightForWidth(second, 300));
    // Asking again in mixed order shows that neither the other text nor the other width has
    // replaced a remembered height.
    EXPECT_EQ(measurer.heightForWidth(one, first, 300), oneHigh);
    EXPECT_LT(measurer.heightForWidth(one, first, 600), oneHigh);
    EXPECT_EQ(measurer.heightForWidth(two, second, 300), twoHigh);
}

TEST(DocumentItem, SelectsWithTheMouseAndCopiesPlainTextKeepingTheDelta) {
    auto box = std::make_shared<ItemEmbedBuilder>("box", false);
    Controller controller(Delta()
                              .insert(QStringLiteral("ab "))
                              .insertEmbed(Json{{"box", "1"}})
                              .insert(QStringLiteral(" cd\n")));
    controller.setReadOnly(true);
    DocumentItem item(&controller, itemOptions({box}, true));
    const double height = item.heightForWidth(400);
    ASSERT_TRUE(item.mousePress(QPointF(0, height / 2)));
    item.mouseMove(QPointF(399, height / 2));
    item.mouseRelease(QPointF(399, height / 2));
    // "ab " takes 3 positions, the embed 1 and " cd" 3, so a drag past the end of the text stops
    // at 7, before the final line break.
    EXPECT_EQ(item.selection(), (rich_text::TextSelection{0, 7}));
    EXPECT_EQ(item.selectedText(), QStringLiteral("ab [box] cd"));

    QApplication::clipboard()->clear();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(item.keyPress(&copy));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ab [box] cd"));
    // The clipboard's text has only "[box]" for the embed; the copied Delta keeps the embed
    // itself.
    EXPECT_EQ(rich_text::lastEditorCopy().content, controller.document().slice(0, 7));
    EXPECT_EQ(controller.document().length(), 8) << "nothing is cut out of a read-only item";
}

TEST(DocumentItem, WithoutPointerItTakesNoPressAndNoKey) {
    Controller controller(Delta().insert(QStringLiteral("text\n")));
    DocumentItem item(&controller, itemOptions({}, false));
    // Lays the text out first, so that the press lands on an item with a real size.
    item.heightForWidth(300);
    EXPECT_FALSE(item.mousePress(QPointF(5, 5)));
    EXPECT_FALSE(item.mouseRelease(QPointF(5, 5)));
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(item.keyPress(&selectAll));
    EXPECT_EQ(item.cursorAt(QPointF(5, 5)), Qt::ArrowCursor);
    EXPECT_TRUE(item.selection().isCollapsed());
}

TEST(DocumentItem, ReportsAnEmbedThatGrew) {
    auto box = std::make_shared<ItemEmbedBuilder>("box", false);
    Controller controller(Delta()
                              .insert(QStringLiteral("x "))
                              .insertEmbed(Json{{"box", "1"}})
                              .insert(QStringLiteral("\n")));
    DocumentItem item(&controller, itemOptions({box}, true));
    const double before = item.heightForWidth(300);
    QSignalSpy changed(&item, &DocumentItem::changed);
    box->size = QSizeF(120, 90);
    // Changing the size alone tells the item nothing; the callback does, and the pending events
    // must run before the signal is counted.
    box->relayout();
    test_support::drainEvents();
    EXPECT_EQ(changed.count(), 1);
    // The embed grows from 16 to 90 pixels high, by 74. The margin is smaller because the text may
    // already have made the line taller than 16.
    EXPECT_GT(item.heightForWidth(300), before + 60);
}

TEST(DocumentItem, ShowsLiveEmbedsInTheHostOverTheirTransformedRectangles) {
    auto player = std::make_shared<ItemEmbedBuilder>("player", true);
    player->size = QSizeF(80, 40);
    Controller controller(Delta()
                              .insert(QStringLiteral("v "))
                              .insertEmbed(Json{{"player", "1"}})
                              .insert(QStringLiteral("\n")));
    DocumentItem item(&controller, itemOptions({player}, true));
    item.heightForWidth(300);
    ASSERT_TRUE(item.hasLiveEmbeds());
    QWidget host;
    host.resize(800, 600);
    // The host must be shown, since a child widget counts as visible only when its ancestors are.
    host.show();
    // Qt applies the later call to the point first: an item point (x, y) lands at (2x + 50, 2y +
    // 30).
    QTransform itemToHost;
    itemToHost.translate(50, 30);
    itemToHost.scale(2, 2);
    item.placeLiveEmbeds(&host, itemToHost);
    // The embed follows the two characters of "v ", so its offset is 2.
    const auto *node = item.mirror().embedAt(2);
    ASSERT_NE(node, nullptr);
    const auto children = host.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 1);
    // The rectangle is rounded outwards to whole pixels. A left edge at 10.3 would map to 70.6 and
    // the right one to 230.6, giving 70 to 231, a width of 161.
    EXPECT_EQ(children.front()->geometry(),
              itemToHost.mapRect(item.embedRect(node)).toAlignedRect());
    // Twice the embed's 80 × 40, give or take the pixel a fractional left edge adds.
    EXPECT_NEAR(children.front()->width(), 160, 1);
    EXPECT_EQ(children.front()->height(), 80);
    EXPECT_TRUE(children.front()->isVisible());
    // The last argument hides the widget without removing it from the host, so the pointer found
    // above still serves.
    item.placeLiveEmbeds(&host, itemToHost, false);
    EXPECT_FALSE(children.front()->isVisible());
}

}  // namespace
