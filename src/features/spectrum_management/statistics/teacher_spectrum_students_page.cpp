/*
 * Follows one product's student list and turns each state of the provider into widgets. The
 * consumer's callback and the first deferred call both run refresh(), which leaves loading and
 * failure to a shared helper and otherwise shows a notice or the list. display() swaps the body
 * and clears the pointers into the old view, so refresh() can tell from those members what still
 * has to be built. Growing lists get further tiles and keep the ones they have. The load button
 * only starts the notifier's work; its outcome comes back through the state and another refresh().
 */
#include "features/spectrum_management/statistics/teacher_spectrum_students_page.h"

#include "features/spectrum_management/statistics/teacher_spectrum_students.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/badge.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile_group.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "services/config/app_routes.h"
#include "services/core/errors/error_text.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/shown_body.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace spectrum_management {

namespace {

// One line of a student tile, cut with "…" when the tile is narrower than its text.
class StudentTileLine : public ui::ToneLabel {
public:
    // A text of any length measures no more than a screen can show: the start that
    // ui::unlaidText keeps stands for it in the size hint.
    StudentTileLine(const QString &text, ui::LabelTone tone)
        : ToneLabel(ui::unlaidText(text), tone)
        , full_(text)
        , hintText_(ui::unlaidText(text)) {
        // QLabel's default AutoText would render a name that looks like markup as rich text.
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        // Its whole text when there is room, down to nothing when there is none.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QString fullText() const { return full_; }
    // The width is measured on hintText_, not on the label's current text, which may already be
    // cut. Otherwise a line once shortened would ask only for its short width and never grow back.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(hintText_), ToneLabel::sizeHint().height()};
    }
    // A zero width lets the layout squeeze the line below its text; the height stays that of one
    // line.
    QSize minimumSizeHint() const override { return {0, ToneLabel::sizeHint().height()}; }

protected:
    // Each cut starts again from full_, so widening the tile brings back letters that a narrower
    // width had dropped. setText() does not alter the width hint, so the cut does not lead to a
    // different width.
    void resizeEvent(QResizeEvent *event) override {
        ToneLabel::resizeEvent(event);
        setText(ui::elidedLine(fontMetrics(), full_, width()));
    }

private:
    QString full_;
    QString hintText_;
};

// Needs a font sized in points, as pointSizeF() is -1 for one sized in pixels. A 10 pt font
// becomes 8.5 pt.
QFont smaller(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// The label has no parent yet; display() gives it one by adding it to the stacked layout.
QWidget *mutedNotice(const QString &text) {
    auto *label = new ui::ToneLabel(text, ui::LabelTone::muted);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

// ---- StudentSummaryTile ------------------------------------------------------------------------

StudentSummaryTile::StudentSummaryTile(std::shared_ptr<protocol::SpectrumStudentSummary> summary,
                                       QWidget *parent)
    : Pressable(parent)
    , summary_(std::move(summary)) {
    setObjectName(QStringLiteral("studentSummaryTile"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Read through the member, because the parameter has been moved from and is null here. The
    // summary itself must not be null.
    const protocol::SpectrumStudentSummary &s = *summary_;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ui::space::lg, ui::space::sm, ui::space::lg, ui::space::sm);
    row->setSpacing(ui::space::lg);
    auto *avatar = new app::Avator(s.avatarUrl, 28);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(avatar, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(ui::space::xs);
    auto *name = new StudentTileLine(s.displayName, ui::LabelTone::foreground);
    // Held as a QLabel because StudentTileLine is local to this file; nameText() casts it back,
    // and the other two text getters do the same with their lines.
    name_ = name;
    QFont bold = name_->font();
    bold.setWeight(QFont::DemiBold);
    name_->setFont(bold);
    titleRow->addWidget(name_);
    // badge_ stays null for an unflagged student, and showsAnomalyBadge() reads just that.
    if (s.isAnomalousLearning) {
        badge_ = new ui::Badge(QStringLiteral("异常学习"), ui::BadgeVariant::secondary);
        titleRow->addWidget(badge_, 0, Qt::AlignVCenter);
    }
    // Takes the spare width, so the badge stands right after the name and not at the far edge.
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    activity_ = new StudentTileLine(QStringLiteral("7天内最近活跃 ") +
                                        detail::_formatLastActive(s.lastActiveAt),
                                    ui::LabelTone::muted);
    activity_->setFont(smaller(activity_->font()));
    texts->addWidget(activity_);
    // With 3 visits, 5 drill-downs and 2 of 8 nodes mastered the line reads "7天访问 3 · 下钻 5 · 掌握 2
    // / 8".
    figures_ = new StudentTileLine(
        QStringLiteral("7天访问 %1 · 下钻 %2 · ").arg(s.visits7d).arg(s.drillDowns7d) +
            detail::_formatMasterySummary(s),
        ui::LabelTone::muted);
    figures_->setFont(smaller(figures_->font()));
    texts->addWidget(figures_);
    // The only stretch in the row: the text column takes what the avatar and the review counts
    // leave.
    row->addLayout(texts, 1);

    auto *suffix = new QVBoxLayout();
    suffix->setSpacing(2);
    due_ = new ui::ToneLabel(QStringLiteral("待复习 %1").arg(s.dueNodeCount), ui::LabelTone::muted);
    // One overdue node is enough for the warning tone; 0 stays muted.
    overdue_ = new ui::ToneLabel(QStringLiteral("逾期 %1").arg(s.overdueNodeCount),
                                 s.overdueNodeCount >= 1 ? ui::LabelTone::destructive
                                                         : ui::LabelTone::muted);
    for (QLabel *label : {due_, overdue_}) {
        label->setFont(smaller(label->font()));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        suffix->addWidget(label);
    }
    row->addLayout(suffix);
    // Presses and hovering should land on the tile, not on its labels. This has to follow the
    // building of the row, since widgets in nested layouts become children of the tile only when
    // those layouts join it.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A button's children would take its button-text role and lose their tones.
    for (QLabel *label : findChildren<QLabel *>())
        label->setForegroundRole(QPalette::WindowText);
}

QString StudentSummaryTile::nameText() const {
    // Gives the whole name even while the label shows a cut one. The cast holds because the
    // constructor puts nothing but a StudentTileLine here.
    return static_cast<StudentTileLine *>(name_)->fullText();
}

QString StudentSummaryTile::activityText() const {
    return static_cast<StudentTileLine *>(activity_)->fullText();
}

QString StudentSummaryTile::figuresText() const {
    return static_cast<StudentTileLine *>(figures_)->fullText();
}

bool StudentSummaryTile::showsAnomalyBadge() const {
    return badge_ != nullptr;
}

void StudentSummaryTile::paintEvent(QPaintEvent *) {
    // A tile at rest paints nothing, so whatever lies behind it shows through.
    if (!isHighlighted() && !hasFocus())
        return;
    QPainter painter(this);
    const ui::Theme &theme = ui::themeOf(this);
    painter.fillRect(rect(), theme.accent);
    if (hasFocus()) {
        painter.setPen(QPen(theme.ring, 2));
        // A 2 px pen reaches 1 px to either side of its path. On a 100 x 40 tile the path runs
        // from (1, 1) to (99, 39), so the ring fills the edge without being clipped.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

// ---- TeacherSpectrumStudentsPage
// -----------------------------------------------------------------

TeacherSpectrumStudentsPage::TeacherSpectrumStudentsPage(std::int64_t spectrumProductId,
                                                         std::optional<QString> name,
                                                         QWidget *parent)
    : QWidget(parent)
    , spectrumProductId_(spectrumProductId)
    , name_(std::move(name))
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("TeacherSpectrumStudentsPage"));
    auto *scaffold = new ui::Scaffold();
    auto *header = new ui::Header(title());
    header->addLeading(new app::FBackButton());
    scaffold->setHeader(header);
    auto *bodyHolder = new QWidget();
    // Stays empty, with shown_ at none, until the first refresh().
    body_ = new QStackedLayout(bodyHolder);
    scaffold->setBody(bodyHolder);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // The provider scope is the page stack's, reached once the page stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// A name made only of spaces counts as none. open() passes this same text on to the student's
// page.
QString TeacherSpectrumStudentsPage::title() const {
    const QString trimmed = name_.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("学生列表") : trimmed;
}

QList<StudentSummaryTile *> TeacherSpectrumStudentsPage::tiles() const {
    return shown_ == Shown::list ? tiles_ : QList<StudentSummaryTile *>();
}

void TeacherSpectrumStudentsPage::display(Shown kind, QWidget *view) {
    // Deleted later, not at once, because the call may come from a signal of a widget inside the
    // old view, such as a retry button.
    if (view_)
        view_->deleteLater();
    view_ = view;
    shown_ = kind;
    // All of these point into the view that is going away; tiles() and the getters would hand out
    // dead widgets if one were left.
    column_ = nullptr;
    total_ = count_ = nullptr;
    group_ = nullptr;
    tiles_.clear();
    footer_ = nullptr;
    loadMore_ = nullptr;
    loadMoreError_ = nullptr;
    loadingSpinner_ = nullptr;
    body_->addWidget(view);
    // The old view is still in the stack until it is deleted, so adding the new one does not bring
    // it to the front.
    body_->setCurrentWidget(view);
}

void TeacherSpectrumStudentsPage::refresh() {
    const auto &provider = teacherSpectrumStudentsProvider(spectrumProductId_);
    const auto &value = consumer_.watch(provider);
    // A true result ends the refresh here; the lines below dereference the value without another
    // check.
    if (app::showPendingValue(
            value, value.hasData() && value.value(), shown_, Shown::error, Shown::loading,
            [this] {
                consumer_.container().invalidate(
                    teacherSpectrumStudentsProvider(spectrumProductId_));
            },
            [this](Shown kind, QWidget *view) { display(kind, view); }))
        return;
    const TeacherSpectrumStudentsState &state = *value.value();
    if (state.students.isEmpty()) {
        if (shown_ != Shown::empty)
            display(Shown::empty, mutedNotice(QStringLiteral("暂无学生数据")));
        return;
    }
    // Loaded students keep their place as pages arrive: tiles are only added, unless the list
    // was fetched afresh.
    bool prefix = shown_ == Shown::list && tiles_.size() <= state.students.size();
    // Compares the shared pointers, not the contents: a tile may stay only while the state holds
    // the very object it was built from. With 50 tiles and 100 students the first 50 pairs are
    // checked, and one difference rebuilds the whole list.
    for (int i = 0; prefix && i < tiles_.size(); ++i)
        prefix = tiles_[i]->summary() == state.students[i];
    if (!prefix) {
        auto *content = new QWidget();
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::xl);
        column->setSpacing(ui::space::sm);
        // Has to run before column_, total_, count_ and group_ are set, since display() clears
        // them.
        display(Shown::list, ui::verticalScrollArea(content));
        column_ = column;
        total_ = ui::plainLabel(QString());
        total_->setObjectName(QStringLiteral("studentsTotalLine"));
        QFont bold = total_->font();
        bold.setBold(true);
        total_->setFont(bold);
        column_->addWidget(total_);
        count_ = new ui::ToneLabel(QString(), ui::LabelTone::muted);
        count_->setObjectName(QStringLiteral("studentsCountLine"));
        count_->setFont(smaller(count_->font()));
        column_->addWidget(count_);
        group_ = new ui::TileGroup();
        column_->addWidget(group_);
        // Keeps a short list at the top. The footer's insertion index relies on this being the
        // last item.
        column_->addStretch(1);
    }
    total_->setText(QStringLiteral("已授权学生 %1").arg(state.totalAuthorizedStudents));
    // 50 students with more to come read "当前仅展示前 50 条"; 73 with nothing left read "共展示 73 条".
    count_->setText(state.hasMore ? QStringLiteral("当前仅展示前 %1 条").arg(state.students.size())
                                  : QStringLiteral("共展示 %1 条").arg(state.students.size()));
    // Starts behind the tiles already there: with 50 tiles and 100 students i runs from 50 to 99,
    // while after a rebuild it starts at 0.
    for (int i = int(tiles_.size()); i < state.students.size(); ++i) {
        const auto summary = state.students[i];
        if (!summary)
            continue;
        auto *tile = new StudentSummaryTile(summary);
        // The handler holds its own shared pointer, so the reference given to open() stays valid
        // whatever the state has become by then.
        connect(tile, &QAbstractButton::clicked, this, [this, summary] { open(*summary); });
        group_->addRow(tile);
        tiles_.push_back(tile);
    }

    const bool wantsFooter = state.hasMore || state.isLoadingMore;
    if (!wantsFooter) {
        // The footer lives until the event loop runs again, but its members are cleared now, so
        // the getters report none and a later state that needs a footer builds a new one.
        if (footer_)
            footer_->deleteLater();
        footer_ = nullptr;
        loadMore_ = nullptr;
        loadMoreError_ = nullptr;
        loadingSpinner_ = nullptr;
        return;
    }
    // Built once and kept across refreshes; later states change only the visibility, text and
    // enabling set below.
    if (!footer_) {
        footer_ = new QWidget();
        auto *footerColumn = new QVBoxLayout(footer_);
        footerColumn->setContentsMargins(0, ui::space::sm, 0, 0);
        footerColumn->setSpacing(ui::space::xs);
        loadMoreError_ =
            new ui::ToneLabel(QStringLiteral("加载更多失败，请重试"), ui::LabelTone::destructive);
        loadMoreError_->setObjectName(QStringLiteral("loadMoreError"));
        loadMoreError_->setFont(smaller(loadMoreError_->font()));
        loadMoreError_->setAlignment(Qt::AlignCenter);
        footerColumn->addWidget(loadMoreError_);
        auto *buttonRow = new QHBoxLayout();
        buttonRow->setSpacing(ui::space::sm);
        buttonRow->addStretch(1);
        loadingSpinner_ = new ui::CircularProgress(16);
        loadingSpinner_->setObjectName(QStringLiteral("loadMoreSpinner"));
        buttonRow->addWidget(loadingSpinner_, 0, Qt::AlignVCenter);
        loadMore_ = new ui::Button(QStringLiteral("加载更多"), ui::ButtonVariant::outline);
        loadMore_->setObjectName(QStringLiteral("loadMoreButton"));
        buttonRow->addWidget(loadMore_);
        buttonRow->addStretch(1);
        footerColumn->addLayout(buttonRow);
        // The state is read at the click and not captured, as a captured one would date from the
        // moment the footer was built.
        connect(loadMore_, &QAbstractButton::clicked, this, [this] {
            // Offered only while more can be asked for and none is on its way.
            const auto &current =
                consumer_.container().read(teacherSpectrumStudentsProvider(spectrumProductId_));
            if (!current.hasData() || !current.value() || !current.value()->hasMore ||
                current.value()->isLoadingMore)
                return;
            auto &notifier =
                consumer_.container().notifier(teacherSpectrumStudentsProvider(spectrumProductId_));
            // The callback is empty because the new page or the failure is kept in the notifier's
            // state, from which refresh() draws it.
            QCoro::connect(notifier.loadMore(), this, [] {});
        });
        // Below the tiles, above the trailing stretch.
        column_->insertWidget(column_->count() - 1, footer_);
    }
    // The visibility is set after the widgets have joined the footer, since showing a widget
    // without a parent would open it as a window.
    loadMoreError_->setVisible(state.loadMoreError != nullptr);
    loadMore_->setEnabled(!state.isLoadingMore);
    loadMore_->setText(state.isLoadingMore ? QStringLiteral("加载中") : QStringLiteral("加载更多"));
    loadingSpinner_->setVisible(state.isLoadingMore);
}

// Does nothing when the page has no router around it.
void TeacherSpectrumStudentsPage::open(const protocol::SpectrumStudentSummary &summary) {
    if (router::Router *router = router::PageStack::routerOf(this))
        router->push(app::AppRoutes::authorSpectrumStudentDetailPath(
            spectrumProductId_, summary.learningSpectrumId, summary.displayName, title()));
}

}  // namespace spectrum_management
