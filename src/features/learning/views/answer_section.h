#pragma once

// What the learner can do under the open problem's statement: check the final answer, ask for
// the detailed answer, and evaluate their own understanding. The views only choose what shows and
// which notifier operation a press calls; every control is disabled while the page loads.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace learner {
class LearningPageState;
}

namespace ui {
class Button;
}

namespace learning {

// One centred primary button: "下一题" (`isNext`) or "做对了，继续".
class SingleNextButton : public QWidget {
    Q_OBJECT

public:
    SingleNextButton(const learner::LearningPageState &state, bool isNext,
                     QWidget *parent = nullptr);
    // The loading flag and whether more problems follow, as the press will see them.
    void setState(const learner::LearningPageState &state);
    ui::Button *button() const { return button_; }
    bool isNext() const { return isNext_; }

private:
    ui::Button *button_;
    bool isNext_;
    bool hasNextProblem_ = false;
};

// "熟练，继续", "不熟练，查看解析" and "不对，查看解析" in equal widths.
class ThreeButtonsRow : public QWidget {
    Q_OBJECT

public:
    explicit ThreeButtonsRow(const learner::LearningPageState &state, QWidget *parent = nullptr);
    void setState(const learner::LearningPageState &state);
    QList<ui::Button *> buttons() const { return buttons_; }

private:
    QList<ui::Button *> buttons_;
};

// The single next button when only that is offered, else the three evaluations, else the
// single button that records a good evaluation (or moves on while problems follow).
class EvaluationButtons : public QWidget {
    Q_OBJECT

public:
    EvaluationButtons(const learner::LearningPageState &state, bool showThreeButtons, bool nextOnly,
                      QWidget *parent = nullptr);
    // The same form keeps its buttons.
    void setState(const learner::LearningPageState &state, bool showThreeButtons, bool nextOnly);
    // One of the two, the other null.
    SingleNextButton *single() const { return single_; }
    ThreeButtonsRow *three() const { return three_; }

private:
    QPointer<SingleNextButton> single_;
    QPointer<ThreeButtonsRow> three_;
    bool showThreeButtons_ = false;
    bool nextOnly_ = false;
};

namespace detail {

// "继续复习", after a review answer marked wrong granted its flow.
class ReviewWrongContinueButton : public QWidget {
    Q_OBJECT

public:
    explicit ReviewWrongContinueButton(const learner::LearningPageState &state,
                                       QWidget *parent = nullptr);
    void setState(const learner::LearningPageState &state);
    ui::Button *button() const { return button_; }

private:
    ui::Button *button_;
};

// A bordered, rounded box with a message.
QWidget *answerMessageCard(const QString &message, QWidget *parent = nullptr);
// "最终答案" over a bordered, rounded box with the filtered final answer.
QWidget *finalAnswerPanel(const QString &finalAnswerDelta, QWidget *parent = nullptr);

inline const QString noAnswerContentMessage = QStringLiteral("当前题目暂无可展示的答案内容。");
inline const QString noDetailedAnswerMessage = QStringLiteral("该题暂无详细解析。");

class AnswerSection : public QWidget {
    Q_OBJECT

public:
    AnswerSection(const learner::LearningPageState &state, bool showThreeButtons,
                  bool draftAwaitingNext, QWidget *parent = nullptr);
    ~AnswerSection() override;

    // Another problem hides the checked final answer again.
    void setState(const learner::LearningPageState &state, bool showThreeButtons,
                  bool draftAwaitingNext);
    bool finalAnswerRevealed() const { return finalAnswerRevealed_; }
    // Null when the section shows none.
    EvaluationButtons *evaluationButtons() const { return evaluation_; }

private:
    enum class Case {
        nothing,
        fallback,
        fallbackWithAnswer,
        askDetailed,
        checked,
        check,
    };
    struct Shape {
        Case shownCase = Case::nothing;
        QString finalAnswer;
        bool detailed = false;
        bool showThreeButtons = false;
        bool draftAwaitingNext = false;
        bool operator==(const Shape &) const = default;
    };

    Shape shapeOf(const learner::LearningPageState &state) const;
    void apply();
    void rebuild(const Shape &shape);
    void addEvaluation(QWidget *body, bool showThreeButtons, bool nextOnly);
    ui::Button *outlineButton(const QString &text, QWidget *body);

    std::unique_ptr<learner::LearningPageState> state_;
    bool showThreeButtons_ = false;
    bool draftAwaitingNext_ = false;
    bool finalAnswerRevealed_ = false;
    std::optional<QString> problemKey_;
    std::optional<Shape> built_;
    QPointer<QWidget> body_;
    QPointer<EvaluationButtons> evaluation_;
    // The form the evaluation buttons were built in.
    bool evaluationThree_ = false;
    bool evaluationNextOnly_ = false;
    QList<QPointer<ui::Button>> buttons_;
};

}  // namespace detail

}  // namespace learning
