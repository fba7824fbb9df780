#pragma once

// The learning page on "/learning/7" in the learner's themed window against the fake server. The
// page's notifier is the real one; tests that need a state the server cannot easily lead to
// publish it on the notifier directly.

#include "features/learning/learning_page.h"
#include "features/learning/problem_content_section.h"
#include "features/learning/views/answer_section.h"
#include "features/learning/views/learning_content_view.h"
#include "features/learning/views/mode_selection_view.h"
#include "features/learning/views/viewer_answer_flow_view.h"
#include "learning_fixture.h"
#include "services/config/route_providers.h"
#include "services/learner/learning_page_notifier.h"
#include "services/learner/learning_page_state.h"

#include <QScrollArea>

namespace learning_test {

// The real notifier with its publishing open to tests.
class PublishingLearningNotifier : public learner::LearningPageNotifier {
public:
    using learner::LearningPageNotifier::publish;
};

class LearningPageFixture : public LearningFixture {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {learner::learningPageProvider.overrideWith(
            [] { return std::make_shared<PublishingLearningNotifier>(); })};
    }
    void SetUp() override {
        LearningFixture::SetUp();
        realLearningPage = true;
        scriptCopies({learningCopy(7, 70)});
        server.replyAlways("viewerProblem", "getProblemByToken",
                           {.body = recordJson(problemContent(QStringLiteral("p1")))});
        // The route's page wrapper publishes the access id; here the test does.
        routeHold = root->listen(app::routeLearningAccessIdProvider, [](auto *, auto &) {});
        root->notifier(app::routeLearningAccessIdProvider).set(7);
    }
    void TearDown() override {
        routeHold.close();
        LearningFixture::TearDown();
    }

    // Shows the window and goes to the page, which shows the mode choice once its state is there.
    void openPage(ui::Brightness brightness = ui::Brightness::light, QSize size = {900, 640}) {
        showWindow(brightness, size);
        router->go(QStringLiteral("/learning/7"));
        ASSERT_TRUE(test_support::waitUntil([&] {
            return page() && page()->modeSelection() && page()->modeSelection()->isVisible();
        }));
    }

    learning::LearningPage *page() const {
        return stack ? qobject_cast<learning::LearningPage *>(stack->topPage()) : nullptr;
    }
    learning::LearningContentView *content() const {
        return page() ? page()->contentView() : nullptr;
    }
    PublishingLearningNotifier &notifier() {
        return static_cast<PublishingLearningNotifier &>(
            root->notifier(learner::learningPageProvider));
    }
    learner::LearningPageState pageState() {
        return *root->read(learner::learningPageProvider).value();
    }
    // Publishes the state and lets the page follow it.
    void publish(const learner::LearningPageState &state) {
        notifier().publish(state);
        test_support::drainEvents();
    }
    // A problem node with two problems open on its first one, its content loaded.
    static learner::LearningPageState onProblem(learner::LearningPageState::Changes changes = {}) {
        learner::LearningPageState state = learner::LearningPageState(7).copyWith({
            .currentNode =
                problemNode(QStringLiteral("n1"), {QStringLiteral("p1"), QStringLiteral("p2")}),
            .currentProblemContent = problemContent(QStringLiteral("p1")),
        });
        return state.copyWith(changes);
    }

    // The visible widget of that name on the page; none when there is none.
    template <class T = QWidget>
    T *shown(const QString &name) const {
        if (!page())
            return nullptr;
        for (T *widget : page()->findChildren<T *>(name))
            if (widget->isVisibleTo(window.get()))
                return widget;
        return nullptr;
    }
    ui::Button *button(const QString &name) const { return shown<ui::Button>(name); }

    // Clicks the button once it is laid out; false when it is not there.
    bool press(const QString &name) {
        ui::Button *target = nullptr;
        if (!test_support::waitUntil([&] {
                target = button(name);
                return target && !target->geometry().isEmpty();
            }))
            return false;
        QTest::mouseClick(target, Qt::LeftButton);
        return true;
    }

    // The "提示" dialogs open now.
    QList<ui::Dialog *> errorDialogs() const {
        QList<ui::Dialog *> found;
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            if (auto *dialog = qobject_cast<ui::Dialog *>(overlay);
                dialog && dialog->titleLabel()->text() == QStringLiteral("提示"))
                found << dialog;
        return found;
    }
    static QString dialogMessage(ui::Dialog *dialog) {
        auto *label = qobject_cast<QLabel *>(dialog->body());
        if (!label)
            label = dialog->body()->findChild<QLabel *>();
        return label ? label->text() : QString();
    }
    void closeDialog(ui::Dialog *dialog) {
        test_support::finishAnimations(window.get());
        QTest::mouseClick(dialog->actions().last(), Qt::LeftButton);
        ASSERT_TRUE(test_support::waitUntil([&] { return !errorDialogs().contains(dialog); }));
    }

    QByteArray lastBody(const char *method) const {
        const QList<QByteArray> all = bodies(method);
        return all.isEmpty() ? QByteArray() : all.last();
    }

    state::Subscription routeHold;
};

}  // namespace learning_test
