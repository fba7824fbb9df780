/*
 * Shows one student's progress in a product, from the loading view to a scrolling column of
 * sections. The page watches the detail's provider and builds the content widget once a detail is
 * there; that widget then stays until a loading or error view takes its place. The content derives
 * its sections from the one detail and puts a short note where data is absent. Nodes chosen in the
 * sections and the preview block all lead to _openPreview(), which adds the ids the viewer needs.
 * The header's title is renewed at each change of view, as the loaded name may replace the one the
 * page was opened with.
 */
#include "features/spectrum_management/statistics/teacher_student_spectrum_detail_page.h"

#include "features/spectrum_management/statistics/drill_views.h"
#include "features/spectrum_management/statistics/student_progress_views.h"
#include "features/spectrum_management/statistics/teacher_student_spectrum_detail.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "protocol/features/learning/learning.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/content_init_args.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/centred_progress.h"
#include "widgets/shared/shown_body.h"

#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace spectrum_management {

namespace detail {

// The loaded page's body: one scrolling column of the four sections.
class _TeacherStudentDetailContent : public QWidget {
public:
    _TeacherStudentDetailContent(std::shared_ptr<protocol::SpectrumStudentDetail> detail,
                                 std::int64_t spectrumProductId,
                                 std::optional<QString> spectrumName, QWidget *parent = nullptr);

    // Set by the constructor for the page's getters. drill_ and proficiency_ stay null when a note
    // takes the section's place.
    StudentSummaryCard *summary_ = nullptr;
    QWidget *drill_ = nullptr;
    ProficiencyList *proficiency_ = nullptr;
    ReadonlyPreviewBlock *preview_ = nullptr;

private:
    void _openPreview(const std::shared_ptr<protocol::ServerNode> &node,
                      const std::shared_ptr<protocol::Spectrum> &spectrum);

    // Shared ownership keeps the detail for _openPreview(), which runs long after the constructor.
    std::shared_ptr<protocol::SpectrumStudentDetail> detail_;
    std::int64_t spectrumProductId_;
};

_TeacherStudentDetailContent::_TeacherStudentDetailContent(
    std::shared_ptr<protocol::SpectrumStudentDetail> studentDetail, std::int64_t spectrumProductId,
    std::optional<QString> spectrumName, QWidget *parent)
    : QWidget(parent)
    , detail_(std::move(studentDetail))
    , spectrumProductId_(spectrumProductId) {
    setObjectName(QStringLiteral("_TeacherStudentDetailContent"));
    // Taken from the member, as the parameter has been moved from.
    const protocol::SpectrumStudentDetail &d = *detail_;
    // Null when either the learning copy or its spectrum is absent; the sections below test this
    // one pointer for both cases.
    const std::shared_ptr<protocol::Spectrum> spectrum =
        d.learningSpectrum ? d.learningSpectrum->spectrum : nullptr;
    // The spectrum's own name comes first, then the one handed to the page, then a general word.
    // Blank names are passed over.
    const QString shownName =
        _pickNonBlank(spectrum ? spectrum->spectrumName : std::optional<QString>(), spectrumName)
            .value_or(QStringLiteral("题谱"));

    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::xl);
    column->setSpacing(ui::space::md);

    column->addWidget(progressSectionTitle(QStringLiteral("学生摘要")));
    summary_ = new StudentSummaryCard(d, shownName);
    column->addWidget(summary_);

    column->addWidget(progressSectionTitle(QStringLiteral("来源/目标热点图")));
    // A missing spectrum is told apart from a spectrum without drill records, so it is tested
    // first. Statistics with no edges count as no records.
    if (!spectrum)
        column->addWidget(progressEmptySection(QStringLiteral("题谱数据异常")));
    else if (!d.drillStats || d.drillStats->edges.isEmpty())
        column->addWidget(progressEmptySection(QStringLiteral("暂无下钻记录")));
    else {
        // The handler captures the shared pointer by value, so the spectrum lives as long as the
        // view that can ask for a preview.
        drill_ = new DrillTreeOverview(
            spectrum, d.drillStats,
            [this, spectrum](const std::shared_ptr<protocol::ServerNode> &node) {
                _openPreview(node, spectrum);
            });
        column->addWidget(drill_);
    }

    column->addWidget(progressSectionTitle(QStringLiteral("节点熟练度（复习阶段）")));
    if (!spectrum) {
        column->addWidget(progressEmptySection(QStringLiteral("题谱数据异常")));
    } else {
        // d.learningSpectrum needs no check here, because spectrum can be non-null only when it is
        // set.
        const QList<ProficiencyRow> rows =
            proficiencyRows(spectrum.get(), d.learningSpectrum->learningStatuses);
        // Covers absent statuses as well as statuses of which none belongs to a problem node.
        if (rows.isEmpty()) {
            column->addWidget(progressEmptySection(QStringLiteral("暂无学习进度")));
        } else {
            proficiency_ = new ProficiencyList(
                rows, [this, spectrum](const std::shared_ptr<protocol::ServerNode> &node) {
                    _openPreview(node, spectrum);
                });
            column->addWidget(proficiency_);
        }
    }

    column->addWidget(progressSectionTitle(QStringLiteral("只读题谱内容预览")));
    // Null without a spectrum or without nodes. The preview block is built all the same and
    // receives the null pointers.
    const std::shared_ptr<protocol::ServerNode> start =
        spectrum ? _pickPreviewNode(*spectrum) : nullptr;
    preview_ = new ReadonlyPreviewBlock(spectrum, start,
                                        [this, spectrum, start] { _openPreview(start, spectrum); });
    column->addWidget(preview_);
    column->addStretch(1);

    // Wrapped only after the column is filled, since QScrollArea wants its widget's layout in
    // place before it takes the widget.
    auto *scroll = ui::verticalScrollArea(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

// The common way into the viewer for all the sections. The source names author analytics as the
// origin and carries two ids: the learning copy's from the loaded detail and the product's from
// the page.
void _TeacherStudentDetailContent::_openPreview(
    const std::shared_ptr<protocol::ServerNode> &node,
    const std::shared_ptr<protocol::Spectrum> &spectrum) {
    node_editing::ViewerPreviewSource source;
    source.kind = node_editing::ViewerPreviewSourceKind::authorAnalytics;
    source.learningSpectrumId = detail_->learningSpectrumId;
    source.spectrumProductId = spectrumProductId_;
    openStudentPreview(this, node, spectrum, source,
                       QStringLiteral("_TeacherStudentDetailContent._openPreview"));
}

}  // namespace detail

TeacherStudentSpectrumDetailPage::TeacherStudentSpectrumDetailPage(
    std::int64_t spectrumProductId, std::int64_t learningSpectrumId,
    std::optional<QString> displayName, std::optional<QString> spectrumName, QWidget *parent)
    : QWidget(parent)
    , spectrumProductId_(spectrumProductId)
    , learningSpectrumId_(learningSpectrumId)
    , displayName_(std::move(displayName))
    , spectrumName_(std::move(spectrumName))
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("TeacherStudentSpectrumDetailPage"));
    auto *scaffold = new ui::Scaffold();
    // No name has been loaded yet, so the title starts with the one passed in. The header is kept
    // in a member because display() sets its title again.
    header_ = new ui::Header(title());
    header_->addLeading(new app::FBackButton());
    scaffold->setHeader(header_);
    auto *bodyHolder = new QWidget();
    // Empty until the first refresh() puts a view in it.
    body_ = new QStackedLayout(bodyHolder);
    scaffold->setBody(bodyHolder);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // The provider scope is the page stack's, reached once the page stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

QWidget *TeacherStudentSpectrumDetailPage::content() const {
    return content_;
}

// Like the getters after it, null while a loading or error view shows.
StudentSummaryCard *TeacherStudentSpectrumDetailPage::summaryCard() const {
    return content_ ? content_->summary_ : nullptr;
}

// Also null when the content shows a note in place of the drill tree.
QWidget *TeacherStudentSpectrumDetailPage::drillOverview() const {
    return content_ ? content_->drill_ : nullptr;
}

// Also null when the content has no rows to list.
ProficiencyList *TeacherStudentSpectrumDetailPage::proficiencyList() const {
    return content_ ? content_->proficiency_ : nullptr;
}

ReadonlyPreviewBlock *TeacherStudentSpectrumDetailPage::previewBlock() const {
    return content_ ? content_->preview_ : nullptr;
}

// Finds the notes by their object name, so that name must match the one the notes are given where
// they are made. Without content the list is empty.
QStringList TeacherStudentSpectrumDetailPage::sectionMessages() const {
    QStringList messages;
    if (content_)
        for (QLabel *label :
             content_->findChildren<QLabel *>(QStringLiteral("progressEmptySection")))
            messages << label->text();
    return messages;
}

// The server's name wins over the one the page was opened with; a blank one counts as absent in
// both cases.
QString TeacherStudentSpectrumDetailPage::title() const {
    return detail::_pickNonBlank(loadedName_, displayName_).value_or(QStringLiteral("学生详情"));
}

void TeacherStudentSpectrumDetailPage::display(Shown kind, QWidget *view) {
    // Deleted later because a signal from inside the old view, such as its retry button, may still
    // be running.
    if (view_)
        view_->deleteLater();
    view_ = view;
    shown_ = kind;
    // The cast relies on refresh() passing Shown::content only with a
    // _TeacherStudentDetailContent. For other kinds content_ must become null, or the getters
    // would reach into the view being deleted.
    content_ = kind == Shown::content ? static_cast<detail::_TeacherStudentDetailContent *>(view)
                                      : nullptr;
    body_->addWidget(view);
    // The old view stays in the stack until its deletion, so the new one has to be brought
    // forward.
    body_->setCurrentWidget(view);
    header_->setTitle(title());
}

void TeacherStudentSpectrumDetailPage::refresh() {
    const auto &provider =
        teacherStudentSpectrumDetailProvider({spectrumProductId_, learningSpectrumId_});
    const auto &value = consumer_.watch(provider);
    // A null detail counts as no value. After a false result the code below dereferences both the
    // value and the detail.
    if (app::showPendingValue(
            value, value.hasData() && *value.value(), shown_, Shown::error, Shown::loading,
            [this] {
                consumer_.container().invalidate(teacherStudentSpectrumDetailProvider(
                    {spectrumProductId_, learningSpectrumId_}));
            },
            [this](Shown kind, QWidget *view) { display(kind, view); }))
        return;
    // Content on show is not rebuilt for another value, which keeps its scroll position and
    // widgets. It is built again only after a loading or error view has changed shown_.
    if (shown_ == Shown::content)
        return;
    const StudentDetailPtr &loaded = *value.value();
    // Set before display(), which reads it through title() for the header.
    loadedName_ = loaded->displayName;
    display(Shown::content,
            new detail::_TeacherStudentDetailContent(loaded, spectrumProductId_, spectrumName_));
}

}  // namespace spectrum_management
