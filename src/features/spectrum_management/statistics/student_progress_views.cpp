/*
 * Builds the widgets that show one student's figures, review stages and preview entry, and
 * prepares what a read-only preview opens with. The widgets are filled once, in their
 * constructors, and offer no setters, so new data needs new widgets. Presses leave through
 * callbacks the owner passes in. openStudentPreview gets its arguments from spectrumPreviewArgs,
 * adds the viewer's fields and hands them to the preview page; a null result on the way ends with
 * nothing opened.
 */
#include "features/spectrum_management/statistics/student_progress_views.h"

#include "features/spectrum_management/statistics/teacher_spectrum_students.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/flow_layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/learning/learning.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/content_init_args.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/error_display.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace spectrum_management {

namespace {

// Scales the size in points, so the font must have one: Qt reports -1 for a font sized in pixels.
// With the default factor a 10 pt font becomes 8.5 pt.
QFont smallerFont(QFont font, double factor = 0.85) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// Works on its own copy, so the label's font changes only when the caller sets the result.
QFont boldFont(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

// Labels inside a button would take its button-text role and lose their tones.
void keepLabelTones(QWidget *button) {
    // The search is recursive but sees only children that exist at the call, so a constructor must
    // call this after its last label is in the layout.
    for (QLabel *label : button->findChildren<QLabel *>())
        label->setForegroundRole(QPalette::WindowText);
    // Without this a press on a label would land on the label first; letting it through makes the
    // whole tile one press target.
    for (QWidget *child : button->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Must run inside the pressable's own paintEvent, since Qt allows painting on a widget only there.
// The ground comes first so that the focus ring stays visible on top of it.
void paintPressHighlight(ui::Pressable *pressable, bool always = false) {
    const ui::Theme &theme = ui::themeOf(pressable);
    QPainter painter(pressable);
    painter.setRenderHint(QPainter::Antialiasing);
    if (always || pressable->isHighlighted()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.secondary);
        painter.drawRoundedRect(QRectF(pressable->rect()), ui::metrics::radius,
                                ui::metrics::radius);
    }
    if (pressable->hasFocus()) {
        painter.setPen(QPen(theme.ring, 2));
        painter.setBrush(Qt::NoBrush);
        // A 2 px pen straddles its path by 1 px on each side. Moving the path in by 1 px keeps the
        // full ring inside the widget, where the outer half would otherwise be clipped.
        painter.drawRoundedRect(QRectF(pressable->rect()).adjusted(1, 1, -1, -1),
                                ui::metrics::radius, ui::metrics::radius);
    }
}

// The preview entry: a tile that shows its ground while hovered.
class PreviewEntry : public ui::Pressable {
public:
    explicit PreviewEntry(QWidget *parent = nullptr)
        : Pressable(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent *) override { paintPressHighlight(this); }
};

}  // namespace

// ---- MetricChip ----------------------------------------------------------------------------

MetricChip::MetricChip(const QString &label, const QString &value, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("metricChip"));
    auto *column = new QVBoxLayout(this);
    // The right margin belongs to the chip itself, so neighbouring chips in a row keep their
    // distance.
    column->setContentsMargins(0, 0, ui::space::lg, 0);
    column->setSpacing(2);
    label_ = new ui::ToneLabel(label, ui::LabelTone::muted);
    label_->setFont(smallerFont(label_->font()));
    value_ = ui::plainLabel(value);
    value_->setFont(boldFont(value_->font()));
    column->addWidget(label_);
    column->addWidget(value_);
}

QString MetricChip::label() const {
    return label_->text();
}

QString MetricChip::value() const {
    return value_->text();
}

// ---- StudentSummaryCard --------------------------------------------------------------------

StudentSummaryCard::StudentSummaryCard(const protocol::SpectrumStudentDetail &detail,
                                       const QString &spectrumName, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("studentSummaryCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::lg);
    column->setSpacing(ui::space::md);
    auto *who = new QHBoxLayout();
    who->setSpacing(ui::space::lg);
    // Aligned to the top so the avatar stays beside the name when the caution line makes the
    // column taller.
    who->addWidget(new app::Avator(detail.avatarUrl, 40), 0, Qt::AlignTop);
    auto *names = new QVBoxLayout();
    names->setSpacing(2);
    // Names from the server are cut to the card's width: one of any length must not widen it.
    auto *name = new ui::ElidedLabel(detail.displayName);
    name->setObjectName(QStringLiteral("studentName"));
    name->setFont(boldFont(name->font()));
    names->addWidget(name);
    spectrumName_ = new ui::ElidedLabel(spectrumName, ui::LabelTone::muted);
    spectrumName_->setObjectName(QStringLiteral("spectrumName"));
    names->addWidget(spectrumName_);
    // caution_ stays null for other students, and showsCaution() answers from that pointer alone.
    if (detail.isAnomalousLearning) {
        caution_ =
            new ui::ToneLabel(QStringLiteral("该学生近期数据需谨慎解读"), ui::LabelTone::muted);
        caution_->setFont(smallerFont(caution_->font()));
        names->addWidget(caution_);
    }
    // The stretch gives the names all the width the avatar leaves, which is the width the elided
    // labels are cut to.
    who->addLayout(names, 1);
    column->addLayout(who);

    auto *figures = new ui::FlowLayout();
    // The order here is the order on screen and also the order of chips(), so moving an entry
    // changes what an index into that list means.
    const std::pair<QString, QString> metrics[] = {
        {QStringLiteral("最近活跃"), detail::_formatLastActive(detail.lastActiveAt)},
        {QStringLiteral("7天访问"), QString::number(detail.visits7d)},
        {QStringLiteral("7天下钻"), QString::number(detail.drillDowns7d)},
        {QStringLiteral("7天首次看答"), QString::number(detail.answerViews7d)},
        {QStringLiteral("掌握情况"), detail::_formatMasteryValue(detail)},
        {QStringLiteral("待复习"), QString::number(detail.dueNodeCount)},
        {QStringLiteral("逾期"), QString::number(detail.overdueNodeCount)},
    };
    for (const auto &metric : metrics) {
        auto *chip = new MetricChip(metric.first, metric.second);
        figures->addWidget(chip);
        chips_.push_back(chip);
    }
    column->addLayout(figures);
}

QString StudentSummaryCard::spectrumNameText() const {
    return spectrumName_->text();
}

void StudentSummaryCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::themeOf(this).secondary);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- ProficiencyTile and ProficiencyList --------------------------------------------------------

ProficiencyTile::ProficiencyTile(const ProficiencyRow &row, QWidget *parent)
    : Pressable(parent)
    , row_(row) {
    setObjectName(QStringLiteral("proficiencyTile"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(ui::space::md, ui::space::sm, ui::space::md, ui::space::sm);
    line->setSpacing(ui::space::lg);
    // A row may come without a node; its title is then empty, but the tile is still built.
    auto *title = new mindmap::TitleDeltaRenderer(row.node ? row.node->title : QString(),
                                                  mindmap::TitleRendererOptions{.maxLines = 1});
    title->setObjectName(QStringLiteral("proficiencyTitle"));
    // Ignored drops the title's own width from the layout's reckoning. Together with the stretch
    // below, the title gets what the stage and the next review leave, and a long one cannot widen
    // the list.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(title, 1, Qt::AlignVCenter);
    // A row without a status and a status without a stage both reach the formatter as an empty
    // optional, so they read the same. The next review below works the same way.
    stage_ =
        new ui::ToneLabel(formatReviewStage(row.status ? row.status->reviewStage : std::nullopt),
                          ui::LabelTone::muted);
    next_ =
        new ui::ToneLabel(formatNextReview(row.status ? row.status->nextReviewTime : std::nullopt),
                          ui::LabelTone::muted);
    for (QLabel *label : {stage_, next_}) {
        label->setFont(smallerFont(label->font()));
        line->addWidget(label);
    }
    // Has to follow the loop above: the labels become children of the tile only when the layout
    // takes them.
    keepLabelTones(this);
}

QString ProficiencyTile::stageText() const {
    return stage_->text();
}

QString ProficiencyTile::nextText() const {
    return next_->text();
}

void ProficiencyTile::paintEvent(QPaintEvent *) {
    paintPressHighlight(this);
}

ProficiencyList::ProficiencyList(const QList<ProficiencyRow> &rows, NodeTap onNodeTap,
                                 QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("proficiencyList"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const ProficiencyRow &row : rows) {
        auto *tile = new ProficiencyTile(row);
        // The lambda keeps its own copies of the callback and the node pointer, so the tap does
        // not depend on `rows` outliving the constructor.
        connect(tile, &QAbstractButton::clicked, this, [onNodeTap, node = row.node] {
            // Either may be empty: a list can be shown without a handler, and a row without a node
            // does nothing when pressed.
            if (onNodeTap && node)
                onNodeTap(node);
        });
        column->addWidget(tile);
        tiles_.push_back(tile);
    }
}

// ---- ReadonlyPreviewBlock ------------------------------------------------------------------

ReadonlyPreviewBlock::ReadonlyPreviewBlock(const std::shared_ptr<protocol::Spectrum> &spectrum,
                                           const std::shared_ptr<protocol::ServerNode> &node,
                                           std::function<void()> onPress, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("readonlyPreviewBlock"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Returning early here leaves entry_ and subtitle_ null. paintEvent, entry() and subtitle()
    // take that as the sign of the empty state, so both must stay unset on this path.
    if (!spectrum || !node) {
        // The message needs margins of its own because paintEvent fills the whole block behind it.
        column->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::lg);
        column->addWidget(
            new ui::ToneLabel(QStringLiteral("暂无可预览的题谱内容"), ui::LabelTone::muted));
        return;
    }
    auto *entry = new PreviewEntry();
    entry->setObjectName(QStringLiteral("readonlyPreviewEntry"));
    entry_ = entry;
    auto *texts = new QVBoxLayout(entry);
    texts->setContentsMargins(ui::space::md, ui::space::sm, ui::space::md, ui::space::sm);
    texts->setSpacing(2);
    auto *title = ui::plainLabel(QStringLiteral("预览题谱内容"));
    title->setFont(boldFont(title->font()));
    texts->addWidget(title);
    // Every kind other than a section is titled as a problem. The last argument is the fallback
    // text handed to the title function.
    const QString start = rich_text::plainNodeTitle(
        rich_text::TitleNode{node->title, node->kind == protocol::ServerNodeKind::section
                                              ? rich_text::TitleNodeKind::section
                                              : rich_text::TitleNodeKind::problem},
        QStringLiteral("未命名节点"));
    subtitle_ = new ui::ToneLabel(QStringLiteral("以根节点入口进入只读预览：") + start,
                                  ui::LabelTone::muted);
    subtitle_->setWordWrap(true);
    // Wrapped text is held to two lines plus 2 px: a line spacing of 16 px gives at most 34 px. A
    // longer title is cut off there instead of stretching the block.
    subtitle_->setMaximumHeight(subtitle_->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(subtitle_);
    // Called once both texts are in the entry's layout, for the same reason as in ProficiencyTile.
    keepLabelTones(entry);
    connect(entry, &QAbstractButton::clicked, this, [onPress] {
        if (onPress)
            onPress();
    });
    column->addWidget(entry);
}

QString ReadonlyPreviewBlock::subtitle() const {
    return subtitle_ ? subtitle_->text() : QString();
}

void ReadonlyPreviewBlock::paintEvent(QPaintEvent *) {
    // With an entry, PreviewEntry draws its own ground while highlighted; filling the block here
    // too would make it look highlighted all the time.
    if (entry_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::themeOf(this).secondary);
    painter.drawRoundedRect(QRectF(rect()), ui::metrics::radius, ui::metrics::radius);
}

QWidget *progressSectionTitle(const QString &text) {
    auto *label = new ui::ToneLabel(text, ui::LabelTone::muted);
    label->setObjectName(QStringLiteral("progressSectionTitle"));
    // The two changes combine: a 10 pt label font ends up at 9 pt and semibold.
    label->setFont(boldFont(smallerFont(label->font(), 0.9)));
    return label;
}

QWidget *progressEmptySection(const QString &text) {
    auto *label = new ui::ToneLabel(text, ui::LabelTone::muted);
    label->setObjectName(QStringLiteral("progressEmptySection"));
    // Lets a long message break over lines rather than set the section's minimum width.
    label->setWordWrap(true);
    return label;
}

std::shared_ptr<node_editing::ContentInitArgs>
spectrumPreviewArgs(QWidget *context, const std::shared_ptr<protocol::ServerNode> &node,
                    const std::shared_ptr<protocol::Spectrum> &spectrum, const QString &tag) {
    // Missing input gives null silently, while a failed index below gives null after reporting the
    // error. The caller sees the same result for both.
    if (!context || !node || !spectrum)
        return nullptr;
    // Declared outside the try block because the arguments below take it over once indexing has
    // succeeded.
    node_editing::ConstIndexPtr index;
    try {
        index = std::make_shared<const mindmap::MindmapIndex>(
            mindmap::MindmapIndex::Args{.spectrum = spectrum});
    } catch (...) {
        // Else the tap would do nothing visible.
        const std::exception_ptr error = std::current_exception();
        app::WidgetErrorDisplay display(context);
        app::ErrorHandler::handle(error, app::stackTraceOf(error), tag, &display);
        return nullptr;
    }
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    // A missing id becomes 0 here instead of being refused. openStudentPreview checks the id
    // beforehand, so its previews carry a real one.
    args->spectrumId = spectrum->id.value_or(0);
    args->node = node;
    args->index = std::move(index);
    args->initialProblemIndex = 0;
    node_editing::PreviewFlowSource flows;
    QList<node_editing::ConstFlowPtr> list;
    // A spectrum without flows still gets a flow source, holding an empty list.
    if (spectrum->solutionFlows)
        for (const auto &flow : *spectrum->solutionFlows)
            list.push_back(flow);
    flows.flows = list;
    args->flowSource = std::move(flows);
    return args;
}

void openStudentPreview(QWidget *context, const std::shared_ptr<protocol::ServerNode> &node,
                        const std::shared_ptr<protocol::Spectrum> &spectrum,
                        const node_editing::ViewerPreviewSource &source, const QString &tag) {
    // Checked before the arguments are built, so a spectrum without an id is neither indexed nor
    // reported as an error.
    if (!spectrum || !spectrum->id)
        return;
    auto args = spectrumPreviewArgs(context, node, spectrum, tag);
    // Nothing more to show at this point: an indexing failure has already been reported.
    if (!args)
        return;
    // These three fields are what set a viewer's preview apart from the general arguments. The
    // learning spectrum id is copied out of `source`, so it agrees with the source stored beside
    // it.
    args->viewerReadonly = true;
    args->learningSpectrumId = source.learningSpectrumId;
    args->viewerPreviewSource = source;
    node_content::previewNode(std::move(args), context);
}

}  // namespace spectrum_management
