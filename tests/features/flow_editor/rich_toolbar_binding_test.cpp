// The shared rich toolbar on a page like the flow editor's: two fields of one segment, a step
// summary whose key holds ":", a canvas stand-in, and a right pane that scrolls. Fields report
// their focus as the flow's field editors do; presses and focus changes are real.

#include "features/flow_editor/rich_toolbar_binding.h"
#include "flow_editor_fixture.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "protocol/features/spectrum/development/development.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <cstddef>
#include <map>
#include <memory>
#include <new>

namespace flow_editor_test {
namespace {

using flow_editor::RichToolbarBinding;

const QString derivationKey = QStringLiteral("segment:s1:derivation");
const QString outputKey = QStringLiteral("segment:s1:output");
const QString summaryKey = QStringLiteral("summary:stem:analysis");

// Reports the focus of one field as a field editor does.
class FieldFocusReporter : public QObject {
public:
    FieldFocusReporter(RichToolbarBinding *binding, rich_text::Editor *editor, QString ownerKey,
                       std::optional<QList<node_content::PropositionPtr>> propositions)
        : QObject(editor)
        , binding_(binding)
        , editor_(editor)
        , ownerKey_(std::move(ownerKey))
        , propositions_(std::move(propositions)) {
        editor->textEdit()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // A test may take the binding away before the page.
        if (!binding_)
            return false;
        if (event->type() == QEvent::FocusIn) {
            binding_->onEditorFocusChanged(ownerKey_, true);
            binding_->onEditorActivated(editor_->controller(), ownerKey_, QStringLiteral("字段"),
                                        propositions_);
        } else if (event->type() == QEvent::FocusOut) {
            binding_->onEditorFocusChanged(ownerKey_, false);
        }
        return false;
    }

private:
    QPointer<RichToolbarBinding> binding_;
    rich_text::Editor *editor_;
    QString ownerKey_;
    std::optional<QList<node_content::PropositionPtr>> propositions_;
};

class RichToolbarBindingTest : public FlowEditorWindow {
protected:
    void openPage(ui::Brightness brightness = ui::Brightness::light,
                  std::optional<QList<node_content::PropositionPtr>> derivationPropositions = {}) {
        QVBoxLayout *outer = showWindow(brightness, {900, 620});
        outer->setContentsMargins(0, 0, 0, 0);
        body = new QWidget;
        outer->addWidget(body);
        auto *row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        canvas = new QWidget;
        canvas->setMinimumWidth(260);
        row->addWidget(canvas);
        rightPane = new QWidget;
        row->addWidget(rightPane, 1);
        auto *paneLayout = new QVBoxLayout(rightPane);
        paneLayout->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        paneLayout->addWidget(scroll);
        auto *content = new QWidget;
        column = new QVBoxLayout(content);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        scroll->setWidget(content);

        binding =
            new RichToolbarBinding(window.get(), body, rightPane, scroll,
                                   {.onInsertImage = {},
                                    .onInsertVideo = {},
                                    .selectedSegmentId = [this] { return selectedSegment; },
                                    .selectedSummaryStepKey = [this] { return selectedSummary; }});
        addField(derivationKey, derivationPropositions);
        addField(outputKey, std::nullopt);
        column->addSpacing(900);
        addField(summaryKey, std::nullopt);
        column->addStretch();
        QApplication::setActiveWindow(window.get());
        test_support::drainEvents();
    }

    void addField(const QString &ownerKey,
                  std::optional<QList<node_content::PropositionPtr>> propositions) {
        auto controller = std::make_unique<rich_text::Controller>(
            delta::Delta().insert(ownerKey + QStringLiteral("\n")));
        column->addWidget(binding->buildToolbarSlot(ownerKey));
        auto *editor = new rich_text::Editor(controller.get(), {});
        editor->setFixedHeight(80);
        column->addWidget(editor);
        new FieldFocusReporter(binding, editor, ownerKey, std::move(propositions));
        binding->registerEditorRegion(ownerKey, editor);
        editors[ownerKey] = editor;
        controllers.push_back(std::move(controller));
    }

    void focusField(const QString &ownerKey) {
        editors.at(ownerKey)->textEdit()->setFocus(Qt::MouseFocusReason);
        test_support::drainEvents();
    }
    // A press as the platform delivers one: the pressed widget takes the focus it accepts.
    void pressOn(QWidget *widget, QPoint at = {}) {
        if (widget->focusPolicy() & Qt::ClickFocus)
            widget->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }
    // The shown toolbar's symbol panel, opened by its button and closed by a press outside it,
    // on its barrier; `beforeTheFrame` runs before the deferred steps do.
    void dismissSymbolPanel(const std::function<void()> &beforeTheFrame = {}) {
        ASSERT_NE(binding->shownToolbar(), nullptr);
        QWidget *symbol = binding->shownToolbar()->control(QStringLiteral("symbol"));
        ASSERT_NE(symbol, nullptr);
        QTest::mouseClick(symbol, Qt::LeftButton, {}, symbol->rect().center());
        ui::Overlay *panel = nullptr;
        ASSERT_TRUE(test_support::waitUntil([&] {
            const auto open = ui::Overlay::openOverlays(window.get());
            panel = open.isEmpty() ? nullptr : open.last();
            return panel != nullptr;
        }));
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(2, 2));
        if (beforeTheFrame)
            beforeTheFrame();
        test_support::drainEvents();
        ASSERT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty()) << "the panel closed";
    }
    std::optional<QString> boundKey() const {
        return binding->activeBinding() ? std::optional(binding->activeBinding()->ownerKey)
                                        : std::nullopt;
    }

    QWidget *body = nullptr;
    QWidget *canvas = nullptr;
    QWidget *rightPane = nullptr;
    QScrollArea *scroll = nullptr;
    QVBoxLayout *column = nullptr;
    RichToolbarBinding *binding = nullptr;
    std::map<QString, rich_text::Editor *> editors;
    std::vector<std::unique_ptr<rich_text::Controller>> controllers;
    std::optional<QString> selectedSegment = QStringLiteral("s1");
    std::optional<QString> selectedSummary = QStringLiteral("stem:analysis");
};

TEST_F(RichToolbarBindingTest,
       TheFocusedFieldGetsTheToolbarAboveItWithTheHintOnlyWithoutPropositions) {
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->text = QStringLiteral("甲");
    openPage(ui::Brightness::light, QList<node_content::PropositionPtr>{proposition});
    EXPECT_EQ(binding->shownToolbar(), nullptr);

    focusField(derivationKey);
    ASSERT_EQ(boundKey(), derivationKey);
    node_content::NodeRichToolbar *toolbar = binding->shownToolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(binding->buildToolbarSlot(derivationKey)->isAncestorOf(toolbar));
    EXPECT_EQ(toolbar->controller(), editors.at(derivationKey)->controller());
    EXPECT_EQ(toolbar->options().fontFamilies, node_content::nodeRichToolbarFontFamilies());
    EXPECT_FALSE(toolbar->options().onOpenSolutionFlow);
    EXPECT_TRUE(toolbar->options().compactMediaButtons && toolbar->options().compactSpacing &&
                toolbar->options().compactInsertButtons);
    EXPECT_TRUE(toolbar->controlNames().contains(QStringLiteral("propositions")));
    auto hintsIn = [](QWidget *slot) {
        int found = 0;
        for (auto *label : slot->findChildren<ui::ToneLabel *>())
            found += label->text() == QStringLiteral("当前环节暂无可插入命题。可在下方命题账本中将"
                                                     "命题\"引入\"当前环节后再插入。") ||
                     label->text() == QStringLiteral("当前步骤暂无可插入命题。可在下方命题账本中将"
                                                     "命题\"引入\"当前步骤的环节后再插入。");
        return found;
    };
    EXPECT_EQ(hintsIn(binding->buildToolbarSlot(derivationKey)), 0);
    EXPECT_GT(binding->toolbarHeight(), 0) << "measured once the first toolbar was laid out";
    const int measured = binding->toolbarHeight();

    // Output takes over from derivation: a press into it moves the toolbar there.
    pressOn(editors.at(outputKey)->textEdit()->viewport());
    test_support::drainEvents();
    EXPECT_EQ(boundKey(), outputKey);
    EXPECT_EQ(binding->buildToolbarSlot(derivationKey)->height(), 0);
    EXPECT_EQ(hintsIn(binding->buildToolbarSlot(outputKey)), 1);
    EXPECT_FALSE(binding->shownToolbar()->controlNames().contains(QStringLiteral("propositions")));
    EXPECT_EQ(binding->toolbarHeight(), measured);
}

TEST_F(RichToolbarBindingTest, AFormattingPressKeepsTheBindingThoughTheFieldLosesTheFocus) {
    openPage();
    focusField(derivationKey);
    auto *bold = binding->shownToolbar()->control(QStringLiteral("bold"));
    ASSERT_NE(bold, nullptr);
    bold->setFocusPolicy(Qt::StrongFocus);  // the worst case: the button takes the keyboard
    pressOn(bold);
    test_support::drainEvents();
    EXPECT_FALSE(editors.at(derivationKey)->textEdit()->hasFocus());
    EXPECT_EQ(boundKey(), derivationKey);
    EXPECT_EQ(binding->toolbarInteractionOwnerKey(), derivationKey);

    // The symbol panel closed by a press outside it ends the work in the toolbar: the binding
    // goes after the frame, unless the field holds the focus again by then.
    focusField(derivationKey);
    ASSERT_NO_FATAL_FAILURE(dismissSymbolPanel(
        [this] { editors.at(derivationKey)->textEdit()->setFocus(Qt::MouseFocusReason); }));
    EXPECT_EQ(boundKey(), derivationKey);
    EXPECT_EQ(binding->toolbarInteractionOwnerKey(), std::nullopt);
    canvas->setFocus();
    ASSERT_NO_FATAL_FAILURE(dismissSymbolPanel());
    EXPECT_EQ(boundKey(), std::nullopt);
}

TEST_F(RichToolbarBindingTest, APressInsideTheFieldKeepsItAndOneOnEmptySpaceDropsItAfterTheFrame) {
    openPage();
    focusField(derivationKey);
    pressOn(editors.at(derivationKey)->textEdit()->viewport());
    test_support::drainEvents();
    EXPECT_EQ(boundKey(), derivationKey);
    EXPECT_TRUE(editors.at(derivationKey)->textEdit()->hasFocus());

    pressOn(canvas);
    EXPECT_EQ(boundKey(), derivationKey) << "dropped only after the frame";
    EXPECT_FALSE(editors.at(derivationKey)->textEdit()->hasFocus());
    test_support::drainEvents();
    EXPECT_EQ(boundKey(), std::nullopt);
    EXPECT_EQ(binding->shownToolbar(), nullptr);
}

// A press that gives another widget the focus (an input no toolbar serves, as the ledger's, or
// the canvas) leaves it the focus; the field's toolbar goes after the frame.
TEST_F(RichToolbarBindingTest, APressThatTakesTheFocusKeepsItAndDropsTheFieldsToolbar) {
    openPage();
    auto *input = new QLineEdit;
    column->insertWidget(column->indexOf(editors.at(outputKey)) + 1, input);
    canvas->setFocusPolicy(Qt::ClickFocus);
    test_support::drainEvents();
    for (QWidget *pressed : {static_cast<QWidget *>(input), canvas}) {
        SCOPED_TRACE(pressed->metaObject()->className());
        focusField(derivationKey);
        ASSERT_EQ(boundKey(), derivationKey);
        pressOn(pressed);
        EXPECT_TRUE(pressed->hasFocus()) << "the press's own focus stays";
        test_support::drainEvents();
        EXPECT_TRUE(pressed->hasFocus());
        EXPECT_EQ(boundKey(), std::nullopt);
    }
}

// A dialog over the focused field, opened the two ways a page opens one: at once, and by a
// button outside the body whose press takes the focus and whose release opens it. Behind the
// dialog the field keeps its toolbar and its place; the field given the focus back when the
// dialog closes keeps the toolbar, one that is not loses it after the frame.
TEST_F(RichToolbarBindingTest, ADialogOverTheFocusedFieldLeavesItsToolbarWhereItIs) {
    openPage();
    auto *opener = new ui::Button(QStringLiteral("保存并返回"), ui::ButtonVariant::primary);
    window->layout()->addWidget(opener);
    const auto openDialog = [this] {
        auto *dialog = new ui::Dialog(window.get(), QStringLiteral("存在未修复提示"),
                                      new QLabel(QStringLiteral("第1步：缺少“本步结论”。")));
        dialog->addAction(QStringLiteral("继续编辑"), ui::ButtonVariant::outline, false);
        dialog->open();
        return dialog;
    };
    QObject::connect(opener, &QAbstractButton::clicked, opener, openDialog);
    test_support::drainEvents();
    focusField(derivationKey);
    QWidget *field = editors.at(derivationKey);
    const QPoint place = field->mapTo(window.get(), QPoint());
    ASSERT_NE(binding->shownToolbar(), nullptr);
    const auto closeDialog = [this] {
        const auto open = ui::Overlay::openOverlays(window.get());
        ASSERT_EQ(open.size(), 1);
        auto *dialog = qobject_cast<ui::Dialog *>(open.last());
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->actions().value(0), Qt::LeftButton);
        test_support::drainEvents();
        ASSERT_TRUE(ui::Overlay::openOverlays(window.get()).isEmpty());
    };

    // Opened while the field holds the focus: it comes back to the field.
    openDialog();
    test_support::drainEvents();
    EXPECT_FALSE(editors.at(derivationKey)->textEdit()->hasFocus());
    EXPECT_EQ(boundKey(), derivationKey);
    EXPECT_EQ(field->mapTo(window.get(), QPoint()), place) << "the field moved behind the dialog";
    ASSERT_NO_FATAL_FAILURE(closeDialog());
    EXPECT_TRUE(editors.at(derivationKey)->textEdit()->hasFocus());
    EXPECT_EQ(boundKey(), derivationKey);
    EXPECT_EQ(field->mapTo(window.get(), QPoint()), place);

    // Pressed on the window as the platform delivers it: the press takes the focus, frames pass
    // while the button is down, the release opens the dialog.
    const QPoint at = opener->mapTo(window.get(), opener->rect().center());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    test_support::drainEvents();
    EXPECT_TRUE(opener->hasFocus());
    EXPECT_EQ(boundKey(), derivationKey) << "dropped before the release";
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
    test_support::drainEvents();
    ASSERT_EQ(ui::Overlay::openOverlays(window.get()).size(), 1);
    EXPECT_EQ(boundKey(), derivationKey);
    ASSERT_NE(binding->shownToolbar(), nullptr);
    EXPECT_TRUE(binding->buildToolbarSlot(derivationKey)->isAncestorOf(binding->shownToolbar()));
    EXPECT_EQ(field->mapTo(window.get(), QPoint()), place) << "the field moved behind the dialog";
    // The focus goes back to the button, not to the field: the field was left.
    ASSERT_NO_FATAL_FAILURE(closeDialog());
    EXPECT_TRUE(opener->hasFocus());
    EXPECT_EQ(boundKey(), std::nullopt);
}

TEST_F(RichToolbarBindingTest, AnotherSelectionDropsAStaleOwnerAndAStepKeyWithAColonStaysBound) {
    openPage();
    focusField(summaryKey);
    binding->selectionChanged();
    test_support::drainEvents();
    EXPECT_EQ(boundKey(), summaryKey) << "the step key after \"summary:\" is \"stem:analysis\"";
    EXPECT_EQ(binding->staleBindingOwnerKey(), std::nullopt);

    focusField(derivationKey);
    EXPECT_EQ(boundKey(), derivationKey);
    selectedSegment = QStringLiteral("s2");
    binding->selectionChanged();
    EXPECT_EQ(binding->staleBindingOwnerKey(), derivationKey);
    test_support::drainEvents();
    EXPECT_EQ(boundKey(), std::nullopt);
}

TEST_F(RichToolbarBindingTest, ScrollingTheFieldsPlaceAwayPinsTheToolbarAndBackUnpinsIt) {
    openPage();
    focusField(derivationKey);
    const int measured = binding->toolbarHeight();
    ASSERT_GT(measured, 0);
    EXPECT_FALSE(binding->toolbarSticky());

    scroll->verticalScrollBar()->setValue(200);
    test_support::drainEvents();
    EXPECT_TRUE(binding->toolbarSticky());
    ASSERT_NE(binding->stickyToolbar(), nullptr);
    EXPECT_TRUE(binding->stickyToolbar()->isVisible());
    EXPECT_EQ(binding->stickyToolbar()->mapTo(window.get(), QPoint(0, 0)).y(),
              rightPane->mapTo(window.get(), QPoint(0, 0)).y());
    EXPECT_EQ(binding->buildToolbarSlot(derivationKey)->height(), measured);
    EXPECT_TRUE(binding->stickyToolbar()->isAncestorOf(binding->shownToolbar()));
    // A press in the pinned toolbar is a press in the toolbar.
    ASSERT_NE(binding->shownToolbar(), nullptr);
    pressOn(binding->shownToolbar()->control(QStringLiteral("italic")));
    test_support::drainEvents();
    EXPECT_EQ(boundKey(), derivationKey);
    EXPECT_EQ(binding->toolbarInteractionOwnerKey(), derivationKey);

    scroll->verticalScrollBar()->setValue(0);
    test_support::drainEvents();
    EXPECT_FALSE(binding->toolbarSticky());
    EXPECT_EQ(binding->stickyToolbar(), nullptr);
    EXPECT_TRUE(binding->buildToolbarSlot(derivationKey)->isAncestorOf(binding->shownToolbar()));
}

TEST_F(RichToolbarBindingTest, DeferredStepsDoNothingOnceThePageIsNoLongerShownOrGone) {
    openPage();
    focusField(derivationKey);
    pressOn(canvas);
    window->hide();
    test_support::drainEvents();
    EXPECT_EQ(boundKey(), derivationKey) << "the check found the page hidden";

    // The binding goes before the frame ends while its page stays shown: the steps it left
    // queued find it gone and leave the page's toolbar where it stands.
    window->show();
    focusField(derivationKey);
    QPointer<node_content::NodeRichToolbar> toolbar = binding->shownToolbar();
    ASSERT_NE(toolbar, nullptr);
    QPointer<QWidget> slot = binding->buildToolbarSlot(derivationKey);
    pressOn(canvas);
    delete binding;
    binding = nullptr;
    test_support::drainEvents();
    ASSERT_NE(toolbar, nullptr) << "a step of the gone binding emptied the slot";
    EXPECT_TRUE(slot && slot->isAncestorOf(toolbar));

    // The page's next binding takes the gone one's place in memory, as an allocator may hand
    // it out: a step of the gone binding reaching its address would act on the next one, and
    // drop the field the next one was given. Built in place, so that the address is the same on
    // every run and such a step acts on a live binding rather than freed memory.
    openPage();
    alignas(RichToolbarBinding) std::byte place[sizeof(RichToolbarBinding)];
    // Ended by hand, before the page that is its parent.
    const auto end = [](RichToolbarBinding *made) { made->~RichToolbarBinding(); };
    const auto bindingAt = [&] {
        return std::unique_ptr<RichToolbarBinding, decltype(end)>(
            new (place)
                RichToolbarBinding(window.get(), body, rightPane, scroll,
                                   {.selectedSegmentId = [this] { return selectedSegment; },
                                    .selectedSummaryStepKey = [this] { return selectedSummary; }}),
            end);
    };
    rich_text::Controller *field = editors.at(derivationKey)->controller();
    auto first = bindingAt();
    first->onEditorActivated(field, derivationKey, QStringLiteral("字段"), std::nullopt);
    // Its focus gone, it leaves a step that drops the field after the frame.
    first->onEditorFocusChanged(derivationKey, false);
    first.reset();
    auto next = bindingAt();
    next->onEditorActivated(field, derivationKey, QStringLiteral("字段"), std::nullopt);
    test_support::drainEvents();
    EXPECT_EQ(next->activeBinding() ? next->activeBinding()->ownerKey : QString(), derivationKey)
        << "a step of the gone binding reached the next";
    next.reset();

    // The page goes with its binding before the frame ends: the steps queued on it go too, and
    // none reaches the freed binding (a memory checker would report it).
    openPage();
    focusField(derivationKey);
    const QPointer<RichToolbarBinding> gone = binding;
    pressOn(canvas);
    window.reset();
    binding = nullptr;
    EXPECT_EQ(gone, nullptr) << "the binding goes with its page";
    test_support::drainEvents();
}

TEST_F(RichToolbarBindingTest, GalleryInPlaceAndPinnedWithAndWithoutTheHint) {
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->text = QStringLiteral("甲");
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        openPage(brightness, QList<node_content::PropositionPtr>{proposition});
        focusField(outputKey);
        renderGallery(QStringLiteral("flow-rich-toolbar-in-place-hint"), brightness);
        focusField(derivationKey);
        scroll->verticalScrollBar()->setValue(150);
        test_support::drainEvents();
        renderGallery(QStringLiteral("flow-rich-toolbar-pinned-propositions"), brightness);
        window.reset();
        editors.clear();
    }
}

}  // namespace
}  // namespace flow_editor_test
