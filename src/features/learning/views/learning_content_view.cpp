/*
 * Lays out the learning page for one node: a header, a restriction banner when one applies, and a
 * scrolled column with either section text or a problem and its answer controls. setState()
 * derives the flags once and passes them to the apply methods, which create, update or delete
 * widgets to match. When an answer flow is to be shown, applySplit() moves the scroll area into
 * the upper pane of a split, with the flow below it and the buttons in a row at the bottom; when
 * that ends the scroll area moves back. The methods rely on member pointers turning null once
 * their widget is deleted.
 */
#include "features/learning/views/learning_content_view.h"

#include "features/learning/problem_content_section.h"
#include "features/learning/views/answer_section.h"
#include "features/learning/views/view_parts.h"
#include "features/learning/views/viewer_answer_flow_view.h"
#include "lib/rich_text/json_text.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/section_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/learning/learning.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/learner/learning_page_notifier.h"
#include "services/learner/learning_page_state.h"
#include "services/learner/restriction_copy.h"
#include "services/node_editing/solution_flow/flow_graph.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/node_content/viewer/quill_content_view.h"
#include "widgets/shared/app_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace learning {

using learner::LearningPageNotifier;
using learner::LearningPageState;
using learner::LearningViewContextPtr;

namespace detail {

// Accepts a bare array of ops or an object with an "ops" array; text that does not parse, or has
// another form, counts as nothing to show. An insert of only spaces and line breaks is not
// visible, so a document holding just "\n" gives false.
bool hasVisibleSectionContent(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QStringLiteral("[]"))
        return false;
    const std::optional<delta::Json> decoded = rich_text::parseJson(trimmed);
    if (!decoded)
        return false;
    const delta::Json *ops = nullptr;
    if (decoded->is_array())
        ops = &*decoded;
    else if (decoded->is_object() && decoded->contains("ops") && (*decoded)["ops"].is_array())
        ops = &(*decoded)["ops"];
    if (!ops)
        return false;
    for (const delta::Json &op : *ops) {
        // The key is tested first because operator[] on a const JSON object is undefined for a
        // missing key. Ops without an insert are passed over.
        if (!op.is_object() || !op.contains("insert"))
            continue;
        const delta::Json &insert = op["insert"];
        // An embed counts as visible whatever it holds, since it has no text to measure.
        if (insert.is_object())
            return true;
        if (insert.is_string()) {
            QString value = QString::fromStdString(insert.get<std::string>());
            value.remove(QLatin1Char('\n'));
            if (!value.trimmed().isEmpty())
                return true;
        }
    }
    return false;
}

// At 500 the scale is 1, the shares are 175 and 325 and the minimums 100 and 150. At 200 the scale
// is 0.8, the shares are 70 and 130 and the minimums 80 and 120, so a share can lie below its
// minimum. The minimums together make 250 times the scale, which as computed here does not exceed
// the height.
std::optional<SplitExtents> splitExtents(double height) {
    if (height <= 0)
        return std::nullopt;
    SplitExtents extents;
    extents.scale = std::min(height / 250, 1.0);
    extents.upper = 0.35 * height;
    extents.upperMinimum = 100 * extents.scale;
    extents.lower = height - extents.upper;
    extents.lowerMinimum = 150 * extents.scale;
    return extents;
}

bool showsRestrictionBanner(const LearningPageState &state) {
    using protocol::DegradeLevel;
    // Review mode rules the banner out before the level is looked at.
    if (state.mode() == protocol::LearningMode::review)
        return false;
    const DegradeLevel level = state.degradeLevel();
    return level == DegradeLevel::priceUp || level == DegradeLevel::limited ||
           level == DegradeLevel::depthLimit;
}

// ---- RestrictionBanner --------------------------------------------------------------------------

RestrictionBanner::RestrictionBanner(const LearningPageState &state, QWidget *parent)
    : QWidget(parent)
    , message_(new ui::ToneLabel(QString(), ui::LabelTone::destructive))
    , button_(new ui::Button(QString(), ui::ButtonVariant::outline)) {
    setObjectName(QStringLiteral("restrictionBanner"));
    message_->setObjectName(QStringLiteral("restrictionMessage"));
    message_->setWordWrap(true);
    button_->setObjectName(QStringLiteral("restrictionButton"));
    button_->setButtonSize(ui::ButtonSize::small);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ui::space::xl, ui::space::sm, ui::space::xl, ui::space::sm);
    row->setSpacing(ui::space::lg);
    row->addWidget(message_, 1);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // The operation is fixed while the label comes from the restriction copy, so another text does
    // not change what a press does.
    onPressRun(button_, [](LearningPageNotifier &notifier, LearningViewContextPtr context) {
        return notifier.startReview(std::move(context));
    });
    setState(state);
}

void RestrictionBanner::setState(const LearningPageState &state) {
    // Only the level and the mode vary from call to call; the error type and the scene are fixed
    // arguments.
    const learner::RestrictionCopy copy = learner::getRestrictionCopy(
        state.degradeLevel(), protocol::ErrorType::RiskControlBlockedError, state.mode(),
        learner::RestrictionScene::banner);
    message_->setText(copy.message);
    button_->setText(copy.primaryLabel);
    // A new label changes the width the button wants, so the row is told to measure it again.
    button_->updateGeometry();
    button_->setEnabled(!state.isLoading());
}

void RestrictionBanner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // The colour is read at each paint, so a changed theme shows with the next repaint; at 8
    // percent it only tints what lies behind.
    QColor ground = ui::themeOf(this).destructive;
    ground.setAlphaF(0.08f);
    painter.fillRect(rect(), ground);
}

QString progressText(int number, int count) {
    return QStringLiteral("题目 %1 / %2").arg(number).arg(count);
}

QLabel *progressIndicator(int number, int count, QWidget *parent) {
    auto *label = new ui::ToneLabel(progressText(number, count), ui::LabelTone::muted, parent);
    label->setObjectName(QStringLiteral("progressIndicator"));
    return label;
}

// ---- SplitArea ----------------------------------------------------------------------------------

SplitArea::SplitArea(QWidget *parent)
    : QWidget(parent)
    , panes_(new ui::ResizablePanes(Qt::Vertical, this)) {
    setObjectName(QStringLiteral("learningSplitArea"));
    // Its height is what the page leaves it; the panes' minimums never push the page.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
}

// Asks for the starting share once more. If there is no height yet, applyExtents() returns early
// with the flag still false, and a later resize does the placing.
void SplitArea::placeAgain() {
    ratioPlaced_ = false;
    applyExtents();
}

void SplitArea::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyExtents();
}

void SplitArea::applyExtents() {
    const auto extents = splitExtents(height());
    // The upper pane leaves whenever the split closes, so one pane alone is a normal state here,
    // and it stays hidden until both are in.
    if (!extents || panes_->count() < 2) {
        panes_->hide();
        return;
    }
    panes_->setGeometry(rect());
    panes_->setMinimumExtents(
        {int(std::ceil(extents->upperMinimum)), int(std::ceil(extents->lowerMinimum))});
    panes_->show();
    // The share is set once per placement. Later resizes renew only the geometry and the minimums
    // here, so a divider the learner has moved is not put back. The geometry and minimums come
    // first so that the sizes are set against the current height.
    if (!ratioPlaced_) {
        ratioPlaced_ = true;
        panes_->setSizes({int(std::lround(extents->upper)), int(std::lround(extents->lower))});
    }
}

}  // namespace detail

// ---- LearningContentView ------------------------------------------------------------------------

namespace {

QString modeText(const LearningPageState &state) {
    // Review is tested first, so a review that also has the bfs traversal reads "复习".
    if (state.mode() == protocol::LearningMode::review)
        return QStringLiteral("复习");
    if (state.traversalMode() == protocol::TraversalMode::bfs)
        return QStringLiteral("挑战");
    return QStringLiteral("学习");
}

}  // namespace

LearningContentView::LearningContentView(const LearningPageState &state, QWidget *parent)
    : QWidget(parent)
    , header_(new ui::Header())
    , title_(new mindmap::TitleDeltaRenderer(QString(),
                                             mindmap::TitleRendererOptions{.maxLines = 1}, nullptr))
    , modeLabel_(new ui::ToneLabel(QString(), ui::LabelTone::muted))
    , scroll_(new QScrollArea())
    , column_(new QWidget()) {
    setObjectName(QStringLiteral("LearningContentView"));
    title_->setObjectName(QStringLiteral("learningNodeTitle"));
    modeLabel_->setObjectName(QStringLiteral("learningModeLabel"));
    header_->addLeading(new app::FBackButton());
    // Centred in the header's height, as its own title text is.
    header_->setTitleWidget(ui::column({ui::Stretch{}, title_, ui::Stretch{}}).spacing(0).widget());
    header_->addTrailing(modeLabel_);

    auto *scaffold = new ui::Scaffold();
    scaffold->setHeader(header_);
    auto *body = new QWidget();
    body_ = new QVBoxLayout(body);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    scroll_->setObjectName(QStringLiteral("learningScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(ui::space::xl, ui::space::xl, ui::space::xl, ui::space::xl);
    columnLayout_->setSpacing(ui::space::lg);
    // This stretch stays last: the content is inserted above it at low indexes, which packs the
    // column to the top.
    columnLayout_->addStretch(1);
    scroll_->setWidget(column_);
    body_->addWidget(scroll_, 1);
    scaffold->setBody(body);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    setState(state);
}

LearningContentView::~LearningContentView() = default;

void LearningContentView::setState(const LearningPageState &state) {
    // Without a node nothing is cleared; whatever the page showed before stays.
    if (!state.currentNode())
        return;
    const protocol::ViewerNodeView &node = *state.currentNode();
    const bool isSectionNode = node.kind == protocol::ServerNodeKind::section;
    const bool hasReviewWrongGrant = state.reviewWrongGrantFlow() != nullptr;
    // A pending draft with a further problem leaves only the button that moves on, so the three
    // evaluations are off. The same draft on the last problem gives false here and true below, and
    // the three evaluations are offered. A review grant turns both flags off.
    const bool draftAwaitingNext =
        !hasReviewWrongGrant && state.hasPendingCurrentProblemDraft() && state.hasNextProblem();
    const bool showThreeButtons = !draftAwaitingNext && !hasReviewWrongGrant;
    node_editing::ConstFlowPtr answerFlow;
    // The collapsed flow only decides whether a split is worth opening; the flow view is given the
    // state's own flow. A flow with no segments left after collapsing opens none.
    if (state.currentAnswerFlow())
        answerFlow = node_editing::collapseTopologyOnlyMergeSegments(state.currentAnswerFlow());
    const bool showSplit =
        !isSectionNode && state.isShowAnswer() && answerFlow && !answerFlow->segments.isEmpty();

    applyHeader(state);
    applyBanner(state);
    if (isSectionNode)
        applySection(state);
    else
        applyProblem(state, showThreeButtons, draftAwaitingNext);
    // Comes last because it hides or shows answerSection_, which applyProblem() may have created a
    // moment ago. A section node arrives with showSplit false, so a split left from a problem is
    // closed here.
    applySplit(state, showSplit, showThreeButtons, draftAwaitingNext);
}

// Reads the current node without a test and relies on the one at the top of setState().
void LearningContentView::applyHeader(const LearningPageState &state) {
    title_->setTitle(state.currentNode()->title);
    modeLabel_->setText(modeText(state));
}

void LearningContentView::applyBanner(const LearningPageState &state) {
    if (!detail::showsRestrictionBanner(state)) {
        // Also runs when there is no banner; deleting null then does nothing.
        detail::keepFocus(banner_, this);
        delete banner_.data();
        return;
    }
    if (banner_) {
        banner_->setState(state);
        return;
    }
    // Inserted at index 0, above either the scroll area or the split, whichever fills the page
    // now.
    banner_ = new detail::RestrictionBanner(state);
    body_->insertWidget(0, banner_);
}

// Empties the column of whatever either kind put there; pointers of the kind not shown are null
// and pass through. The stretch and the layout stay.
void LearningContentView::clearColumn() {
    detail::keepFocus(column_, this);
    delete sectionBox_.data();
    // The button sits in a row made to centre it, so the row is deleted and takes the button
    // along; deleting the button alone would leave an empty row in the column.
    delete (readButton_ ? readButton_->parentWidget() : nullptr);
    delete progress_.data();
    delete problemSection_.data();
    delete answerSection_.data();
}

void LearningContentView::applySection(const LearningPageState &state) {
    // Going from one section node to another keeps the button and the box; only a change of kind
    // clears the column.
    if (columnKind_ != ColumnKind::section) {
        clearColumn();
        columnKind_ = ColumnKind::section;
        readButton_ = new ui::Button(QStringLiteral("已阅，继续"), ui::ButtonVariant::primary);
        readButton_->setObjectName(QStringLiteral("sectionReadButton"));
        detail::onPressRun(readButton_,
                           [](LearningPageNotifier &notifier, LearningViewContextPtr context) {
                               return notifier.markSectionReadAndAdvance(std::move(context));
                           });
        columnLayout_->insertWidget(0, detail::centredRow(readButton_, column_));
    }
    const QString &content = state.currentNode()->contentDelta;
    // A node without visible text keeps just the button. Deleting the box takes the content view
    // inside it along, so when text returns the test on sectionContent_ fails and a new box is
    // built.
    if (!detail::hasVisibleSectionContent(content)) {
        delete sectionBox_.data();
    } else if (sectionContent_) {
        sectionContent_->setDeltaJson(content);
    } else {
        auto *box = new QWidget(column_);
        box->setObjectName(QStringLiteral("sectionContentBox"));
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(ui::space::xs);
        boxColumn->addWidget(ui::sectionLabel(QStringLiteral("精讲内容"), box));
        sectionContent_ = new node_content::QuillContentView(content, drillDownNodeTapHandler());
        sectionContent_->setObjectName(QStringLiteral("sectionContent"));
        boxColumn->addWidget(detail::roundedBox(sectionContent_, box));
        sectionBox_ = box;
        // Index 0 puts the box above the button, which was inserted at 0 before it.
        columnLayout_->insertWidget(0, box);
    }
    readButton_->setEnabled(!state.isLoading());
}

void LearningContentView::applyProblem(const LearningPageState &state, bool showThreeButtons,
                                       bool draftAwaitingNext) {
    // Building both parts only on a change of kind lets the answer section live on from problem to
    // problem, and its own setState() notices the new one.
    if (columnKind_ != ColumnKind::problem) {
        clearColumn();
        columnKind_ = ColumnKind::problem;
        problemSection_ =
            new detail::ProblemContentSection(state.currentProblemContent(), state.isLoading());
        answerSection_ =
            new detail::AnswerSection(state, showThreeButtons, draftAwaitingNext, column_);
        columnLayout_->insertWidget(0, problemSection_);
        columnLayout_->insertWidget(1, answerSection_);
    } else {
        problemSection_->setContent(state.currentProblemContent(), state.isLoading());
        answerSection_->setState(state, showThreeButtons, draftAwaitingNext);
    }
    const int problemCount = int(state.currentNode()->problemTokens.size());
    // A node that lists no problems has no position to report, so the line goes away.
    if (problemCount <= 0) {
        delete progress_.data();
        return;
    }
    // The index counts from zero: index 2 of 5 problems reads "题目 3 / 5".
    const int number = state.currentProblemIndex() + 1;
    if (!progress_) {
        progress_ = detail::progressIndicator(number, problemCount);
        // Index 0 pushes the statement and the answer controls down, so the progress stands above
        // both whenever it is created.
        columnLayout_->insertWidget(0, progress_);
    }
    progress_->setText(detail::progressText(number, problemCount));
}

void LearningContentView::applySplit(const LearningPageState &state, bool showSplit,
                                     bool showThreeButtons, bool draftAwaitingNext) {
    if (!showSplit) {
        // The way back runs only if the split was open. The split and its flow region are hidden,
        // not deleted, and serve again the next time.
        if (splitShown_) {
            splitShown_ = false;
            detail::keepFocus(split_, this);
            detail::keepFocus(actionRow_, this);
            split_->hide();
            // Clears any minimum height set while the scroll area was a pane, so it can shrink
            // freely in the page again.
            scroll_->setMinimumHeight(0);
            // The scroll area takes the split's slot, below the banner if there is one. Putting it
            // in this layout also takes it out of the pane, leaving the split with its lower pane
            // alone.
            body_->insertWidget(body_->indexOf(split_), scroll_, 1);
            // The row's evaluation or continue button is its child and goes with it, so the next
            // opening builds them anew.
            delete actionRow_.data();
        }
        if (answerSection_)
            answerSection_->show();
        return;
    }
    if (!split_) {
        split_ = new detail::SplitArea();
        lower_ = new QWidget();
        lower_->setObjectName(QStringLiteral("learningFlowRegion"));
        auto *lowerColumn = new QVBoxLayout(lower_);
        lowerColumn->setContentsMargins(ui::space::xl, ui::space::sm, ui::space::xl, ui::space::sm);
        lowerColumn->setSpacing(ui::space::sm);
        flowHeading_ = ui::sectionLabel(QStringLiteral("逻辑脉络"), lower_);
        flowHeading_->setObjectName(QStringLiteral("flowHeading"));
        lowerColumn->addWidget(flowHeading_);
        auto *box = new detail::RoundedBox(detail::RoundedBox::Clip::rounded, lower_);
        box->setObjectName(QStringLiteral("flowBox"));
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(1, 1, 1, 1);
        flowView_ = new ViewerAnswerFlowView(state.currentAnswerFlow(), box);
        boxColumn->addWidget(flowView_);
        lowerColumn->addWidget(box, 1);
        // Only the lower pane is added here; the scroll area goes in front of it at index 0 each
        // time the split opens.
        split_->panes()->addWidget(lower_);
        body_->addWidget(split_, 1);
        split_->hide();
    } else {
        flowView_->setFlow(state.currentAnswerFlow());
    }
    if (!splitShown_) {
        splitShown_ = true;
        // Leaves the page's layout before it enters the pane, so that two places do not both lay
        // it out.
        body_->removeWidget(scroll_);
        split_->panes()->insertWidget(0, scroll_);
        split_->show();
        // Each opening starts from the 35 to 65 share; while the split stays open, new states
        // leave the divider alone.
        split_->placeAgain();
    }
    // The action row below takes over these controls. This runs on each call, not just on opening,
    // because applyProblem() may have built a new answer section while the split was open.
    if (answerSection_) {
        detail::keepFocus(answerSection_, this);
        answerSection_->hide();
    }

    // The action row, outside any scrolling.
    if (!actionRow_) {
        auto *row = new QWidget();
        row->setObjectName(QStringLiteral("learningActionRow"));
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(ui::space::xl, ui::space::sm, ui::space::xl, ui::space::lg);
        actionRow_ = row;
        // Added at the end, after the split, so it stays at the bottom of the page.
        body_->addWidget(row);
    }
    const bool hasReviewWrongGrant = state.reviewWrongGrantFlow() != nullptr;
    // With a grant both flags arrive false, which EvaluationButtons would take as its "做对了，继续"
    // form, so the continue button has to stand in its place. The row holds one of the two at a
    // time, and the other is deleted first.
    if (hasReviewWrongGrant) {
        detail::keepFocus(actionEvaluation_, this);
        delete actionEvaluation_.data();
        if (!reviewContinue_) {
            reviewContinue_ = new detail::ReviewWrongContinueButton(state, actionRow_);
            actionRow_->layout()->addWidget(reviewContinue_);
        }
        reviewContinue_->setState(state);
    } else {
        detail::keepFocus(reviewContinue_, this);
        delete reviewContinue_.data();
        if (!actionEvaluation_) {
            actionEvaluation_ =
                new EvaluationButtons(state, showThreeButtons, draftAwaitingNext, actionRow_);
            actionRow_->layout()->addWidget(actionEvaluation_);
        }
        // Passes the flags on each call, so a row that was kept changes its form when a draft
        // appears or is gone.
        actionEvaluation_->setState(state, showThreeButtons, draftAwaitingNext);
    }
}

}  // namespace learning
