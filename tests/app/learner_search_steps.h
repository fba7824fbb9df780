#pragma once

// The learner's steps on the product search in the program's window: the search opened from the
// home's button with a query sent by Enter, what a row's access control says, and access asked
// for through the dialog.

#include "app/app.h"
#include "app/home/first_use_manifesto.h"
#include "author_window_steps.h"
#include "features/learning/search_spectrum_product_page.h"
#include "features/learning/viewer_client.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/text_field.h"
#include "support/await_task.h"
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

// What the first row's access control says ("申请访问", "审批中", "进入学习", ...).
inline QString firstRowAccess(learning::SearchSpectrumProductPage *search) {
    if (search->rows().isEmpty())
        return {};
    QWidget *control =
        search->rows().first()->findChild<QWidget *>(QStringLiteral("accessControl"));
    if (auto *button = qobject_cast<ui::Button *>(control))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    return {};
}

// "申请访问" on the first row, then "提交申请" in the dialog, until the row says "审批中".
inline void askForAccessOnFirstRow(app::Running &running,
                                   learning::SearchSpectrumProductPage *search) {
    auto *ask = qobject_cast<ui::Button *>(
        search->rows().first()->findChild<QWidget *>(QStringLiteral("accessControl")));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), QStringLiteral("申请访问"));
    ASSERT_TRUE(test_support::waitUntil([&] { return placed(ask); }));
    clickAt(ask);
    ui::Dialog *dialog = nullptr;
    ASSERT_TRUE(test_support::waitUntil([&] {
        const auto open = ui::Overlay::openOverlays(running.window.get());
        dialog = open.isEmpty() ? nullptr : qobject_cast<ui::Dialog *>(open.last());
        return dialog != nullptr;
    }));
    ui::Button *submit = nullptr;
    for (ui::Button *action : dialog->actions())
        if (action->text() == QStringLiteral("提交申请"))
            submit = action;
    ASSERT_NE(submit, nullptr);
    ASSERT_TRUE(test_support::waitUntil([&] { return placed(submit); }));
    clickAt(submit);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return firstRowAccess(search) == QStringLiteral("审批中"); }));
}

}  // namespace app_test
