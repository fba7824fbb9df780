#pragma once

// The open node of the learning page: the header with the node's title and the mode, the
// restriction banner, and below either the section's lecture with "已阅，继续", the problem with
// its answer section, or, once an answer flow is shown, the problem above "逻辑脉络" in two
// resizable regions with the evaluation row under them. A new state updates the parts that
// changed: the answer section and the flow canvas live as long as the view.

#include "features/learning/problem_content_section.h"
#include "features/learning/views/answer_section.h"
#include "features/learning/views/viewer_answer_flow_view.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace learner {
class LearningPageState;
}

namespace mindmap {
class TitleDeltaRenderer;
}

namespace ui {
class Button;
class Header;
class ResizablePanes;
}  // namespace ui

namespace learning {

namespace detail {

// Whether a section's Delta JSON holds anything to read: some text besides line breaks and
// white space, or an embed.
bool hasVisibleSectionContent(const QString &text);

// The two regions of the split at a height: none at or below 0; the scale s = min(H / 250, 1);
// the upper region 0.35 H (at least 100 s), the lower one the rest (at least 150 s).
struct SplitExtents {
    double scale = 0;
    double upper = 0;
    double upperMinimum = 0;
    double lower = 0;
    double lowerMinimum = 0;
};
std::optional<SplitExtents> splitExtents(double height);

// Whether the page shows the restriction banner: outside review, at priceUp, limited and
// depthLimit.
bool showsRestrictionBanner(const learner::LearningPageState &state);

// A strip in the destructive colour with the restriction's message and its button, which
// starts review.
class RestrictionBanner : public QWidget {
    Q_OBJECT

public:
    explicit RestrictionBanner(const learner::LearningPageState &state, QWidget *parent = nullptr);
    void setState(const learner::LearningPageState &state);
    QLabel *message() const { return message_; }
    ui::Button *button() const { return button_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *message_;
    ui::Button *button_;
};

// "题目 N / M"; the indicator shows it dimmed.
QString progressText(int number, int count);
QLabel *progressIndicator(int number, int count, QWidget *parent = nullptr);

// The two regions of the split layout; the extents follow its height.
class SplitArea : public QWidget {
    Q_OBJECT

public:
    explicit SplitArea(QWidget *parent = nullptr);
    ui::ResizablePanes *panes() const { return panes_; }
    // The regions start again at their initial heights.
    void placeAgain();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyExtents();

    ui::ResizablePanes *panes_;
    bool ratioPlaced_ = false;
};

}  // namespace detail

class LearningContentView : public QWidget {
    Q_OBJECT

public:
    explicit LearningContentView(const learner::LearningPageState &state,
                                 QWidget *parent = nullptr);
    ~LearningContentView() override;

    void setState(const learner::LearningPageState &state);

    // ---- Parts, for tests and the gallery (null while not shown)
    ui::Header *header() const { return header_; }
    mindmap::TitleDeltaRenderer *titleView() const { return title_; }
    QLabel *modeLabel() const { return modeLabel_; }
    detail::RestrictionBanner *banner() const { return banner_; }
    QLabel *progress() const { return progress_; }
    QWidget *sectionBox() const { return sectionBox_; }
    node_content::QuillContentView *sectionContent() const { return sectionContent_; }
    ui::Button *sectionReadButton() const { return readButton_; }
    detail::ProblemContentSection *problemSection() const { return problemSection_; }
    detail::AnswerSection *answerSection() const { return answerSection_; }
    QScrollArea *scrollArea() const { return scroll_; }
    // The split layout; shown only with a usable answer flow.
    detail::SplitArea *splitArea() const { return split_; }
    QLabel *flowHeading() const { return flowHeading_; }
    ViewerAnswerFlowView *answerFlowView() const { return flowView_; }
    QWidget *actionRow() const { return actionRow_; }
    EvaluationButtons *actionEvaluation() const { return actionEvaluation_; }
    detail::ReviewWrongContinueButton *reviewContinue() const { return reviewContinue_; }
    bool showsSplit() const { return splitShown_; }

private:
    void applyHeader(const learner::LearningPageState &state);
    void applyBanner(const learner::LearningPageState &state);
    void applySection(const learner::LearningPageState &state);
    void applyProblem(const learner::LearningPageState &state, bool showThreeButtons,
                      bool draftAwaitingNext);
    void applySplit(const learner::LearningPageState &state, bool showSplit, bool showThreeButtons,
                    bool draftAwaitingNext);
    void clearColumn();

    ui::Header *header_;
    mindmap::TitleDeltaRenderer *title_;
    QLabel *modeLabel_;
    QVBoxLayout *body_;
    QScrollArea *scroll_;
    QWidget *column_;
    QVBoxLayout *columnLayout_;
    detail::SplitArea *split_ = nullptr;
    QWidget *lower_ = nullptr;
    QPointer<detail::RestrictionBanner> banner_;
    // What the column holds: a section's parts or a problem's.
    enum class ColumnKind { none, section, problem };
    ColumnKind columnKind_ = ColumnKind::none;
    QPointer<QWidget> sectionBox_;
    QPointer<node_content::QuillContentView> sectionContent_;
    QPointer<ui::Button> readButton_;
    QPointer<QLabel> progress_;
    QPointer<detail::ProblemContentSection> problemSection_;
    QPointer<detail::AnswerSection> answerSection_;
    QLabel *flowHeading_ = nullptr;
    QPointer<ViewerAnswerFlowView> flowView_;
    QPointer<QWidget> actionRow_;
    QPointer<EvaluationButtons> actionEvaluation_;
    QPointer<detail::ReviewWrongContinueButton> reviewContinue_;
    bool splitShown_ = false;
};

}  // namespace learning
