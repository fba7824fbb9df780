#pragma once

// The learner's steps in the program's window: the home's card and the learning page it opens,
// a page's shown buttons, the search opened from the home's button with a query sent by Enter,
// what a row's access control says, the request dialog and its actions, and access asked for
// through it.

#include "app/app.h"
#include "app/home/first_use_manifesto.h"
#include "author_window_steps.h"
#include "features/learning/learning_page.h"
#include "features/learning/search_spectrum_product_page.h"
#include "features/learning/viewer_client.h"
#include "features/learning/views/mode_selection_view.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "shared/cards/spectrum_card.h"
#include "support/await_task.h"
#include "support/fake_server.h"
#include "support/learning_records.h"
#include "widgets/shared/client_switch.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace app_test {

// Signed in, the home's switch turned to the learner's side, the first-use manifesto closed
// whenever it greets the user, until the learner's home has settled with nothing over it; null,
// with a failure, when it never does.
inline learning::ViewerClient *openLearnerHome(app::Running &running) {
    QWidget *window = running.window.get();
    learning::ViewerClient *home = nullptr;
    if (!test_support::waitUntil([&] {
            const auto open = ui::Overlay::openOverlays(window);
            if (!open.isEmpty()) {
                if (auto *manifesto = qobject_cast<app::FirstUseManifestoDialog *>(open.last()))
                    clickAt(manifesto->actions().first());
                return false;
            }
            app::ClientSwitch *clientSwitch = visibleIn<app::ClientSwitch>(window);
            if (clientSwitch && clientSwitch->value()) {
                clickAt(clientSwitch);
                return false;
            }
            home = visibleIn<learning::ViewerClient>(window);
            return home && home->settled();
        })) {
        ADD_FAILURE() << "the learner's home with nothing over it";
        return nullptr;
    }
    return home;
}

// A learner's home holding the learning copies `accesses` (a JSON list), with no spectrums of
// their own and no requests waiting.
inline void replyLearnerHome(test_support::FakeServer &server, const QByteArray &accesses) {
    server.replyAlways("spectrum", "findSpectrums", {.body = "[]"});
    server.replyAlways("viewerAccess", "getAccesses", {.body = accesses});
    server.replyAlways("spectrumAccess", "getPendingAccessRequests", {.body = "[]"});
    server.replyAlways("spectrumAccess", "getMyAccessRequests", {.body = "[]"});
    server.replyAlways("socialize", "findMyFriendRequests", {.body = "[]"});
}

// A learning copy of one problem node holding "p1" and "p2", the first one's content, and its
// evaluation drafts saved.
inline void replyOneProblemNode(test_support::FakeServer &server) {
    namespace records = learning_records;
    server.replyAlways("viewerLearning", "getLearningSpectrumTokenized",
                       {.body = records::recordJson(records::learningReply(records::problemNode(
                            QStringLiteral("n1"), {QStringLiteral("p1"), QStringLiteral("p2")})))});
    server.replyAlways(
        "viewerProblem", "getProblemByToken",
        {.body = records::recordJson(records::problemContent(QStringLiteral("p1")))});
    server.replyAlways("viewerLearning", "saveNodeEvaluationDraft",
                       {.body = records::recordJson(records::draftReply(true))});
}

// The home's card of the learner's only spectrum, once placed; null, with a failure, when it
// never is.
inline cards::SpectrumCard *singleSpectrumCard(learning::ViewerClient *home) {
    cards::SpectrumCard *card = nullptr;
    if (!test_support::waitUntil([&] {
            card = home->findChild<cards::SpectrumCard *>(
                QStringLiteral("viewer-client-single-spectrum"));
            return card && placed(card->tapArea());
        })) {
        ADD_FAILURE() << "the home's card";
        return nullptr;
    }
    return card;
}

// The card clicked, until its learning page offers the choice of modes; null, with a failure,
// when it never does.
inline learning::LearningPage *openLearningFromCard(app::Running &running,
                                                    cards::SpectrumCard *card) {
    clickAt(card->tapArea());
    learning::LearningPage *page = nullptr;
    if (!test_support::waitUntil([&] {
            page = visibleIn<learning::LearningPage>(running.window.get());
            return page && page->modeSelection() &&
                   placed(page->modeSelection()->buttons().first());
        })) {
        ADD_FAILURE() << "the learning page's choice of modes";
        return nullptr;
    }
    return page;
}

// The page's button of that object name that is placed and enabled; null when none is.
inline ui::Button *shownButton(QWidget *page, const QString &name) {
    for (auto *button : page->findChildren<ui::Button *>(name))
        if (placed(button) && button->isEnabled())
            return button;
    return nullptr;
}

// The page's button of that object name clicked once it shows; false when it never does.
inline bool pressShownButton(QWidget *page, const QString &name) {
    ui::Button *button = nullptr;
    if (!test_support::waitUntil([&] { return (button = shownButton(page, name)); }))
        return false;
    clickAt(button);
    return true;
}

// "搜索题谱" on the home, the query typed and sent with Enter; the page, whatever it then shows.
inline learning::SearchSpectrumProductPage *
sendSearchFromHome(app::Running &running, learning::ViewerClient *home, const QString &query) {
    learning::SearchSpectrumProductPage *search = nullptr;
    if (!test_support::waitUntil([&] { return placed(home->searchButton()); })) {
        ADD_FAILURE() << "the home's search button";
        return nullptr;
    }
    clickAt(home->searchButton());
    if (!test_support::waitUntil([&] {
            return topPath(running) == QStringLiteral("/search") &&
                   (search =
                        visibleIn<learning::SearchSpectrumProductPage>(running.window.get())) &&
                   placed(search->searchField()->lineEdit());
        })) {
        ADD_FAILURE() << "the search page";
        return nullptr;
    }
    clickAt(search->searchField()->lineEdit());
    commitText(query);
    pressKey(Qt::Key_Return);
    return search;
}

// What a row's access control says ("申请访问", "审批中", "进入学习", ...); the first row's unless
// another is named.
inline QString rowAccess(learning::SearchSpectrumProductPage *search, qsizetype row = 0) {
    if (search->rows().size() <= row)
        return {};
    QWidget *control =
        search->rows().at(row)->findChild<QWidget *>(QStringLiteral("accessControl"));
    if (auto *button = qobject_cast<ui::Button *>(control))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    return {};
}

// "申请访问" on a row (the first unless another is named) clicked: the request dialog once it is
// open; null, with a failure, when it never opens.
inline ui::Dialog *openAccessDialogOnRow(app::Running &running,
                                         learning::SearchSpectrumProductPage *search,
                                         qsizetype row = 0) {
    auto *ask = search->rows().size() <= row
                    ? nullptr
                    : qobject_cast<ui::Button *>(search->rows().at(row)->findChild<QWidget *>(
                          QStringLiteral("accessControl")));
    if (!ask || !test_support::waitUntil([&] { return placed(ask); })) {
        ADD_FAILURE() << "the access button of row " << row;
        return nullptr;
    }
    EXPECT_EQ(ask->text(), QStringLiteral("申请访问"));
    clickAt(ask);
    ui::Dialog *dialog = nullptr;
    if (!test_support::waitUntil([&] {
            const auto open = ui::Overlay::openOverlays(running.window.get());
            dialog = open.isEmpty() ? nullptr : qobject_cast<ui::Dialog *>(open.last());
            return dialog != nullptr;
        }))
        ADD_FAILURE() << "the request dialog";
    return dialog;
}

// The dialog's action that reads `text`, once placed; null, with a failure, when it never is.
inline ui::Button *dialogAction(ui::Dialog *dialog, const QString &text) {
    ui::Button *action = nullptr;
    for (ui::Button *candidate : dialog->actions())
        if (candidate->text() == text)
            action = candidate;
    if (!action || !test_support::waitUntil([&] { return placed(action); })) {
        ADD_FAILURE() << "the dialog's action " << text.toStdString();
        return nullptr;
    }
    return action;
}

// "申请访问" on a row (the first unless another is named), then "提交申请" in the dialog, until the
// row says "审批中".
inline void askForAccessOnRow(app::Running &running, learning::SearchSpectrumProductPage *search,
                              qsizetype row = 0) {
    ui::Dialog *dialog = openAccessDialogOnRow(running, search, row);
    ASSERT_NE(dialog, nullptr);
    ui::Button *submit = dialogAction(dialog, QStringLiteral("提交申请"));
    ASSERT_NE(submit, nullptr);
    clickAt(submit);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return rowAccess(search, row) == QStringLiteral("审批中"); }));
}

}  // namespace app_test
