/*
 * Shows a narrow rail button at the map's edge that opens a sheet of editor actions from the left.
 * On a press, MindmapDrawerPanel takes a snapshot of config, product id and editor state, derives
 * from it which actions are allowed, and swaps the rail for an empty placeholder until the sheet
 * closes. The sheet's content draws one tile per action and, where publishing is offered, a live
 * seat fee estimate. Its actions close the sheet first and then work from the panel, so after
 * every wait they must check that the panel is still mounted.
 */
#include "features/mindmap_editor/widgets/drawer/mindmap_drawer_panel.h"

#include "features/mindmap_editor/widgets/detached_task.h"
#include "features/mindmap_editor/widgets/drawer/ai_generation_dialog.h"
#include "features/mindmap_editor/widgets/drawer/learning_path_dialog.h"
#include "features/mindmap_editor/widgets/errata/errata_publish_hooks.h"
#include "features/mindmap_editor/widgets/errata/publish_errata_dialog.h"
#include "features/mindmap_editor/widgets/spectrum_guide_card.h"
#include "features/mindmap_editor/widgets/todo/todo_list_dialog.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/config/app_routes.h"
#include "services/config/route_providers.h"
#include "services/session/crash_reporter.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/seat_fee_estimate_utils.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "widgets/shared/app_dialogs.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace mindmap_editor {

namespace {

using authoring::EditMindmapState;
using authoring::MindmapEditorConfig;

// These names are set as object names: the first on the rail, the second on its placeholder, the
// third on the sheet's content.
const QString kVisibleKey = QStringLiteral("mindmap-drawer-visible");
const QString kHiddenKey = QStringLiteral("mindmap-drawer-hidden");
const QString kSheetRoute = QStringLiteral("MindmapDrawerSheet");
constexpr double kSlideFraction = 0.15;

// Whether an action that outlived the sheet may still open something from the panel.
bool mounted(const QPointer<QWidget> &widget) {
    // The pointer test comes first: a QPointer turns null when its widget is destroyed, and only a
    // living widget may be passed on.
    return widget && router::PageStack::isMounted(widget);
}

// Gives null both when the value has no data and when the data itself is empty. The result points
// into the passed value, so a caller that needs the state for longer has to copy it, as
// openDrawerSheet does.
const EditMindmapState *loadedState(const state::AsyncValue<EditMindmapState> &value) {
    return value.hasData() && value.value() ? &*value.value() : nullptr;
}

// A group of rows under a small label, on a bordered card; `trailing` (may be null) stands at
// the label's right.
QWidget *tileGroup(const QString &label, const QList<QWidget *> &rows, QWidget *trailing,
                   const QString &objectName) {
    // The rows, the trailing widget and the card are handed over without a parent; the layouts
    // make them children of the group or the card, which then deletes them.
    auto *group = new QWidget;
    group->setObjectName(objectName);
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::xs);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(ui::space::xxs, 0, 0, 0);
    QLabel *title = ui::plainLabel(label);
    title->setObjectName(QStringLiteral("groupLabel"));
    title->setFont(ui::withPixelSize(title->font(), 13, true));
    head->addWidget(title);
    head->addStretch();
    if (trailing)
        head->addWidget(trailing);
    column->addLayout(head);
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("groupCard"));
    auto *list = new QVBoxLayout(card);
    list->setContentsMargins(ui::space::xxs, ui::space::xxs, ui::space::xxs, ui::space::xxs);
    list->setSpacing(0);
    for (QWidget *row : rows)
        list->addWidget(row);
    // The card's border and ground, painted under the rows.
    class CardPainter : public QObject {
    public:
        using QObject::QObject;
        // The filter sees the paint event before the card does, and returning false lets it carry
        // on. The cast holds because the filter is installed on the card alone, which also owns
        // it.
        bool eventFilter(QObject *watched, QEvent *event) override {
            if (event->type() == QEvent::Paint) {
                auto *widget = static_cast<QWidget *>(watched);
                QPainter painter(widget);
                painter.setRenderHint(QPainter::Antialiasing);
                ui::paintCard(painter, widget->rect(), ui::themeOf(widget), ui::metrics::radius);
            }
            return false;
        }
    };
    card->installEventFilter(new CardPainter(card));
    column->addWidget(card);
    return group;
}

// The values one opening of the sheet works with. ref shares ownership of the container, so
// actions can hold it after the panel has gone; state is null when no map was loaded; editorConfig
// is borrowed and must stay alive until the sheet's content has been built.
struct DrawerSheetInputs {
    std::shared_ptr<state::Container> ref;
    std::shared_ptr<const EditMindmapState> state;
    MindmapDrawerFlags flags;
    const MindmapEditorConfig *editorConfig = nullptr;
    std::optional<std::int64_t> spectrumProductId;
};

// Closes the sheet the content sits in.
void closeSheetOf(const QPointer<QWidget> &content) {
    // The content may already have been destroyed with its sheet, and a sheet that has finished
    // must not be finished again, so both cases do nothing.
    if (!content)
        return;
    if (ui::Overlay *sheet = ui::Overlay::enclosing(content); sheet && !sheet->isFinished())
        sheet->done();
}

// Commits what the open editors hold, then opens the view from the panel: not from the sheet,
// which has closed, and may be gone, by the time the commit ends.
QCoro::Task<> openAfterCommit(std::shared_ptr<state::Container> ref, QPointer<QWidget> panel,
                              QCoro::Task<> (*open)(QWidget *context)) {
    // The container can be disposed while something still shares it, so holding ref is not enough
    // to read from it.
    if (ref->disposed())
        co_return;
    const std::shared_ptr<authoring::MindmapSaveService> service =
        ref->read(authoring::mindmapSaveServiceProvider);
    auto commit = service->commitOpenEditorDrafts();
    co_await std::move(commit);
    // The commit may take a while, and the panel can leave the page meanwhile; the view is then
    // not opened, though the commit has been made.
    if (!mounted(panel))
        co_return;
    auto shown = open(panel);
    co_await std::move(shown);
}

// The publish confirmation of the spectrum, reached through the application's hooks.
QCoro::Task<> showPublishDialog(QPointer<QWidget> context, std::shared_ptr<state::Container> ref,
                                std::shared_ptr<const protocol::Spectrum> spectrum) {
    if (!mounted(context) || ref->disposed())
        co_return;
    const ErrataPublishHooks hooks = ref->read(errataPublishHooksProvider);
    // The hook is optional: without one installed, the action ends here and nothing is shown.
    if (!hooks.showPublishDialog)
        co_return;
    auto shown = hooks.showPublishDialog(context, std::move(spectrum));
    co_await std::move(shown);
}

QCoro::Task<> openPublishErrata(QPointer<QWidget> context, std::int64_t spectrumProductId) {
    if (!mounted(context))
        co_return;
    // The dialog itself drops the product's caches, the published mind map among them, once a
    // publish went through.
    auto shown = showPublishErrataDialog(context, spectrumProductId);
    co_await std::move(shown);
}

// The actions of one opening; each, but the guide, closes the sheet before it acts.
detail::_DrawerActions drawerActions(QPointer<QWidget> panel, const DrawerSheetInputs &in,
                                     std::shared_ptr<QPointer<QWidget>> content) {
    // An action that is not allowed is left as an empty function, and _DrawerContent disables the
    // tile of an empty action. The flags therefore decide here what can be pressed, while the
    // config decides there which tiles exist.
    detail::_DrawerActions actions;
    actions.close = [content] { closeSheetOf(*content); };
    if (in.flags.canOpenLearningPath) {
        // The state is present here because canOpenLearningPath is only set for a non-null state.
        // The lambda shares that snapshot, so the preview shows the map as it was when the sheet
        // opened.
        actions.learningPath = [content, panel, state = in.state] {
            closeSheetOf(*content);
            if (mounted(panel))
                showLearningPathDialog(panel, state->index());
        };
    }
    actions.todo = [content, panel, ref = in.ref] {
        closeSheetOf(*content);
        runDetached(openAfterCommit(ref, panel, &showTodoListDialog));
    };
    // The flags were derived from spectrumSource(), while the id used here comes from spectrum();
    // both are checked before the id is dereferenced.
    const authoring::SpectrumPtr spectrum = in.state ? in.state->spectrum() : nullptr;
    const std::optional<std::int64_t> spectrumId = spectrum ? spectrum->id : std::nullopt;
    if (in.flags.canStartPresentation && spectrumId) {
        actions.presentation = [content, panel, id = *spectrumId] {
            closeSheetOf(*content);
            if (!mounted(panel))
                return;
            if (router::Router *router = router::PageStack::routerOf(panel))
                router->push(app::AppRoutes::presentationPath(id));
        };
    }
    if (in.flags.canGenerateAiDraft) {
        actions.aiDraft = [content, panel, ref = in.ref] {
            closeSheetOf(*content);
            runDetached(openAfterCommit(ref, panel, &showAiGenerationDialog));
        };
    }
    if (in.flags.canPublish() && spectrum) {
        actions.publish = [content, panel, ref = in.ref, spectrum] {
            closeSheetOf(*content);
            runDetached(showPublishDialog(panel, ref, spectrum));
        };
    }
    // The errata dialog is opened by product id, not by spectrum, so the action also needs that id
    // from the route.
    if (in.flags.canPublish() && in.spectrumProductId) {
        actions.publishErrata = [content, panel, id = *in.spectrumProductId] {
            closeSheetOf(*content);
            runDetached(openPublishErrata(panel, id));
        };
    }
    return actions;
}

// Opens the sheet from the left with the values of this moment; done when it closes.
QCoro::Task<> showDrawerSheet(QWidget *context, DrawerSheetInputs in) {
    QPointer<QWidget> panel(context);
    // The actions are made before the content exists, so they share this slot, which the builder
    // fills later. The inner QPointer empties itself when the content is destroyed, and
    // closeSheetOf then does nothing.
    auto content = std::make_shared<QPointer<QWidget>>();
    detail::_DrawerActions actions = drawerActions(panel, in, content);
    const MindmapDrawerFlags flags = in.flags;
    const MindmapEditorConfig *config = in.editorConfig;
    auto shown = app::showAppSheet(
        [content, flags, config, actions]() -> QWidget * {
            // The config is dereferenced without a check, so whoever fills the inputs must set
            // editorConfig.
            auto *body = new detail::_DrawerContent(flags, *config, actions);
            body->setObjectName(kSheetRoute);
            *content = body;
            return body;
        },
        context, ui::SheetSide::left);
    co_await std::move(shown);
}

}  // namespace

// Works out what the sheet may offer from config, product id and state alone. A null state counts
// as not loading and without an id, so it yields no learning path, presentation or AI draft, and
// the reason given is that the spectrum is not initialised. The reasons are tested in order and
// the first that applies wins; publishBlockedReason stays empty when none does.
MindmapDrawerFlags deriveMindmapDrawerFlags(const MindmapEditorConfig &config,
                                            std::optional<std::int64_t> spectrumProductId,
                                            const EditMindmapState *state) {
    MindmapDrawerFlags flags;
    const bool loading = state && state->onloading();
    const authoring::SpectrumPtr spectrum = state ? state->spectrumSource() : nullptr;
    const bool hasId = spectrum && spectrum->id.has_value();
    flags.canOpenLearningPath = state && !state->history().nodes.empty() && !loading;
    flags.canStartPresentation = config.showPresentationEntry && hasId && !loading;
    flags.canGenerateAiDraft = config.showAiDraftEntry && hasId && !loading;
    if (config.showPublishErrataEntry) {
        // In an errata session a missing product id is reported before loading: with an id, no
        // product id and a load running, the user reads about the missing product id. Remote sync
        // is not a condition in this branch.
        if (!hasId)
            flags.publishBlockedReason = QStringLiteral("题谱尚未初始化，暂不可发布勘误");
        else if (!spectrumProductId)
            flags.publishBlockedReason = QStringLiteral("勘误会话缺少题谱产品标识");
        else if (loading)
            flags.publishBlockedReason = QStringLiteral("题谱加载中，请稍后再试");
    } else {
        // Having passed the id test means that state is not null, so the last branch can call
        // remoteSynced() without a check. A map with an id that has loaded but is not synced gets
        // the request to sync first.
        if (!hasId)
            flags.publishBlockedReason = QStringLiteral("题谱尚未初始化，暂不可发布");
        else if (loading)
            flags.publishBlockedReason = QStringLiteral("题谱同步中，请稍后再试");
        else if (!state->remoteSynced())
            flags.publishBlockedReason = QStringLiteral("请先同步题谱后再发布");
    }
    return flags;
}

namespace detail {

// ---- _RailIconButton -----------------------------------------------------------------------

_RailIconButton::_RailIconButton(std::function<void()> onTap, QWidget *parent)
    : ui::Pressable(parent) {
    setObjectName(kVisibleKey);
    setFixedSize(railWidth, railHeight);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("展开侧边操作面板"));
    ui::Tooltip::attach(this, QStringLiteral("展开侧边操作面板"));
    connect(this, &QAbstractButton::clicked, this, std::move(onTap));
}

void _RailIconButton::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Square on the left, against the edge; rounded on the right.
    const QRectF box = QRectF(rect()).adjusted(-0.5, 0.5, -0.5, -0.5);
    const double radius = 8;
    QPainterPath path;
    path.moveTo(box.topLeft());
    path.lineTo(box.right() - radius, box.top());
    // arcTo counts angles counter-clockwise from three o'clock, so starting at 90 with a sweep of
    // -90 runs clockwise from the top of the corner to its right side. The second arc carries on
    // from 0 down to -90, the bottom.
    path.arcTo(QRectF(box.right() - 2 * radius, box.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(box.right(), box.bottom() - radius);
    path.arcTo(QRectF(box.right() - 2 * radius, box.bottom() - 2 * radius, 2 * radius, 2 * radius),
               0, -90);
    path.lineTo(box.bottomLeft());
    path.closeSubpath();
    // The one-pixel pen is centred on the path. On the left the path lies at -0.5, so that stroke
    // falls outside the widget and no border shows against the edge.
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(isHighlighted() ? theme.accent : theme.card);
    painter.drawPath(path);
    const int icon = 16;
    ui::paintIcon(painter, ui::IconKind::chevronRight,
                  QRectF((width() - icon) / 2.0, (height() - icon) / 2.0, icon, icon),
                  isHighlighted() ? theme.accentForeground : theme.mutedForeground);
}

// ---- _SeatFeeEstimateSummary ---------------------------------------------------------------

namespace {

ui::Tile *infoTile(const QString &title) {
    auto *tile = new ui::Tile(title);
    // A row to read, not to press.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Ignoring the mouse does not keep the keyboard out; without this, the tab key could still
    // reach the row.
    tile->setFocusPolicy(Qt::NoFocus);
    return tile;
}

}  // namespace

_SeatFeeEstimateSummary::_SeatFeeEstimateSummary(QWidget *parent)
    : QWidget(parent)
    , fee_(infoTile(QStringLiteral("席位费（积分）")))
    , nodes_(infoTile(QStringLiteral("节点数量")))
    , problems_(infoTile(QStringLiteral("题目数量"))) {
    setObjectName(QStringLiteral("SeatFeeEstimateSummary"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tileGroup(QStringLiteral("费用预估"), {fee_, nodes_, problems_}, nullptr,
                                QStringLiteral("SeatFeeEstimateGroup")));
}

// Fills the three rows from one estimate. The caller passes only an estimate that is available.
void _SeatFeeEstimateSummary::setEstimate(const authoring::SeatFeeEstimateState &estimate) {
    const int points = estimate.perSeatPoints();
    // A running quote takes precedence: while isQuoting is set, the label says the exact figure is
    // pending even if an earlier server quote is there. The label for an exact figure needs a
    // server quote and no quoting under way.
    const QString basis = estimate.isQuoting      ? QStringLiteral("估算（等待精算）")
                          : !estimate.serverQuote ? QStringLiteral("估算")
                                                  : QStringLiteral("精算");
    fee_->setSubtitle(basis + QStringLiteral(" · ") + estimate.basisHint());
    // The order matches the rows fee, nodes, problems, since the entries are assigned by index
    // below. With 12 nodes and 30 problems, the last two read "12 个" and "30 道".
    details_ = {QStringLiteral("%1（%2）")
                    .arg(points)
                    .arg(authoring::formatSeatFeePerSeatFromPoints(points)),
                QStringLiteral("%1 个").arg(estimate.nodeCount),
                QStringLiteral("%1 道").arg(estimate.problemCount)};
    fee_->setTrailingText(details_[0]);
    nodes_->setTrailingText(details_[1]);
    problems_->setTrailingText(details_[2]);
}

// ---- _DrawerContent ------------------------------------------------------------------------

_DrawerContent::_DrawerContent(const MindmapDrawerFlags &flags, const MindmapEditorConfig &config,
                               _DrawerActions actions, QWidget *parent)
    : QWidget(parent)
    , showSeatFee_(config.showPublishEntry)
    , close_(new ui::IconButton(ui::IconKind::arrowLeft))
    , consumer_(this, [this] { refreshEstimate(); }) {
    setMinimumWidth(260);
    ui::Tooltip::attach(close_, QStringLiteral("收起"));
    close_->setAccessibleName(QStringLiteral("收起"));
    // The action is copied into the connection and may be empty, in which case the button does
    // nothing.
    connect(close_, &QAbstractButton::clicked, this, [close = actions.close] {
        if (close)
            close();
    });

    const auto add = [this](const QString &title, ui::IconKind icon, const QString &subtitle,
                            std::function<void()> action) {
        // The title doubles as the object name and as the key that tile() looks up, so titles must
        // differ within one sheet.
        auto *tile = new ui::Tile(title, subtitle);
        tile->setObjectName(title);
        tile->setLeadingIcon(icon);
        // An empty action leaves the tile visible but disabled, so the user still sees the entry
        // and, for publishing, the reason in its subtitle.
        tile->setEnabled(bool(action));
        if (action)
            connect(tile, &QAbstractButton::clicked, this, std::move(action));
        tiles_.append(tile);
    };
    add(QStringLiteral("预览学习顺序"), ui::IconKind::listNumbered, QString(),
        actions.learningPath);
    add(QStringLiteral("待办事项"), ui::IconKind::checklist, QString(), actions.todo);
    if (config.showPresentationEntry)
        add(QStringLiteral("开始讲课"), ui::IconKind::lecture, QString(), actions.presentation);
    if (config.showAiDraftEntry)
        add(QStringLiteral("AI 建谱草稿"), ui::IconKind::sparkle,
            QStringLiteral("仅注入草稿，需人工复核后发布"), actions.aiDraft);
    if (config.showPublishEntry)
        add(QStringLiteral("发布题谱"), ui::IconKind::cloudUpload,
            flags.publishBlockedReason.value_or(QString()), actions.publish);
    if (config.showPublishErrataEntry)
        add(QStringLiteral("发布勘误"), ui::IconKind::editNote,
            flags.publishBlockedReason.value_or(QStringLiteral("仅提交内容级修订，并重新走审核")),
            actions.publishErrata);
    // The guide opens over the sheet, which stays.
    add(QStringLiteral("使用思路"), ui::IconKind::lightbulb, QString(),
        [this] { QCoro::connect(showSpectrumGuideDialog(this), this, [] {}); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QList<QWidget *> rows;
    for (ui::Tile *tile : tiles_)
        rows.append(tile);
    column->addWidget(
        tileGroup(QStringLiteral("快捷操作"), rows, close_, QStringLiteral("QuickActionsGroup")));
    if (showSeatFee_) {
        // The block exists for its top margin: hiding it removes the gap together with the
        // summary. It starts hidden and is shown once an estimate is available.
        summaryBlock_ = new QWidget;
        auto *block = new QVBoxLayout(summaryBlock_);
        block->setContentsMargins(0, ui::space::lg, 0, 0);
        summary_ = new _SeatFeeEstimateSummary;
        block->addWidget(summary_);
        summaryBlock_->hide();
        column->addWidget(summaryBlock_);
        // Started only after summaryBlock_ and summary_ exist, because refreshEstimate uses both
        // without a null check.
        consumer_.start();
    }
    column->addStretch();
}

ui::Tile *_DrawerContent::tile(const QString &title) const {
    for (ui::Tile *tile : tiles_)
        if (tile->text() == title)
            return tile;
    return nullptr;
}

QStringList _DrawerContent::tileTitles() const {
    QStringList titles;
    for (const ui::Tile *tile : tiles_)
        titles.append(tile->text());
    return titles;
}

_SeatFeeEstimateSummary *_DrawerContent::seatFeeSummary() const {
    // isHidden() asks whether the block itself was hidden, so the answer does not depend on the
    // sheet being on screen, as isVisible() would.
    return summaryBlock_ && !summaryBlock_->isHidden() ? summary_ : nullptr;
}

void _DrawerContent::refreshEstimate() {
    if (!showSeatFee_)
        return;
    const authoring::SeatFeeEstimateState &estimate =
        consumer_.watch(authoring::seatFeeEstimateProvider);
    // An estimate that becomes unavailable hides the block and leaves the old figures in it; they
    // are replaced before they can matter, as showing and filling happen in the same call.
    summaryBlock_->setVisible(estimate.available);
    if (estimate.available)
        summary_->setEstimate(estimate);
}

}  // namespace detail

// ---- MindmapDrawerPanel --------------------------------------------------------------------

MindmapDrawerPanel::MindmapDrawerPanel(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , switch_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("MindmapDrawerPanel"));
    setFixedSize(detail::_RailIconButton::railWidth, detail::_RailIconButton::railHeight);
    rail_ = new detail::_RailIconButton(
        [this] {
            // The lambda captures nothing and takes the panel as a parameter: parameters are
            // copied into the coroutine's frame, whereas captures would stay in the closure, which
            // is gone once the press handler returns.
            auto open = [](QPointer<MindmapDrawerPanel> self) -> QCoro::Task<> {
                if (!self)
                    co_return;
                auto opening = self->openDrawerSheet();
                co_await std::move(opening);
            };
            runDetached(open(this));
        },
        this);
    placeholder_ = new QWidget(this);
    placeholder_->setObjectName(kHiddenKey);
    // The placeholder has the rail's size, so the two children cover the same area of the panel
    // when they change places.
    placeholder_->setFixedSize(rail_->size());
    placeholder_->hide();
    current_ = rail_;

    switch_->setDuration(switchMs);
    switch_->setStartValue(0.0);
    switch_->setEndValue(1.0);
    // Moves both children by one progress value from 0 to 1. Effects are looked up anew at each
    // step, because setGraphicsEffect deletes the effect it replaces and a kept pointer could
    // dangle.
    connect(switch_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double t = value.toDouble();
        const double in = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        const double out = 1 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(t);
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(current_->graphicsEffect()))
            effect->setOpacity(in);
        // The entering child slides in from the left by at most 15 percent of its width. Halfway,
        // at t = 0.5, in is 1 - 0.5³ = 0.875, so the remaining offset is 0.15 × 0.125, about 1.9
        // percent; out is 0.875 as well.
        current_->move(int(-kSlideFraction * current_->width() * (1 - in)), 0);
        if (leaving_)
            if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(leaving_->graphicsEffect()))
                effect->setOpacity(out);
    });
    // Runs when the animation reaches its end, not when switchTo stops it midway, so switchTo has
    // to deal with a leftover leaving_ itself.
    connect(switch_, &QVariantAnimation::finished, this, [this] {
        current_->setGraphicsEffect(nullptr);
        current_->move(0, 0);
        if (leaving_) {
            leaving_->setGraphicsEffect(nullptr);
            leaving_->hide();
            leaving_ = nullptr;
        }
    });
    consumer_.start();
}

MindmapDrawerPanel::~MindmapDrawerPanel() = default;

QAbstractButton *MindmapDrawerPanel::rail() const {
    return rail_;
}

QSize MindmapDrawerPanel::sizeHint() const {
    return rail_->sizeHint();
}

void MindmapDrawerPanel::refresh() {
    // Watched so that the route's values and the session stay while the rail is shown; the
    // sheet reads them when it opens.
    consumer_.watch(authoring::mindmapEditorConfigProvider);
    consumer_.watch(app::routeSpectrumProductIdProvider);
    consumer_.watch(authoring::editMindmapProvider);
}

void MindmapDrawerPanel::setSheetOpen(bool open) {
    if (sheetOpen_ == open)
        return;
    sheetOpen_ = open;
    // A panel that is not visible changes children at once, without the fade.
    switchTo(open ? placeholder_ : rail_, isVisible());
}

// Makes child the current one and lets the former fade out. It may be called in the middle of a
// fade, and every step up to the animate test brings the children into a defined state for that
// case.
void MindmapDrawerPanel::switchTo(QWidget *child, bool animate) {
    if (child == current_)
        return;
    switch_->stop();
    // When a fade between rail and placeholder is cut short, leaving_ is the very child that now
    // comes back, so it must not be hidden here.
    if (leaving_ && leaving_ != child) {
        leaving_->setGraphicsEffect(nullptr);
        leaving_->hide();
    }
    leaving_ = current_;
    current_ = child;
    current_->setGraphicsEffect(nullptr);
    current_->move(0, 0);
    current_->show();
    current_->raise();
    // The leaving child takes no more presses while it fades.
    leaving_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // The returning child was made deaf to the mouse when it last left; without this reset the
    // rail could not be pressed after the first sheet.
    current_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (!animate) {
        leaving_->hide();
        leaving_ = nullptr;
        return;
    }
    auto *fadeIn = new QGraphicsOpacityEffect(current_);
    fadeIn->setOpacity(0);
    current_->setGraphicsEffect(fadeIn);
    auto *fadeOut = new QGraphicsOpacityEffect(leaving_);
    leaving_->setGraphicsEffect(fadeOut);
    switch_->start();
}

// Runs one opening from snapshot to close. The sheet keeps the values read here, so a change of
// the map or the route while it is open does not alter its tiles; the fee estimate alone is
// watched by the content.
QCoro::Task<> MindmapDrawerPanel::openDrawerSheet() {
    // The flag is set below before the first wait, so a second call during the same opening
    // returns here and cannot stack another sheet.
    if (sheetOpen_)
        co_return;
    QPointer<MindmapDrawerPanel> self(this);
    DrawerSheetInputs inputs;
    inputs.ref = consumer_.container().shared_from_this();
    inputs.editorConfig = consumer_.watch(authoring::mindmapEditorConfigProvider);
    inputs.spectrumProductId = consumer_.watch(app::routeSpectrumProductIdProvider);
    // The state is copied, since the actions may use it after the provider has moved on to a newer
    // one. Without a loaded state, inputs.state stays null and the flags are derived from that.
    if (const EditMindmapState *state =
            loadedState(consumer_.watch(authoring::editMindmapProvider)))
        inputs.state = std::make_shared<const EditMindmapState>(*state);
    inputs.flags = deriveMindmapDrawerFlags(*inputs.editorConfig, inputs.spectrumProductId,
                                            inputs.state.get());
    setSheetOpen(true);
    // The failure is held back until the rail has been restored; thrown at once, it would leave
    // sheetOpen_ set and every later press ignored.
    std::exception_ptr failure;
    try {
        auto shown = showDrawerSheet(this, std::move(inputs));
        co_await std::move(shown);
    } catch (...) {
        failure = std::current_exception();
    }
    // The panel may have been destroyed while the sheet was open, so members are reached only
    // through self after the wait.
    if (self)
        self->setSheetOpen(false);
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace mindmap_editor
