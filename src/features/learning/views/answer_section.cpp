/*
 * Maps the page state onto the controls under a problem and ties their presses to notifier
 * operations. The widgets take the state at construction and again through setState(), which
 * updates whether buttons are enabled and, in the composite ones, replaces children when their
 * form changes. AnswerSection reduces the state and its two flags to a Shape; apply() compares
 * that with the one last built and calls rebuild() only on a difference, so an equal Shape keeps
 * its buttons. Whether the final answer is revealed is decided in that view itself and is reset
 * when the problem key changes.
 */
#include "features/learning/views/answer_section.h"

#include "features/learning/views/view_parts.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/section_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/learning/learning.h"
#include "services/learner/learning_page_notifier.h"
#include "services/learner/learning_page_state.h"
#include "shared/node_content/viewer/restricted_final_answer_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace learning {

using learner::LearningPageNotifier;
using learner::LearningPageState;
using learner::LearningViewContextPtr;
using protocol::UnderstandType;

namespace {

QVBoxLayout *bareColumn(QWidget *widget) {
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::md);
    return column;
}

// The operation holds nothing but the type; the notifier and the context are passed in when it
// runs, so it can be made while the buttons are still being built.
detail::LearningOperation recordUnderstand(UnderstandType type) {
    return [type](LearningPageNotifier &notifier, LearningViewContextPtr context) {
        return notifier.recordUnderstand(std::move(context), type);
    };
}

}  // namespace

// ---- SingleNextButton ---------------------------------------------------------------------------

SingleNextButton::SingleNextButton(const LearningPageState &state, bool isNext, QWidget *parent)
    : QWidget(parent)
    , button_(new ui::Button(isNext ? QStringLiteral("下一题") : QStringLiteral("做对了，继续"),
                             ui::ButtonVariant::primary))
    , isNext_(isNext) {
    setObjectName(QStringLiteral("singleNextButton"));
    button_->setObjectName(QStringLiteral("nextButton"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(button_);
    row->addStretch(1);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        // Read at the press, so the latest setState() decides. While another problem follows, even
        // the "做对了，继续" form only moves on and this handler records no evaluation; with none
        // following, that form records a good one.
        if (isNext_ || hasNextProblem_) {
            detail::runLearningOperation(
                button_, [](LearningPageNotifier &notifier, LearningViewContextPtr) {
                    return notifier.nextProblem();
                });
            return;
        }
        detail::runLearningOperation(button_, recordUnderstand(UnderstandType::good));
    });
    // Brings hasNextProblem_ and the enabled flag in line with the state before a first press can
    // happen.
    setState(state);
}

void SingleNextButton::setState(const LearningPageState &state) {
    hasNextProblem_ = state.hasNextProblem();
    button_->setEnabled(!state.isLoading());
}

// ---- ThreeButtonsRow ----------------------------------------------------------------------------

ThreeButtonsRow::ThreeButtonsRow(const LearningPageState &state, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("threeButtonsRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ui::space::sm);
    // Name, text, look and evaluation stand together per button, and the order here is the order
    // from left to right.
    const struct {
        const char *name;
        QString text;
        ui::ButtonVariant variant;
        UnderstandType type;
    } entries[] = {
        {"easyButton", QStringLiteral("熟练，继续"), ui::ButtonVariant::primary,
         UnderstandType::easy},
        {"goodButton", QStringLiteral("不熟练，查看解析"), ui::ButtonVariant::secondary,
         UnderstandType::good},
        {"wrongButton", QStringLiteral("不对，查看解析"), ui::ButtonVariant::destructive,
         UnderstandType::wrong},
    };
    for (const auto &entry : entries) {
        auto *button = new ui::Button(entry.text, entry.variant, this);
        button->setObjectName(QLatin1String(entry.name));
        // Equal widths: each takes a third of the row, whatever its text.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The ignored policy takes the text out of the width share, so this minimum is what keeps
        // a narrow row from cutting a label. In such a row the widths may differ.
        button->setMinimumWidth(button->sizeHint().width());
        detail::onPressRun(button, recordUnderstand(entry.type));
        row->addWidget(button, 1);
        buttons_ << button;
    }
    setState(state);
}

void ThreeButtonsRow::setState(const LearningPageState &state) {
    for (ui::Button *button : buttons_)
        button->setEnabled(!state.isLoading());
}

// ---- EvaluationButtons --------------------------------------------------------------------------

EvaluationButtons::EvaluationButtons(const LearningPageState &state, bool showThreeButtons,
                                     bool nextOnly, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("evaluationButtons"));
    bareColumn(this);
    // Neither form yet: the first call builds one.
    showThreeButtons_ = !showThreeButtons;
    // Inverting both flags is certain to give another form: a wanted form 0 is compared with 1 or
    // 2, and a wanted 1 or 2 is compared with 0.
    nextOnly_ = !nextOnly;
    setState(state, showThreeButtons, nextOnly);
}

void EvaluationButtons::setState(const LearningPageState &state, bool showThreeButtons,
                                 bool nextOnly) {
    // nextOnly outranks showThreeButtons, so (true, true) and (false, true) are both form 0, and
    // going from one to the other keeps the button. Comparing the raw flags would rebuild for
    // nothing.
    const auto formOf = [](bool three, bool next) { return next ? 0 : three ? 1 : 2; };
    if (formOf(showThreeButtons, nextOnly) != formOf(showThreeButtons_, nextOnly_) ||
        (!single_ && !three_)) {
        // Both calls come before the deletes, while the old child still exists; at least one of
        // the two pointers is null.
        detail::keepFocus(single_, this);
        detail::keepFocus(three_, this);
        // Deleting null does nothing, and the guarded pointers turn null by themselves, so
        // afterwards just the child built below is set.
        delete single_.data();
        delete three_.data();
        if (nextOnly)
            single_ = new SingleNextButton(state, true, this);
        else if (showThreeButtons)
            three_ = new ThreeButtonsRow(state, this);
        else
            single_ = new SingleNextButton(state, false, this);
        layout()->addWidget(single_ ? static_cast<QWidget *>(single_) : three_);
    }
    showThreeButtons_ = showThreeButtons;
    nextOnly_ = nextOnly;
    // A child that was kept is brought up to date here; one built just above gets the same state a
    // second time, which changes nothing.
    if (single_)
        single_->setState(state);
    if (three_)
        three_->setState(state);
}

namespace detail {

// ---- ReviewWrongContinueButton ------------------------------------------------------------------

ReviewWrongContinueButton::ReviewWrongContinueButton(const LearningPageState &state,
                                                     QWidget *parent)
    : QWidget(parent)
    , button_(new ui::Button(QStringLiteral("继续复习"), ui::ButtonVariant::primary)) {
    setObjectName(QStringLiteral("reviewWrongContinue"));
    button_->setObjectName(QStringLiteral("reviewContinueButton"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(button_);
    row->addStretch(1);
    // This button has one fixed operation, so later states change only whether it can be pressed.
    onPressRun(button_, [](LearningPageNotifier &notifier, LearningViewContextPtr context) {
        return notifier.continueAfterReviewWrongGrant(std::move(context));
    });
    setState(state);
}

void ReviewWrongContinueButton::setState(const LearningPageState &state) {
    button_->setEnabled(!state.isLoading());
}

// ---- Cards --------------------------------------------------------------------------------------

QWidget *answerMessageCard(const QString &message, QWidget *parent) {
    auto *label = ui::plainLabel(message);
    label->setWordWrap(true);
    auto *card = roundedBox(label, parent);
    card->setObjectName(QStringLiteral("answerMessageCard"));
    label->setObjectName(QStringLiteral("answerMessage"));
    return card;
}

QWidget *finalAnswerPanel(const QString &finalAnswerDelta, QWidget *parent) {
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("finalAnswerPanel"));
    auto *column = bareColumn(panel);
    column->setSpacing(ui::space::xs);
    column->addWidget(ui::sectionLabel(QStringLiteral("最终答案"), panel));
    auto *view = new node_content::RestrictedFinalAnswerView(finalAnswerDelta);
    view->setObjectName(QStringLiteral("finalAnswerView"));
    column->addWidget(roundedBox(view, panel));
    return panel;
}

// ---- AnswerSection ------------------------------------------------------------------------------

namespace {

// The loaded content's token comes first, and the state's own token stands in until there is
// content. When both carry the same token, content arriving later leaves the key equal and so does
// not count as another problem.
std::optional<QString> problemKeyOf(const LearningPageState &state) {
    if (const auto &content = state.currentProblemContent())
        return content->problemToken;
    return state.currentProblemToken();
}

}  // namespace

AnswerSection::AnswerSection(const LearningPageState &state, bool showThreeButtons,
                             bool draftAwaitingNext, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("answerSection"));
    bareColumn(this);
    // Seeding the key makes the setState() below a plain update instead of a change of problem.
    problemKey_ = problemKeyOf(state);
    setState(state, showThreeButtons, draftAwaitingNext);
}

// Defined here because the header only forward declares LearningPageState, and the unique_ptr
// needs the complete type to delete it.
AnswerSection::~AnswerSection() = default;

void AnswerSection::setState(const LearningPageState &state, bool showThreeButtons,
                             bool draftAwaitingNext) {
    // Has to come before apply(), because shapeOf() reads the flag; otherwise the next problem
    // would open with its final answer already showing.
    if (const auto key = problemKeyOf(state); key != problemKey_) {
        problemKey_ = key;
        finalAnswerRevealed_ = false;
    }
    // A copy is kept because the check button calls apply() later, when no state is being passed
    // in.
    state_ = std::make_unique<LearningPageState>(state);
    showThreeButtons_ = showThreeButtons;
    draftAwaitingNext_ = draftAwaitingNext;
    apply();
}

AnswerSection::Shape AnswerSection::shapeOf(const LearningPageState &state) const {
    const auto &content = state.currentProblemContent();
    Shape shape;
    shape.showThreeButtons = showThreeButtons_;
    shape.draftAwaitingNext = draftAwaitingNext_;
    const std::optional<QString> finalAnswer =
        content ? std::optional<QString>(content->finalAnswerDelta) : std::nullopt;
    const bool visible = node_content::hasVisibleRestrictedFinalAnswer(finalAnswer);
    shape.detailed = content && content->hasDetailedAnswer;
    // The order of the tests decides. Without content, and with the answer not shown, loading
    // gives an empty body and anything else the fallback message. Once the page shows the answer,
    // the detailed and check cases are out. Otherwise a problem with a visible final answer starts
    // as check and turns to checked after the press, while one without goes to askDetailed if it
    // has a detailed answer.
    if (!content && !state.isShowAnswer()) {
        shape.shownCase = state.isLoading() ? Case::nothing : Case::fallback;
    } else if (state.isShowAnswer()) {
        shape.shownCase = visible ? Case::fallbackWithAnswer : Case::fallback;
    } else if (!visible) {
        shape.shownCase = shape.detailed ? Case::askDetailed : Case::fallback;
    } else {
        shape.shownCase = finalAnswerRevealed_ ? Case::checked : Case::check;
    }
    // The text is filled in just for the two cases that display it, so a change to a hidden answer
    // causes no rebuild. Reading content in the fallback case relies on a missing final answer
    // counting as not visible.
    if (shape.shownCase == Case::fallbackWithAnswer || shape.shownCase == Case::checked)
        shape.finalAnswer = content->finalAnswerDelta;
    return shape;
}

void AnswerSection::apply() {
    const Shape shape = shapeOf(*state_);
    // built_ starts empty, and an empty optional equals no Shape, so the first call builds.
    if (built_ != shape)
        rebuild(shape);
    // Loading is not a field of Shape, so this runs on each call, including right after a rebuild,
    // whose new buttons have not been given the loading state yet.
    const bool enabled = !state_->isLoading();
    for (const QPointer<ui::Button> &button : buttons_)
        if (button)
            button->setEnabled(enabled);
    // Passes the flags the buttons were built with, so their form stays as it is here and changes
    // only through rebuild().
    if (evaluation_)
        evaluation_->setState(*state_, evaluationThree_, evaluationNextOnly_);
}

ui::Button *AnswerSection::outlineButton(const QString &text, QWidget *body) {
    auto *button = new ui::Button(text, ui::ButtonVariant::outline);
    body->layout()->addWidget(centredRow(button, body));
    // Being in this list is what lets apply() disable the button; one added to the body another
    // way would stay pressable during loading.
    buttons_ << button;
    return button;
}

void AnswerSection::addEvaluation(QWidget *body, bool showThreeButtons, bool nextOnly) {
    evaluationThree_ = showThreeButtons;
    evaluationNextOnly_ = nextOnly;
    evaluation_ = new EvaluationButtons(*state_, showThreeButtons, nextOnly, body);
    body->layout()->addWidget(evaluation_);
}

void AnswerSection::rebuild(const Shape &shape) {
    built_ = shape;
    // The old body outlives this call, so its buttons leave the list first and later calls of
    // apply() touch just the new ones.
    buttons_.clear();
    evaluation_ = nullptr;
    if (body_) {
        keepFocus(body_, this);
        // A press on a button inside may be running now: it goes once that is done.
        body_->hide();
        // Until then the old body is still in the layout, but a hidden widget takes no room there,
        // so the two bodies are not seen together.
        body_->deleteLater();
    }
    auto *body = new QWidget(this);
    body_ = body;
    bareColumn(body);
    layout()->addWidget(body);

    const auto showDetailed = [this](const QString &text, QWidget *in) {
        ui::Button *button = outlineButton(text, in);
        button->setObjectName(QStringLiteral("showDetailedAnswerButton"));
        onPressRun(button, [](LearningPageNotifier &notifier, LearningViewContextPtr context) {
            return notifier.showAnswer(std::move(context));
        });
    };
    // Captures the locals by reference, which holds because it is called only within this function
    // and is not stored.
    const auto fallback = [&](bool withAnswer) {
        if (withAnswer)
            body->layout()->addWidget(finalAnswerPanel(shape.finalAnswer, body));
        body->layout()->addWidget(answerMessageCard(noAnswerContentMessage, body));
        addEvaluation(body, shape.showThreeButtons, shape.draftAwaitingNext);
    };

    switch (shape.shownCase) {
    case Case::nothing:
        break;
    case Case::fallback:
        fallback(false);
        break;
    case Case::fallbackWithAnswer:
        fallback(true);
        break;
    case Case::askDetailed:
        showDetailed(QStringLiteral("查看详细解析"), body);
        // No self-evaluation is offered in this case; a draft waiting for the next problem adds
        // just the button that moves on.
        if (shape.draftAwaitingNext)
            addEvaluation(body, false, true);
        break;
    case Case::checked:
        body->layout()->addWidget(finalAnswerPanel(shape.finalAnswer, body));
        // The message card takes the button's place when there is no detailed answer, so the
        // learner is told so and still gets the evaluation below.
        if (shape.detailed)
            showDetailed(QStringLiteral("没做对，查看详细解析"), body);
        else
            body->layout()->addWidget(answerMessageCard(noDetailedAnswerMessage, body));
        addEvaluation(body, shape.showThreeButtons, shape.draftAwaitingNext);
        break;
    case Case::check: {
        ui::Button *check = outlineButton(QStringLiteral("核对答案"), body);
        check->setObjectName(QStringLiteral("checkAnswerButton"));
        // Local to the view: nothing is asked of the server.
        connect(check, &QAbstractButton::clicked, this, [this] {
            // The flag turns check into checked, so apply() finds a new Shape and replaces the
            // body that holds this very button. The deferred deletion in rebuild() is what lets
            // this handler return to a live button.
            finalAnswerRevealed_ = true;
            apply();
        });
        if (shape.draftAwaitingNext)
            addEvaluation(body, false, true);
        break;
    }
    }
    // The nothing case leaves the body without children, and hiding it keeps it from taking room
    // in the column.
    body->setVisible(shape.shownCase != Case::nothing);
}

}  // namespace detail

}  // namespace learning
