/*
 * Builds and runs the page that edits one solution flow: the canvas on the left, an editor for the
 * selected segment or summary above the ledger on the right, and banners, warnings and a question
 * box around them. A controller holds the flow. User actions reach it through callbacks, its
 * changed signal runs refresh(), and refresh() pushes the new state back into the widgets. Most
 * widgets are built once by the constructor, but the selection editor is replaced when the
 * selection's identity changes. closeWithFlow() ends an edit: it hands a copy of the flow to the
 * opener, then pops the page.
 */
#include "features/flow_editor/solution_flow_edit_page.h"

#include "features/flow_editor/ledger/proposition_ledger_editor.h"
#include "features/flow_editor/ledger/stem_proposition_segment_editor.h"
#include "features/flow_editor/proposition_edit_dialog.h"
#include "features/flow_editor/read_only_question_panel.h"
#include "features/flow_editor/rich_toolbar_binding.h"
#include "features/flow_editor/save_dialog.h"
#include "features/flow_editor/segment/solution_segment_editor.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "lib/async/clock.h"
#include "lib/async/completion.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/state/state.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/scroll_into_view.h"
#include "lib/ui/theme.h"
#include "lib/ui/wrapped_lines.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/proposition_resolution.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/solution_flow/proposition_embed.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/step_summary_editor.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace flow_editor {

using node_editing::ConstFlowPtr;
using node_editing::SegmentPtr;
using node_editing::StepSummaryPtr;

namespace {

// The same brace-less form goes to the toolbar binding as the selected segment's id and into the
// selection key, so ids that are compared as text have to pass through here.
QString uuidText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

// The warning lines: as tall as they are up to a few lines, then scrolling, so that a flow with
// many warnings still leaves the canvas its room.
constexpr int flowPageWarningsMaxHeight = 120;

// A rounded box tinted with one theme colour: the fill and the border at their own opacity. An
// opaque one lays the tint over the theme's background, so that what lies under it stays hidden.
class FlowPageTintedBox : public QWidget {
public:
    enum class Tone { destructive, primary };
    FlowPageTintedBox(Tone tone, double fill, double border, bool opaque = false)
        : tone_(tone)
        , fill_(fill)
        , border_(border)
        , opaque_(opaque) {}

protected:
    void paintEvent(QPaintEvent *) override {
        // The theme is looked up on each paint and not kept, so a repaint after a theme change
        // already uses the new colours.
        const ui::Theme &theme = ui::themeOf(this);
        QColor colour = tone_ == Tone::destructive ? theme.destructive : theme.primary;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = colour;
        fill.setAlphaF(fill_);
        QColor border = colour;
        border.setAlphaF(border_);
        // A pen is centred on its path, so the path runs half a pixel inside the widget. At a
        // width of 100 it goes from 0.5 to 99.5, and the 1 pixel stroke covers exactly 0 to 100
        // without being clipped.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The ground goes down without a pen, so the translucent border drawn afterwards is the
        // only outline. It has to come first, because the tint is laid over it.
        if (opaque_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.background);
            painter.drawRoundedRect(box, 8, 8);
        }
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 8, 8);
    }

private:
    Tone tone_;
    double fill_;
    double border_;
    bool opaque_;
};

// A box in the border colour, rounded; highlighted it takes the primary colour, as a field that
// was just focused for the author.
class FlowPageFrame : public QWidget {
public:
    void setHighlighted(bool highlighted) {
        // The early return spares a repaint when the state is set again unchanged.
        if (highlighted_ == highlighted)
            return;
        highlighted_ = highlighted;
        update();
    }
    bool highlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset is half of the widest pen, 1.5. The plain border uses the same box, so the
        // outline keeps its place when the highlight comes and goes; only its width changes, from
        // 1 to 1.5.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        if (highlighted_) {
            QColor ground = theme.primary;
            ground.setAlphaF(0.08);
            painter.setBrush(ground);
            painter.setPen(QPen(theme.primary, 1.5));
        } else {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(theme.border, 1));
        }
        painter.drawRoundedRect(box, 8, 8);
    }

private:
    bool highlighted_ = false;
};

// Lays its one child over its whole area itself, so that the panes' minimum widths never
// become the window's: below 550 they shrink with the width instead.
class FlowPagePaneHost : public QWidget {
public:
    // The callback is called without a check, and an empty std::function throws when called, so a
    // real one has to be passed. It must also stay valid for as long as the host can be resized.
    explicit FlowPagePaneHost(std::function<void()> onResize)
        : onResize_(std::move(onResize)) {}
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *) override { onResize_(); }

private:
    std::function<void()> onResize_;
};

// Calls back whenever the watched widget is moved or resized.
class GeometryWatch final : public QObject {
public:
    // The watch is a child of the widget it watches, so it is deleted with that widget and nobody
    // has to keep it. Whatever onChange captures must last as long as the widget does.
    GeometryWatch(QWidget *watched, std::function<void()> onChange)
        : QObject(watched)
        , onChange_(std::move(onChange)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // A filter runs before the widget's own handler, but Qt has already stored the new
        // position and size, so the callback may read them. Returning false below lets the widget
        // still handle the event itself.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            onChange_();
        return false;
    }

private:
    std::function<void()> onChange_;
};

QLabel *wrappedLabel(const QString &text, int pixelSize = 0) {
    QLabel *label = ui::plainLabel(text);
    label->setWordWrap(true);
    // Zero, the default, keeps the label's own font size. QFont::setPixelSize() takes only sizes
    // above zero, so the value must not be passed on unchecked.
    if (pixelSize > 0) {
        QFont font = label->font();
        font.setPixelSize(pixelSize);
        label->setFont(font);
    }
    return label;
}

// The minimum height keeps the selection panel from shrinking to one line of text when it has no
// editor to show.
QWidget *mutedCentredText(const QString &text) {
    auto *label = new ui::ToneLabel(text, ui::LabelTone::muted);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMinimumHeight(120);
    return label;
}

// The parameters are taken by value because the coroutine outlives the call that starts it: a
// reference to the caller's builder or callback would dangle after the first wait. Without a
// context the answer is an empty QVariant, which differs from QVariant(true) and so counts as not
// confirmed.
QCoro::Task<> askInDialog(QPointer<QWidget> context, app::DialogBuilder builder,
                          std::function<void(QVariant)> answer) {
    if (!context) {
        answer({});
        co_return;
    }
    const QVariant chosen = co_await app::showAppDialog(context.data(), builder);
    // The context may have been deleted during the wait and is not used again here. A callback
    // that needs the page checks it through its own QPointer.
    answer(chosen);
}

// The proposition is dereferenced without a check, so it must not be null. std::nullopt means that
// there is no edit to apply; editPropositionContent() passes on the same value when the page
// closed in the meantime.
QCoro::Task<> editInDialog(QPointer<QWidget> context, node_editing::PropositionPtr proposition,
                           std::function<void(std::optional<delta::Delta>)> done) {
    if (!context) {
        done(std::nullopt);
        co_return;
    }
    auto edited = co_await showPropositionEditDialog(context.data(), *proposition);
    done(std::move(edited));
}

// The focus hand-off of a hosted view: the field to focus, the focused one, and what tells the
// controller that the request was taken.
template <typename Inputs>
void handFocus(Inputs &inputs, const node_editing::FocusFields &focus,
               std::function<void()> consumed) {
    // Works for an inputs type that has these three members under these names. The segment editor
    // calls its consumer consumePendingFieldFocus instead, so segmentInputs() sets its three
    // fields by hand.
    inputs.pendingFocusField = focus.pending;
    inputs.activeFocusField = focus.active;
    inputs.onFocusConsumed = std::move(consumed);
}

// The shared toolbar's focus, region and slot callbacks, which every hosted editor takes alike;
// after the page's binding went they do nothing.
template <typename EditorInputs>
void bindToolbarRegions(EditorInputs &inputs, const QPointer<RichToolbarBinding> &binding) {
    // Each callback captures a copy of the QPointer. The parameter is a reference to a local of
    // segmentInputs() or summaryOptions(), which is gone by the time an editor calls back.
    inputs.onEditorFocusChanged = [binding](const QString &ownerKey, bool hasFocus) {
        if (binding)
            binding->onEditorFocusChanged(ownerKey, hasFocus);
    };
    inputs.registerEditorRegion = [binding](const QString &ownerKey, QWidget *region) {
        if (binding)
            binding->registerEditorRegion(ownerKey, region);
    };
    inputs.unregisterEditorRegion = [binding](const QString &ownerKey) {
        if (binding)
            binding->unregisterEditorRegion(ownerKey);
    };
    inputs.buildToolbarSlot = [binding](const QString &ownerKey) -> QWidget * {
        // Without a binding the caller still gets a widget, an empty one, so it can place the
        // result without a null check. It has no parent, so the caller has to take it over.
        return binding ? binding->buildToolbarSlot(ownerKey) : new QWidget;
    };
}

}  // namespace

// Splits the width 5 to 6 and scales the minimums down below 550. A width of 1100 gives 500 and
// 600, with minimums of 250 and 300. A width of 440 has a scale of 0.8, which gives 200 and 240
// both as sizes and as minimums, so below 550 the divider has no room to move. A width of zero or
// less gives nothing.
std::optional<BodyPaneExtents> bodyPaneExtents(int width) {
    if (width <= 0)
        return std::nullopt;
    const double scale = std::min(width / 550.0, 1.0);
    BodyPaneExtents extents;
    extents.left = int(std::lround(width * 5.0 / 11.0));
    // The right side is the remainder and is not rounded on its own, so the two sizes add up to
    // the width. For 300 the left is 136.36, rounded to 136, and the right is 164.
    extents.right = width - extents.left;
    extents.minimumLeft = int(std::lround(250 * scale));
    extents.minimumRight = int(std::lround(300 * scale));
    return extents;
}

// Opens the editor and waits until its page is done. The result is a null pointer unless the page
// saved: leaving by the back button gives null, just as a missing page stack does. The context is
// needed only before the wait, so the opener may go away while the page is open.
QCoro::Task<node_editing::SolutionFlowPtr>
showSolutionFlowEditPage(QPointer<QWidget> context, node_editing::SolutionFlowEditPageArgs args) {
    router::Router *router = context ? router::PageStack::routerOf(context) : nullptr;
    if (!router) {
        app::logLine(QStringLiteral("[solution_flow] no page stack to open the flow editor in: ") +
                     args.scopeRefId);
        co_return node_editing::SolutionFlowPtr();
    }
    // The page's dialogs and fields read their providers from the opener's scope.
    std::shared_ptr<state::Container> container;
    try {
        container = state::Container::of(context);
    } catch (const state::StateError &) {
        // A stack outside any scope: the page runs on the system clock.
    }
    async::Clock *clock = container ? container->read(app::clockProvider) : nullptr;
    // The slot is shared by this frame and the page's onSaved callback, so the page can still
    // write to it if this frame is already gone. It starts out null, which is what an unsaved page
    // leaves behind.
    auto result = std::make_shared<node_editing::SolutionFlowPtr>();
    // args is moved into the page builder here, so nothing after this point may read it; the log
    // line above uses it while it is still whole.
    const auto completion =
        router->pushPage(QStringLiteral("solutionFlowEdit"),
                         [args = std::move(args), container, clock, result]() -> QWidget * {
                             SolutionFlowEditPageOptions options;
                             options.clock = clock;
                             // closeWithFlow() calls this before it pops the page, so the slot is
                             // filled by the time the wait below ends.
                             options.onSaved = [result](node_editing::SolutionFlowPtr flow) {
                                 *result = std::move(flow);
                             };
                             auto *page = new SolutionFlowEditPage(args, std::move(options));
                             // The container is attached only after the constructor has run.
                             // Constructor code therefore can't read providers from the page's
                             // scope, which is why the clock comes in through the options.
                             if (container)
                                 state::Container::attach(page, container);
                             return page;
                         });
    // A router torn down with the page on it never resumes this wait: the frame must not keep
    // the scope, and the client in it, alive. The page's entry holds its own copy.
    container.reset();
    co_await completion->wait();
    node_editing::SolutionFlowPtr saved = *result;
    co_return saved;
}

SolutionFlowEditPage::SolutionFlowEditPage(node_editing::SolutionFlowEditPageArgs args,
                                           SolutionFlowEditPageOptions options, QWidget *parent)
    : QWidget(parent)
    , args_(std::move(args))
    , options_(std::move(options)) {
    node_editing::SolutionFlowEditInputs inputs;
    inputs.flow = args_.flow;
    inputs.scopeKind = args_.scopeKind;
    inputs.scopeRefId = args_.scopeRefId;
    inputs.initialSegmentId = args_.initialSegmentId;
    inputs.initialStepKey = args_.initialStepKey;
    inputs.initialFocusField = args_.initialField;
    if (args_.index) {
        // An index without the owner gives no child set: the claims' targets go unchecked.
        if (const auto owner = args_.index->nodeMap().value(args_.nodeId)) {
            // An owner without children still assigns an empty set. That differs from an owner
            // that is not found, for which the field is left as it was.
            QSet<QUuid> children;
            for (const QUuid &child : owner->childrenIds)
                children.insert(child);
            inputs.ownerChildIds = children;
        }
    }
    inputs.clock = options_.clock;
    inputs.focusHighlightDuration = options_.focusHighlightDuration;
    // The controller comes before every widget, because building them already reads from it:
    // buildLedger() asks it for the flow and the selection.
    controller_ = new node_editing::SolutionFlowEditController(inputs, this, this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scaffold = new ui::Scaffold(this);
    outer->addWidget(scaffold);
    scaffold->setHeader(buildHeader());

    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("flowEditBody"));
    auto *column = new QVBoxLayout(body_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(buildBanners());
    column->addWidget(buildQuestionBox());
    // Only the panes have a stretch factor, so they take the height that the banners and the
    // question box leave. When one of those is hidden, its height goes to the panes.
    column->addWidget(buildBody(), 1);
    scaffold->setBody(body_);

    RichToolbarBindingOptions bindingOptions;
    bindingOptions.onInsertImage = args_.insertImage;
    bindingOptions.onInsertVideo = args_.insertVideo;
    const QPointer<SolutionFlowEditPage> self(this);
    bindingOptions.selectedSegmentId = [self]() -> std::optional<QString> {
        if (!self || !self->controller_->selectedSegmentId())
            return std::nullopt;
        return uuidText(*self->controller_->selectedSegmentId());
    };
    bindingOptions.selectedSummaryStepKey = [self]() -> std::optional<QString> {
        if (!self)
            return std::nullopt;
        return self->controller_->selectedSummaryStepKey();
    };
    // This has to stand between buildBody() and the first refresh(). The panes passed in are made
    // by buildBody(), and the selection editors made by refresh() copy binding_ into QPointers. A
    // pointer copied while it is null stays null, and those editors would then work without a
    // toolbar.
    binding_ = new RichToolbarBinding(this, body_, rightPane_, rightScroll_, bindingOptions);

    connect(controller_, &node_editing::SolutionFlowEditController::changed, this,
            [this] { refresh(); });
    // The signal reports only later changes, so the first state is pushed by hand. Until then the
    // canvas, the warnings and the selection panel are still empty.
    refresh();
}

SolutionFlowEditPage::~SolutionFlowEditPage() {
    controller_->close();
    // The hosted views go while the controller and the binding they call still stand.
    delete selectionEditor_;
    selectionEditor_ = nullptr;
    // Editors that were swapped out wait for the event loop to delete them, and their callbacks
    // reach into the controller and the binding, so they are deleted now. Those already gone read
    // as null here, and deleting null does nothing. Qt drops the pending deletion of an object
    // that is deleted directly.
    for (const QPointer<QWidget> &retired : std::as_const(retiredEditors_))
        delete retired.data();
    // These three only point at the selection editor, or at nothing, so they are cleared and not
    // deleted. The widgets not deleted by hand go afterwards, as children of the page.
    segmentEditor_ = nullptr;
    stemEditor_ = nullptr;
    summaryEditor_ = nullptr;
    delete ledgerEditor_;
    ledgerEditor_ = nullptr;
}

// Both conditions are needed when a dialog answers late. closeWithFlow() closes the controller
// while the page is still mounted, so being mounted does not yet mean that an answer may be
// applied.
bool SolutionFlowEditPage::isPageOpen() const {
    return controller_->isOpen() && router::PageStack::isMounted(this);
}

QWidget *SolutionFlowEditPage::buildHeader() {
    header_ = new ui::Header(QStringLiteral("编辑逻辑脉络"));
    app::FBackButton::Options back;
    // An unchanged flow leaves at once; a changed one asks, since leaving drops the edits.
    back.confirmContentBuilder = []() -> QWidget * {
        return wrappedLabel(QStringLiteral("返回将丢失逻辑脉络的修改，是否确定？"));
    };
    const QPointer<SolutionFlowEditPage> self(this);
    // The question is asked when the button is pressed, not when the header is built, so it sees
    // the latest edits. A page that is already gone answers false.
    back.confirmPredicate = [self]() -> std::optional<bool> {
        return self && self->controller_->hasChanged();
    };
    backButton_ = new app::FBackButton(back);
    header_->addLeading(backButton_);
    saveButton_ = new ui::Button(QStringLiteral("保存并返回"), ui::ButtonVariant::primary);
    // The button only starts the save. The page leaves through closeWithFlow() and not from here,
    // since a save can also end in a refusal or in a question about warnings.
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { controller_->save(); });
    header_->addTrailing(saveButton_);
    return header_;
}

// Both banners are built once, and refresh() shows or hides them as the controller's state
// changes. A hidden one takes no room in the column.
QWidget *SolutionFlowEditPage::buildBanners() {
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    legacyBanner_ = new FlowPageTintedBox(FlowPageTintedBox::Tone::primary, 0.08, 0.45);
    legacyBanner_->setObjectName(QStringLiteral("flowLegacyBanner"));
    auto *legacyRow = new QHBoxLayout(legacyBanner_);
    legacyRow->setContentsMargins(12, 8, 12, 8);
    legacyRow->setSpacing(12);
    legacyRow->addWidget(
        wrappedLabel(QStringLiteral("检测到旧版结构（存在多个解题步骤但未建立边），请先执行显式迁"
                                    "移再继续调整。"),
                     12),
        1);
    migrateButton_ = new ui::Button(QStringLiteral("一键迁移"), ui::ButtonVariant::outline);
    connect(migrateButton_, &QAbstractButton::clicked, this,
            [this] { controller_->migrateLegacyFlow(); });
    legacyRow->addWidget(migrateButton_);
    column->addWidget(legacyBanner_);

    stemBanner_ = new FlowPageTintedBox(FlowPageTintedBox::Tone::primary, 0.06, 0.35);
    stemBanner_->setObjectName(QStringLiteral("flowStemHeadBanner"));
    auto *stemRow = new QHBoxLayout(stemBanner_);
    stemRow->setContentsMargins(12, 8, 12, 8);
    stemRow->addWidget(wrappedLabel(
        QStringLiteral("当前题目脉络尚未完成“题干命题解析”首环节迁移。当前页面可继续浏览与编辑，"
                       "但首环节补插需通过服务端离线迁移完成。"),
        12));
    column->addWidget(stemBanner_);
    return holder;
}

// The checks float over the top of the canvas rather than taking a line of the page: they come
// and go and change in number as the author edits, and the page must not move under the pointer.
void SolutionFlowEditPage::buildWarnings(QWidget *canvasPane) {
    // Opaque: the cards and the grid under it would run through its lines.
    warningBox_ = new FlowPageTintedBox(FlowPageTintedBox::Tone::destructive, 0.08, 0.45, true);
    warningBox_->setObjectName(QStringLiteral("flowWarnings"));
    // The box becomes a child of the pane but is not added to the pane's layout. It therefore
    // takes no room from the canvas, and placeWarnings() has to set its position and size.
    warningBox_->setParent(canvasPane);
    auto *warningColumn = new QVBoxLayout(warningBox_);
    // Inside the border, which the box draws.
    warningColumn->setContentsMargins(1, 1, 1, 1);
    // A long flow can hold thousands of checks: only those near the view get a label.
    warningLines_ = new ui::WrappedLines(
        {},
        {.linePixelSize = 12,
         .spacing = 4,
         .margins = QMargins(11, 7, 11, 7),
         .makeRow = [](qsizetype, const QString &text, QWidget *parent) -> QWidget * {
             return new ui::ToneLabel(text, ui::LabelTone::destructive, parent);
         }},
        flowPageWarningsMaxHeight);
    // The border margin of 1 and the list's own margins of 11 and 7 together put the text 12 and 8
    // pixels inside the box, the same as in the banners.
    warningArea_ = new ui::WrappedLinesBox(warningLines_, flowPageWarningsMaxHeight);
    warningArea_->setObjectName(QStringLiteral("flowWarningsScroll"));
    warningColumn->addWidget(warningArea_);
    warningBox_->hide();
    // This needs canvas_, so buildBody() builds the canvas before the warnings. The surface
    // changes with the window and with the divider, and since no layout carries the floating box
    // along, it is placed again each time.
    new GeometryWatch(canvas_->surface(), [this] { placeWarnings(); });
}

void SolutionFlowEditPage::placeWarnings() {
    // isVisibleTo() tells whether the box would show once the page does. isVisible() would be
    // false until the page is on screen, and the box would be left unplaced. Without warnings
    // nothing covers the canvas, so the covered height goes back to 0.
    if (!warningBox_->isVisibleTo(this)) {
        canvas_->setCoveredTop(0);
        return;
    }
    constexpr int inset = 8;
    const QWidget *surface = canvas_->surface();
    // QWidget::mapTo() works only towards an ancestor. The box's parent is the canvas pane, which
    // also holds the canvas, so the result is in the coordinates that setGeometry() expects for
    // the box.
    const QPoint origin = surface->mapTo(warningBox_->parentWidget(), QPoint(inset, inset));
    const int width = std::max(0, surface->width() - 2 * inset);
    // Laid out at its width first: the lines wrap, and the box's height follows them.
    warningBox_->setGeometry(origin.x(), origin.y(), width, warningBox_->height());
    warningBox_->layout()->activate();
    // The box may not reach past the surface. With a surface 100 high and a hint of 110 the height
    // is 84, which leaves 8 free above and below, and the canvas is told that its top 92 pixels
    // are covered. A surface lower than 16 gives 0, not a negative height.
    const int height =
        std::min(warningBox_->sizeHint().height(), std::max(0, surface->height() - 2 * inset));
    warningBox_->setGeometry(origin.x(), origin.y(), width, height);
    warningBox_->raise();
    // The canvas opens with the selected card below the box, not under it, and its top can be
    // brought out from under the box.
    canvas_->setCoveredTop(inset + height);
}

QWidget *SolutionFlowEditPage::buildQuestionBox() {
    auto *frame = new FlowPageFrame;
    frame->setObjectName(QStringLiteral("flowQuestionBox"));
    // Only the frame and its toggle are made here. The question text is left to refreshQuestion(),
    // which builds it when it is first expanded.
    questionBox_ = frame;
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    QLabel *heading = ui::plainLabel(QStringLiteral("题干浏览"));
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    row->addWidget(heading);
    row->addStretch();
    questionToggle_ = new ui::Button(QStringLiteral("展开题干"), ui::ButtonVariant::outline);
    connect(questionToggle_, &QAbstractButton::clicked, this,
            [this] { controller_->setQuestionExpanded(!controller_->questionExpanded()); });
    row->addWidget(questionToggle_);
    column->addLayout(row);
    const bool shown = args_.scopeKind == protocol::SolutionFlowScopeKind::problem &&
                       args_.problemContentDelta.has_value();
    // Only hidden here: shown while it has no parent yet, it would open as a window of its own.
    if (!shown)
        frame->hide();
    return frame;
}

QWidget *SolutionFlowEditPage::buildBody() {
    // layoutPanes() uses panes_, which is set just below. That order holds because Qt keeps back
    // the resize event of a hidden widget until it is shown, so the callback does not run while
    // the body is being built.
    panesHost_ = new FlowPagePaneHost([this] { layoutPanes(); });
    panesHost_->setObjectName(QStringLiteral("flowPanesHost"));
    panes_ = new ui::ResizablePanes(Qt::Horizontal, panesHost_);

    auto *left = new FlowPageFrame;
    left->setObjectName(QStringLiteral("flowCanvasPane"));
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(8, 8, 8, 8);
    leftColumn->addWidget(buildCanvas());
    buildWarnings(left);
    panes_->addWidget(left);

    rightPane_ = new QWidget;
    rightPane_->setObjectName(QStringLiteral("flowRightPane"));
    auto *rightColumn = new QVBoxLayout(rightPane_);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightScroll_ = new QScrollArea;
    rightScroll_->setObjectName(QStringLiteral("flowRightScroll"));
    rightScroll_->setWidgetResizable(true);
    rightScroll_->setFrameShape(QFrame::NoFrame);
    rightScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rightScroll_->viewport()->setAutoFillBackground(false);
    rightColumn->addWidget(rightScroll_);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 4, 0);
    contentColumn->setSpacing(0);
    contentColumn->addWidget(buildSelectionPanel());
    contentColumn->addSpacing(12);
    contentColumn->addWidget(buildLedger());
    // The stretch takes the spare height, so the selection panel and the ledger stay at the top
    // when they are shorter than the pane.
    contentColumn->addStretch();
    // The content is handed over only once its layout is complete, because the scroll area takes
    // the size of the widget from that layout.
    rightScroll_->setWidget(content);
    panes_->addWidget(rightPane_);
    return panesHost_;
}

void SolutionFlowEditPage::layoutPanes() {
    // The divider takes its place out of the width the panes share.
    const std::optional<BodyPaneExtents> extents =
        bodyPaneExtents(panesHost_->width() - panes_->handleWidth());
    // With no width to share, the panes are hidden and panesSized_ stays unset, so the first
    // usable width still gets the 5 to 6 split.
    if (!extents) {
        panes_->hide();
        return;
    }
    panes_->setGeometry(panesHost_->rect());
    // The minimums are set again on each resize, since below 550 they depend on the width. Ones
    // left from a wider window would not fit a narrower one.
    panes_->setMinimumExtents({extents->minimumLeft, extents->minimumRight});
    // The sizes are set only once, so a divider that the user has moved is not put back to the 5
    // to 6 split by the next resize.
    if (!panesSized_) {
        panes_->setSizes({extents->left, extents->right});
        panesSized_ = true;
    }
    panes_->show();
}

// Its inputs are set by refreshCanvas, from the controller as it stands.
QWidget *SolutionFlowEditPage::buildCanvas() {
    // The canvas starts with empty options and gets its real ones from the refresh() at the end of
    // the constructor.
    canvas_ = new solution_flow::SolutionFlowCanvas({});
    canvas_->setObjectName(QStringLiteral("flowCanvas"));
    return canvas_;
}

QWidget *SolutionFlowEditPage::buildSelectionPanel() {
    auto *frame = new FlowPageFrame;
    frame->setObjectName(QStringLiteral("flowSelectionPanel"));
    // The layout is kept because refreshSelectionPanel() takes the old editor out of it and puts
    // the new one in; the frame itself stays.
    selectionColumn_ = new QVBoxLayout(frame);
    selectionColumn_->setContentsMargins(12, 12, 12, 12);
    return frame;
}

// Runs in full for each change the controller reports. The steps therefore have to keep a live
// editor and give it new values: one that is rebuilt would lose its cursor and its focus.
void SolutionFlowEditPage::refresh() {
    refreshWarnings();
    legacyBanner_->setVisible(controller_->needsLegacyMigration());
    stemBanner_->setVisible(controller_->showStemHeadBanner());
    refreshQuestion();
    refreshCanvas();
    refreshSelectionPanel();
    refreshLedger();
    // The previous selection is compared before it is overwritten below. The binding is told last,
    // when the panel already shows the editor of the new selection.
    const bool selectionMoved = lastSelectedSegment_ != controller_->selectedSegmentId() ||
                                lastSelectedSummary_ != controller_->selectedSummaryStepKey() ||
                                lastQuestionExpanded_ != controller_->questionExpanded();
    lastSelectedSegment_ = controller_->selectedSegmentId();
    lastSelectedSummary_ = controller_->selectedSummaryStepKey();
    lastQuestionExpanded_ = controller_->questionExpanded();
    if (selectionMoved)
        binding_->selectionChanged();
}

void SolutionFlowEditPage::refreshWarnings() {
    const QStringList &messages = controller_->warnings().messages;
    // An unchanged list is not set again, so an edit that affects no check leaves the existing
    // labels alone. When it did change, the layout has to be told that the area's size hint is out
    // of date.
    if (messages != warningLines_->lines()) {
        warningLines_->setLines(messages);
        warningArea_->updateGeometry();
    }
    // The visibility is set before the placing, because placeWarnings() reads it to choose between
    // laying out the box and freeing the top of the canvas.
    warningBox_->setVisible(!messages.isEmpty());
    placeWarnings();
}

void SolutionFlowEditPage::refreshQuestion() {
    if (!questionBox_->isVisibleTo(this) && !args_.problemContentDelta)
        return;
    const bool expanded = controller_->questionExpanded();
    questionToggle_->setText(expanded ? QStringLiteral("收起题干") : QStringLiteral("展开题干"));
    // The panel is built the first time the question is expanded and is then only shown or hidden.
    // Its text comes from args_, not from the flow, so later edits give it nothing to update.
    if (expanded && !questionPanel_ && args_.problemContentDelta) {
        questionPanel_ =
            new detail::_ReadOnlyQuestionPanel(*args_.problemContentDelta, args_.embedBuilders);
        // The cast relies on buildQuestionBox() having given the frame a QVBoxLayout. A different
        // kind of layout there would make it undefined behaviour, so the two places have to change
        // together.
        static_cast<QVBoxLayout *>(questionBox_->layout())->addWidget(questionPanel_);
    }
    if (questionPanel_)
        questionPanel_->setVisible(expanded);
}

void SolutionFlowEditPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The page is built before it joins the opener's scope: the children waiting in the open
    // editors are known only now (and again after a page above it closed).
    node_editing::WaitingNodes waiting;
    try {
        waiting = node_editing::waitingChildren(
            state::Container::of(this)->read(node_editing::nodeEditSessionStackProvider));
    } catch (const state::StateError &) {
        // Outside any scope: no editor is open.
    }
    // The event comes each time the page is shown, and mostly nothing has changed. Outside any
    // scope the list stays empty and equals the initial one, so this returns as well.
    if (waiting == waitingNodes_)
        return;
    waitingNodes_ = std::move(waiting);
    // Only the canvas takes the waiting nodes, so the rest of the page needs no refresh.
    refreshCanvas();
}

void SolutionFlowEditPage::refreshCanvas() {
    // This comes first because the canvas gets editorBuilders_ further down, and it has to match
    // the ledger of the flow that is being shown.
    refreshEditorBuilders();
    const ConstFlowPtr &flow = controller_->flow();
    solution_flow::SolutionFlowCanvasOptions options;
    solution_flow::FlowCanvasInputs &in = options.inputs;
    in.segments = flow->segments;
    in.edges = controller_->validEdges();
    // The flow may have no summaries or no ledger at all, which the canvas is shown as empty ones.
    in.stepSummaries = flow->stepSummaries.value_or(QList<StepSummaryPtr>{});
    in.propositionLedger = flow->propositionLedger.value_or(node_editing::PropositionLedger{});
    in.segmentTitles = controller_->titles();
    in.selectedSegmentId = controller_->selectedSegmentId();
    in.selectedSummaryStepKey = controller_->selectedSummaryStepKey();
    // One-shot: the controller clears both after the frame that shows them.
    in.focusSegmentId = controller_->canvasFocusSegmentId();
    in.focusStepKey = controller_->canvasFocusStepKey();
    const node_editing::FlowGraphMetrics &metrics = controller_->metrics();
    // The degree maps are rebuilt only when the metrics belong to another graph, so an edit that
    // leaves the graph alone reuses them. The metrics they came from are kept for this comparison.
    // Both maps are cleared first, which drops the ids of segments that are gone.
    if (!metrics.inDegree.sharesGraphWith(canvasDegreesFrom_.inDegree) ||
        !metrics.outDegree.sharesGraphWith(canvasDegreesFrom_.outDegree)) {
        canvasDegreesFrom_ = metrics;
        canvasInDegrees_.clear();
        canvasOutDegrees_.clear();
        for (const QUuid &id : metrics.inDegree.keys())
            canvasInDegrees_.insert(id, metrics.inDegree.value(id));
        for (const QUuid &id : metrics.outDegree.keys())
            canvasOutDegrees_.insert(id, metrics.outDegree.value(id));
    }
    in.inDegrees = canvasInDegrees_;
    in.outDegrees = canvasOutDegrees_;
    in.readOnly = false;
    in.wheelZoomEnabled = true;
    in.recenterOnLayoutChange = false;
    in.autoCenterRevision = 0;
    in.stemSelected = controller_->selectedIsStemAnalysis();
    in.embedBuilders = editorBuilders_;
    if (args_.index)
        options.index = *args_.index;
    options.waitingNodes = waitingNodes_;
    options.showMatchedNodes = true;
    // The canvas outlives no page: its handlers may hold the page itself.
    options.onSelectSegment = [this](const QUuid &id) { controller_->selectSegment(id); };
    options.onInsertSegment = [this](const QUuid &id, bool asBranch, bool isNarrative) {
        controller_->addSuccessor(id,
                                  {.asBranch = asBranch,
                                   .type = isNarrative ? node_editing::NewSegmentType::narrative
                                                       : node_editing::NewSegmentType::logical});
    };
    options.onRemoveSegment = [this](const QUuid &id) { controller_->removeSegment(id); };
    options.onAddSummary = [this](const QString &stepKey) {
        controller_->onToggleStepSummary(stepKey);
    };
    options.onSelectSummary = [this](const QString &stepKey) {
        controller_->selectSummary(stepKey);
    };
    // The handler is set only when the opener gave a preview callback; otherwise the option stays
    // unset. The lambda holds its own copy of the callback and drops a null node, so the opener's
    // code need not expect one.
    if (args_.previewNode)
        options.onPreviewNode = [preview =
                                     args_.previewNode](const mindmap::NodeButton::NodePtr &node) {
            if (node)
                preview(node);
        };
    canvas_->setOptions(std::move(options));
}

// Gives the selection a text key and compares it with that of the current editor. A summary goes
// before a segment. Summary "s1" gives "panel-summary-s1", but one that is selected and no longer
// found gives "summary-removed", so its editor is replaced by a placeholder.
void SolutionFlowEditPage::refreshSelectionPanel() {
    QString key;
    StepSummaryPtr summary;
    if (const auto &stepKey = controller_->selectedSummaryStepKey()) {
        summary = controller_->selectedSummary();
        key = summary ? QStringLiteral("panel-summary-") + *stepKey
                      : QStringLiteral("summary-removed");
    } else if (const SegmentPtr &segment = controller_->selectedSegment()) {
        // The prefix makes the key change when the same segment turns into a stem or stops being
        // one. Its id alone would stay equal and leave the wrong kind of editor in place.
        key = controller_->selectedIsStemAnalysis()
                  ? QStringLiteral("stem-") + uuidText(segment->id)
                  : uuidText(segment->id);
    } else {
        key = QStringLiteral("nothing-selected");
    }
    // Within one refresh() this finds nothing to do, since refreshCanvas() has just done it. It is
    // repeated so that the editors below get current builders even when the canvas was not
    // refreshed first.
    refreshEditorBuilders();
    // An equal key also means that the value passed on is not null, because the keys of the three
    // editors are made only from an existing segment or summary. A placeholder sets none of the
    // three pointers, so it is simply left as it is.
    if (key == selectionKey_) {
        // The same identity keeps the editor and its editing state; it takes the new values.
        if (segmentEditor_)
            segmentEditor_->setInputs(segmentInputs(controller_->selectedSegment()));
        else if (stemEditor_)
            stemEditor_->setInputs(stemInputs(controller_->selectedSegment()));
        else if (summaryEditor_)
            summaryEditor_->setOptions(summaryOptions(summary));
        return;
    }
    // Another identity: a fresh editor with fresh editing state. The old one may be the
    // caller (a summary removed from its own button), so it goes once the call returned.
    if (selectionEditor_) {
        selectionColumn_->removeWidget(selectionEditor_);
        selectionEditor_->hide();
        selectionEditor_->deleteLater();
        // Entries whose editor has been deleted since are dropped first, so the list does not grow
        // with each selection. What remains is what the destructor may still have to delete.
        retiredEditors_.removeIf([](const QPointer<QWidget> &gone) { return gone.isNull(); });
        retiredEditors_.append(selectionEditor_);
    }
    selectionEditor_ = nullptr;
    segmentEditor_ = nullptr;
    stemEditor_ = nullptr;
    summaryEditor_ = nullptr;
    selectionKey_ = key;
    if (controller_->selectedSummaryStepKey())
        selectionEditor_ = summary ? buildSummaryEditor(summary)
                                   : buildPlaceholder(QStringLiteral("该结论汇总已被移除"));
    else if (const SegmentPtr &segment = controller_->selectedSegment())
        selectionEditor_ = controller_->selectedIsStemAnalysis() ? buildStemEditor(segment)
                                                                 : buildSegmentEditor(segment);
    else
        selectionEditor_ =
            buildPlaceholder(QStringLiteral("请选择左侧解题步骤或结论汇总后进行编辑"));
    selectionColumn_->addWidget(selectionEditor_);
}

QWidget *SolutionFlowEditPage::buildPlaceholder(const QString &text) {
    return mutedCentredText(text);
}

// The text editor that belongs to the current selection: the narrative field of a narrative
// segment, the derivation field of another one, or the summary's own editor. It is null for a stem
// and for a placeholder, so callers have to check it.
rich_text::Editor *SolutionFlowEditPage::selectionTextEditor() const {
    if (segmentEditor_) {
        const SegmentPtr &segment = controller_->selectedSegment();
        const bool narrative = segment && segment->type == protocol::SolutionSegmentType::narrative;
        return segmentEditor_->editor(narrative ? SolutionSegmentEditor::Field::narrative
                                                : SolutionSegmentEditor::Field::derivation);
    }
    if (summaryEditor_)
        return summaryEditor_->editor();
    return nullptr;
}

void SolutionFlowEditPage::refreshEditorBuilders() {
    const node_editing::ConstFlowPtr &flow = controller_->flow();
    // The proposition builder reads only the ledger: new builders for every edit would make
    // every card of the canvas build its texts again.
    if (buildersFlow_ && flow && buildersFlow_->propositionLedger == flow->propositionLedger)
        return;
    // Holding on to the flow keeps the ledger that the next comparison reads. The list then starts
    // again from the opener's builders, which drops the proposition builder made for the previous
    // flow.
    buildersFlow_ = flow;
    editorBuilders_ = args_.embedBuilders;
    const bool hasProposition =
        std::any_of(editorBuilders_.begin(), editorBuilders_.end(),
                    [](const auto &builder) { return builder->key() == "proposition"; });
    // A builder that the opener supplied under this key is used as it is; the page adds its own
    // only when there is none.
    if (!hasProposition)
        editorBuilders_.push_back(
            std::make_shared<solution_flow::PropositionEmbedBuilder>(nullptr, flow));
}

std::function<QCoro::Task<>(node_editing::PropositionPtr)>
SolutionFlowEditPage::editPropositionAction() {
    const QPointer<SolutionFlowEditPage> self(this);
    // The controller waits for the dialog itself; the view need not wait for it.
    return [self](node_editing::PropositionPtr proposition) -> QCoro::Task<> {
        // A coroutine lambda keeps its captures in the lambda object and not in the coroutine's
        // frame. self may therefore be used only while that object exists, which holds here
        // because nothing is awaited before it is read.
        if (self && proposition)
            self->controller_->editProposition(proposition);
        co_return;
    };
}

// The segment must not be null, as it is dereferenced for its title, its id and its step key. The
// inputs are put together anew on each refresh, and a live editor takes them through setInputs().
SolutionSegmentEditorInputs SolutionFlowEditPage::segmentInputs(const SegmentPtr &segment) {
    const ConstFlowPtr &flow = controller_->flow();
    const auto ledger = flow->propositionLedger.value_or(node_editing::PropositionLedger{});
    const QPointer<SolutionFlowEditPage> self(this);
    const QPointer<RichToolbarBinding> binding(binding_);
    SolutionSegmentEditorInputs inputs;
    inputs.segment = segment;
    inputs.onChanged = [self](SegmentPtr edited) {
        if (self)
            self->controller_->updateSegment(edited);
    };
    // indexOf() gives -1 for a segment that is not in the list, and the title is then made for
    // position 0 and not for a negative one.
    const int position = std::max(int(flow->segments.indexOf(segment)), 0);
    inputs.title = controller_->titleForSegment(*segment, position);
    // The last remaining segment gets no delete callback, so the editor has nothing to call for
    // it. The callback captures the id and not the pointer, since edits come back as another
    // SegmentPtr.
    if (flow->segments.size() > 1)
        inputs.onDelete = [self, id = segment->id] {
            if (self)
                self->controller_->removeSegment(id);
        };
    inputs.onPreviewNode = args_.previewNode;
    inputs.embedBuilders = editorBuilders_;
    inputs.nodeId = args_.nodeId;
    inputs.stepPropositions = node_editing::resolveStepPropositions(
        ledger, flow->segments, node_editing::effectiveStepKey(*segment));
    inputs.segmentPropositions = node_editing::resolveSegmentPropositions(*segment, ledger);
    inputs.onEditProposition = [self](const node_editing::PropositionPtr &proposition) {
        if (self && proposition)
            self->controller_->editProposition(proposition);
    };
    inputs.onEditorActivated = [binding](rich_text::Controller *controller, const QString &ownerKey,
                                         const QString &label,
                                         std::optional<ToolbarPropositions> propositions) {
        if (binding)
            binding->onEditorActivated(controller, ownerKey, label, std::move(propositions));
    };
    bindToolbarRegions(inputs, binding);
    const node_editing::FocusFields focus = controller_->segmentFocus();
    inputs.pendingFocusField = focus.pending;
    inputs.activeFocusField = focus.active;
    inputs.consumePendingFieldFocus = focusConsumer();
    return inputs;
}

StemPropositionSegmentEditorInputs SolutionFlowEditPage::stemInputs(const SegmentPtr &segment) {
    const ConstFlowPtr &flow = controller_->flow();
    const QPointer<SolutionFlowEditPage> self(this);
    StemPropositionSegmentEditorInputs inputs;
    inputs.problemContentDelta = args_.problemContentDelta;
    inputs.stepPropositions = node_editing::resolveStepPropositions(
        flow->propositionLedger.value_or(node_editing::PropositionLedger{}), flow->segments,
        node_editing::effectiveStepKey(*segment));
    inputs.onCreateProposition = [self](const delta::Delta &document) {
        if (self)
            self->controller_->createStemProposition(document);
    };
    inputs.onEditProposition = editPropositionAction();
    // The stem is the opener's text: its builders as given.
    inputs.embedBuilders = args_.embedBuilders;
    // The stem editor and the ledger both call their field "propositions". They are kept apart by
    // where the request comes from: segmentFocus() here and summaryFocus() in ledgerInputs().
    handFocus(inputs, controller_->segmentFocus().only(QStringLiteral("propositions")),
              focusConsumer());
    return inputs;
}

solution_flow::StepSummaryEditorOptions
SolutionFlowEditPage::summaryOptions(const StepSummaryPtr &summary) {
    const ConstFlowPtr &flow = controller_->flow();
    const QPointer<SolutionFlowEditPage> self(this);
    const QPointer<RichToolbarBinding> binding(binding_);
    solution_flow::StepSummaryEditorOptions options;
    options.summary = summary;
    options.onChanged = [self](StepSummaryPtr edited) {
        if (self)
            self->controller_->onSummaryUpdated(edited);
    };
    // The canvas uses the same toggle to add a summary. The step key is copied into the callback,
    // so it does not depend on the summary that the options were made from, which must not be
    // null.
    options.onRemove = [self, stepKey = summary->stepKey] {
        if (self)
            self->controller_->onToggleStepSummary(stepKey);
    };
    options.readOnly = false;
    options.embedBuilders = editorBuilders_;
    options.propositions = node_editing::resolveStepPropositions(
        flow->propositionLedger.value_or(node_editing::PropositionLedger{}), flow->segments,
        summary->stepKey);
    options.flat = true;
    options.onEditorActivated = [binding](rich_text::Controller *controller,
                                          const QString &ownerKey, const QString &label,
                                          std::optional<node_editing::PropositionLedger> offered) {
        if (!binding)
            return;
        // An unset offer has to stay unset: it says that there are no propositions to offer at
        // all, while an empty list is an offer with nothing in it. Only the container type changes
        // here, from the ledger to a plain list.
        std::optional<QList<node_content::PropositionPtr>> propositions;
        if (offered)
            propositions = QList<node_content::PropositionPtr>(offered->begin(), offered->end());
        binding->onEditorActivated(controller, ownerKey, label, std::move(propositions));
    };
    bindToolbarRegions(options, binding);
    handFocus(options,
              controller_->summaryFocus().only(solution_flow::StepSummaryEditor::focusField),
              focusConsumer());
    options.scrollIntoView = [](QWidget *frame) {
        ui::scrollIntoView(ui::enclosingScrollArea(frame), frame, 220, QEasingCurve::OutCubic,
                           0.08);
    };
    return options;
}

// buildLedger() already calls this from the constructor, before binding_ exists. Whatever is added
// here can rely on the controller and args_ but not on the toolbar binding.
PropositionLedgerEditorInputs SolutionFlowEditPage::ledgerInputs() {
    const ConstFlowPtr &flow = controller_->flow();
    const QPointer<SolutionFlowEditPage> self(this);
    PropositionLedgerEditorInputs inputs;
    inputs.ledger = flow->propositionLedger.value_or(node_editing::PropositionLedger{});
    inputs.segments = flow->segments;
    inputs.onLedgerChanged = [self](const node_editing::PropositionLedger &ledger) {
        if (self)
            self->controller_->onLedgerChanged(ledger);
    };
    inputs.onSegmentsChanged = [self](const node_editing::SegmentList &segments) {
        if (self)
            self->controller_->onSegmentsChanged(segments);
    };
    inputs.onEditProposition = editPropositionAction();
    inputs.selectedSegment = controller_->selectedSegment();
    inputs.isStemSegment = controller_->selectedIsStemAnalysis();
    inputs.selectedSummaryStepKey = controller_->selectedSummaryStepKey();
    handFocus(inputs, controller_->summaryFocus().only(QStringLiteral("propositions")),
              focusConsumer());
    return inputs;
}

QWidget *SolutionFlowEditPage::buildSegmentEditor(const SegmentPtr &segment) {
    // The typed pointer is kept next to the generic one that is returned. It tells the next
    // refresh which kind of editor is alive and which inputs to give it.
    segmentEditor_ = new SolutionSegmentEditor(segmentInputs(segment));
    return segmentEditor_;
}

QWidget *SolutionFlowEditPage::buildStemEditor(const SegmentPtr &segment) {
    stemEditor_ = new StemPropositionSegmentEditor(stemInputs(segment));
    return stemEditor_;
}

QWidget *SolutionFlowEditPage::buildSummaryEditor(const StepSummaryPtr &summary) {
    summaryEditor_ = new solution_flow::StepSummaryEditor(summaryOptions(summary));
    return summaryEditor_;
}

QWidget *SolutionFlowEditPage::buildLedger() {
    auto *frame = new FlowPageFrame;
    frame->setObjectName(QStringLiteral("flowLedger"));
    ledgerBox_ = frame;
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 12, 12, 12);
    ledgerEditor_ = new PropositionLedgerEditor(ledgerInputs());
    column->addWidget(ledgerEditor_);
    return frame;
}

void SolutionFlowEditPage::refreshLedger() {
    // The ledger editor lives as long as the page. A new selection reaches it as part of its
    // inputs, where the selection panel would get another editor.
    ledgerEditor_->setInputs(ledgerInputs());
}

void SolutionFlowEditPage::showToast(const QString &title, const QString &description) {
    app::showThemedToast(this, title, description);
}

void SolutionFlowEditPage::confirmSegmentRemoval(const node_editing::SegmentRemovalPrompt &prompt,
                                                 std::function<void(bool)> answer) {
    // The prompt is copied into the builder because the parameter is a reference, and the builder
    // may run after this function has returned.
    const app::DialogBuilder builder = [prompt](QWidget *window) -> ui::Overlay * {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(wrappedLabel(prompt.summaryLine));
        // An empty heading leaves out the whole section, its names included, so a segment with no
        // neighbours on one side shows no bare title.
        if (!prompt.upstreamHeading.isEmpty()) {
            column->addWidget(wrappedLabel(prompt.upstreamHeading));
            for (const QString &name : prompt.upstreamNames)
                column->addWidget(wrappedLabel(QStringLiteral("• ") + name));
        }
        if (!prompt.downstreamHeading.isEmpty()) {
            column->addWidget(wrappedLabel(prompt.downstreamHeading));
            for (const QString &name : prompt.downstreamNames)
                column->addWidget(wrappedLabel(QStringLiteral("• ") + name));
        }
        auto *warning = new ui::ToneLabel(prompt.warning, ui::LabelTone::destructive);
        warning->setWordWrap(true);
        column->addWidget(warning);
        auto *dialog = new ui::Dialog(window, prompt.title, body);
        // The values false and true are what the dialog hands back, and confirmInDialog() accepts
        // only true. They have to stay booleans for that comparison to work.
        dialog->addAction(prompt.cancelLabel, ui::ButtonVariant::outline, false);
        dialog->addAction(prompt.confirmLabel, ui::ButtonVariant::destructive, true);
        return dialog;
    };
    confirmInDialog(builder, std::move(answer));
}

void SolutionFlowEditPage::confirmInDialog(const app::DialogBuilder &builder,
                                           std::function<void(bool)> answer) {
    const QPointer<SolutionFlowEditPage> self(this);
    // The result travels through the answer callback, so the callback for the finished task is
    // empty.
    QCoro::connect(askInDialog(QPointer<QWidget>(this), builder,
                               [self, answer = std::move(answer)](const QVariant &chosen) {
                                   // The answer is given in either case, as false when the page
                                   // has closed or gone. A dialog that returns no value gives an
                                   // empty QVariant, which is not equal to true and so also counts
                                   // as a refusal.
                                   answer(self && self->isPageOpen() && chosen == QVariant(true));
                               }),
                   this, [] {});
}

std::function<void()> SolutionFlowEditPage::focusConsumer() {
    const QPointer<SolutionFlowEditPage> self(this);
    return [self] {
        if (self)
            self->controller_->consumePendingFieldFocus();
    };
}

void SolutionFlowEditPage::editPropositionContent(
    const node_editing::PropositionPtr &proposition,
    std::function<void(std::optional<delta::Delta>)> done) {
    const QPointer<SolutionFlowEditPage> self(this);
    QCoro::connect(editInDialog(QPointer<QWidget>(this), proposition,
                                [self, done = std::move(done)](std::optional<delta::Delta> edited) {
                                    // An edit that is confirmed after the page closed is dropped
                                    // and reported as std::nullopt, so the caller still gets its
                                    // callback but nothing to apply.
                                    done(self && self->isPageOpen() ? std::move(edited)
                                                                    : std::nullopt);
                                }),
                   this, [] {});
}

void SolutionFlowEditPage::showSaveRefused(const node_editing::SaveDialogPrompt &prompt) {
    if (!isPageOpen())
        return;
    const app::DialogBuilder builder = [prompt](QWidget *window) -> ui::Overlay * {
        ui::Dialog *dialog = saveDialog(window, prompt);
        // The only button carries no value, because there is nothing to decide. The answer
        // callback passed below ignores what comes back.
        dialog->addAction(prompt.cancelLabel, ui::ButtonVariant::primary);
        return dialog;
    };
    QCoro::connect(askInDialog(QPointer<QWidget>(this), builder, [](const QVariant &) {}), this,
                   [] {});
}

void SolutionFlowEditPage::confirmSaveWithWarnings(const node_editing::SaveDialogPrompt &prompt,
                                                   std::function<void(bool)> answer) {
    const app::DialogBuilder builder = [prompt](QWidget *window) -> ui::Overlay * {
        ui::Dialog *dialog = saveDialog(window, prompt);
        // This uses the same false and true values as the removal dialog, so confirmInDialog() can
        // judge both.
        dialog->addAction(prompt.cancelLabel, ui::ButtonVariant::outline, false);
        dialog->addAction(prompt.confirmLabel, ui::ButtonVariant::primary, true);
        return dialog;
    };
    confirmInDialog(builder, std::move(answer));
}

void SolutionFlowEditPage::closeWithFlow(const node_editing::ConstFlowPtr &flow) {
    // A flow that arrives after the page has closed is ignored, so the opener is not handed a
    // result twice.
    if (!isPageOpen())
        return;
    controller_->close();
    // This has to come before the pop, which can wake the opener that is waiting in
    // showSolutionFlowEditPage() and reads the result then. The opener gets its own copy that it
    // may change, while the flow passed in stays constant.
    if (options_.onSaved)
        options_.onSaved(std::make_shared<protocol::SolutionFlow>(*flow));
    // The page pops only while it is on top, since pop() would otherwise take away the page above
    // it. Nothing of the page is used after the pop, because it may be deleted by then.
    if (router::Router *router = router::PageStack::routerOf(this))
        if (router::PageStack::isTopmost(this) && router->canPop())
            router->pop();
}

}  // namespace flow_editor
