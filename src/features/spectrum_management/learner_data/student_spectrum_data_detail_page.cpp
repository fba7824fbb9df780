/*
 * Shows two independent sections under one header: the drill-down tree and the proficiency list.
 * Each section has a slot widget and a Shown value that change together through place(), and
 * refresh() brings both up to date from their own providers. The drill section is keyed by the
 * spectrum's id, the proficiency section by the learning copy's id. A click on a node in either
 * section ends in _openPreview(), with the spectrum that section was built from.
 */
#include "features/spectrum_management/learner_data/student_spectrum_data_detail_page.h"

#include "features/spectrum_management/learner_data/student_data_state.h"
#include "features/spectrum_management/statistics/drill_views.h"
#include "features/spectrum_management/statistics/student_progress_views.h"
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
#include <QTimer>
#include <QVBoxLayout>

namespace spectrum_management {

StudentSpectrumDataDetailPage::StudentSpectrumDataDetailPage(
    std::shared_ptr<protocol::LearningSpectrum> access, QWidget *parent)
    : QWidget(parent)
    , access_(std::move(access))
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("StudentSpectrumDataDetailPage"));
    // The rest of the page relies on this check: the refresh methods and _openPreview()
    // dereference access_, its spectrum or its id without testing them again.
    const bool usable = access_ && access_->spectrum && access_->id;
    if (usable)
        title_ = access_->spectrum->spectrumName;
    auto *scaffold = new ui::Scaffold();
    auto *header = new ui::Header(title_);
    header->addLeading(new app::FBackButton());
    scaffold->setHeader(header);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    if (!usable) {
        // Nothing to ask the server about.
        auto *notice = new ui::ToneLabel(QStringLiteral("题谱数据异常"), ui::LabelTone::muted);
        notice->setObjectName(QStringLiteral("spectrumDataBroken"));
        notice->setAlignment(Qt::AlignCenter);
        scaffold->setBody(notice);
        // Leaving here means column_, drill_ and proficiency_ stay null and no first refresh is
        // queued, so no provider is watched for a broken entry.
        return;
    }

    auto *content = new QWidget();
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(ui::space::xl, ui::space::lg, ui::space::xl, ui::space::xl);
    column_->setSpacing(ui::space::md);
    column_->addWidget(progressSectionTitle(QStringLiteral("下钻最多")));
    // Until the first refresh, which a later turn runs.
    drill_ = new QWidget();
    drill_->setObjectName(QStringLiteral("pendingSection"));
    column_->addWidget(drill_);
    column_->addWidget(progressSectionTitle(QStringLiteral("节点熟练度（复习阶段）")));
    proficiency_ = new QWidget();
    proficiency_->setObjectName(QStringLiteral("pendingSection"));
    column_->addWidget(proficiency_);
    column_->addStretch(1);
    auto *scroll = ui::verticalScrollArea(content);
    scaffold->setBody(scroll);
    // The provider scope is the page stack's, reached once the page stands in it.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

QString StudentSpectrumDataDetailPage::title() const {
    return title_;
}

// Swaps one section in place, so it keeps its position under its title. slot and shown are
// references to the members of either section, which keeps the two in step. replaceWidget takes
// the old widget out of the layout but does not delete it, hence deleteLater, which also lets a
// handler of that widget finish first.
void StudentSpectrumDataDetailPage::place(QWidget *&slot, Shown &shown, Shown kind, QWidget *view) {
    column_->replaceWidget(slot, view);
    slot->deleteLater();
    slot = view;
    shown = kind;
}

void StudentSpectrumDataDetailPage::refresh() {
    refreshDrill();
    refreshProficiency();
}

void StudentSpectrumDataDetailPage::refreshDrill() {
    const auto &value = consumer_.watch(studentDataDrillStatsProvider(access_->spectrumId));
    if (app::showPendingValue(
            value, value.hasData(), drillShown_, Shown::error, Shown::loading,
            [this] {
                consumer_.container().invalidate(
                    studentDataDrillStatsProvider(access_->spectrumId));
            },
            [this](Shown kind, QWidget *view) { place(drill_, drillShown_, kind, view); }))
        return;
    const std::shared_ptr<protocol::DrillDownStats> &stats = *value.value();
    // Missing statistics and statistics without edges read the same to the learner. The check on
    // drillShown_ keeps a repeated refresh from replacing the notice with an identical one.
    if (!stats || stats->edges.isEmpty()) {
        if (drillShown_ != Shown::empty)
            place(drill_, drillShown_, Shown::empty,
                  progressEmptySection(QStringLiteral("暂无下钻记录")));
        return;
    }
    if (drillShown_ == Shown::list)
        return;
    // Titles come from the list entry's spectrum: the page's own.
    const std::shared_ptr<protocol::Spectrum> spectrum = access_->spectrum;
    place(drill_, drillShown_, Shown::list,
          new DrillTreeOverview(
              spectrum, stats, [this, spectrum](const std::shared_ptr<protocol::ServerNode> &node) {
                  _openPreview(node, spectrum);
              }));
}

// Unlike the drill section this one has no error view: it shows a spinner while there is neither
// data nor error, and treats an error as a missing copy. The remaining checks run from the copy
// itself to its statuses, its spectrum and finally its rows, each relying on the one before.
void StudentSpectrumDataDetailPage::refreshProficiency() {
    const auto &value = consumer_.watch(studentDataLearningSpectrumProvider(*access_->id));
    if (!value.hasData() && !value.hasError()) {
        if (proficiencyShown_ != Shown::loading)
            place(proficiency_, proficiencyShown_, Shown::loading, app::centredProgress());
        return;
    }
    // The notifier turns a failure into none; an error left over reads the same.
    const std::shared_ptr<protocol::LearningSpectrum> fetched =
        value.hasData() ? *value.value() : nullptr;
    if (!fetched || !fetched->learningStatuses || fetched->learningStatuses->isEmpty()) {
        if (proficiencyShown_ != Shown::empty)
            place(proficiency_, proficiencyShown_, Shown::empty,
                  progressEmptySection(QStringLiteral("暂无学习进度")));
        return;
    }
    // Statuses without a spectrum leave no nodes to list them against, so the section goes blank
    // under its title instead of claiming there is no progress.
    if (!fetched->spectrum) {
        if (proficiencyShown_ != Shown::nothing)
            place(proficiency_, proficiencyShown_, Shown::nothing, new QWidget());
        return;
    }
    // Both conditions matter: the same copy is built again if a spinner or notice took the list's
    // place meanwhile, and another copy replaces a list already on screen.
    if (proficiencyShown_ == Shown::list && rowsSource_ == fetched.get())
        return;
    const QList<ProficiencyRow> rows =
        proficiencyRows(fetched->spectrum.get(), fetched->learningStatuses);
    // A copy can have statuses and still give no rows, so the empty notice is needed a second time
    // here.
    if (rows.isEmpty()) {
        if (proficiencyShown_ != Shown::empty)
            place(proficiency_, proficiencyShown_, Shown::empty,
                  progressEmptySection(QStringLiteral("暂无学习进度")));
        return;
    }
    rowsSource_ = fetched.get();
    // The click handler captures this pointer by value, which keeps the fetched spectrum alive as
    // long as the list, even if the provider moves on to another copy.
    const std::shared_ptr<protocol::Spectrum> spectrum = fetched->spectrum;
    place(proficiency_, proficiencyShown_, Shown::list,
          new ProficiencyList(rows,
                              [this, spectrum](const std::shared_ptr<protocol::ServerNode> &node) {
                                  _openPreview(node, spectrum);
                              }));
}

// The spectrum differs by caller, the list entry's own for the drill section and the fetched one
// for proficiency, but the source names the same learning copy for both.
void StudentSpectrumDataDetailPage::_openPreview(
    const std::shared_ptr<protocol::ServerNode> &node,
    const std::shared_ptr<protocol::Spectrum> &spectrum) {
    node_editing::ViewerPreviewSource source;
    source.kind = node_editing::ViewerPreviewSourceKind::viewer;
    source.learningSpectrumId = *access_->id;
    openStudentPreview(this, node, spectrum, source,
                       QStringLiteral("StudentSpectrumDataDetailPage._openPreview"));
}

}  // namespace spectrum_management
