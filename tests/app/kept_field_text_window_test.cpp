// Fields the program fills with a name from the server, reached in its own window by clicks and
// keys against the fake server: a spectrum's name in its form, the user's name in the rename
// dialog. A name of 100,000 characters shows as a bounded start in its field; saved untouched it
// goes back to the server whole, and what the user types in its place goes as typed. The form
// and the dialog holding such a name go to the gallery, light and dark.

#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/account/settings/edit_account_info.h"
#include "features/spectrum_management/spectrum_list/edit_spectrum_view.h"
#include "features/spectrum_management/spectrum_list/spectrum_list_flows.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "services/core/app_theme_settings.h"
#include "support/hostile_names.h"
#include "support/user_records.h"
#include "support/widget_rendering.h"
#include "window_walk_steps.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>

namespace {

using test_support::waitUntil;

const QUuid kUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000f1e10"));
const QUuid kAuthorId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000f1e20"));
const QUuid kRootId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000f1e30"));

// Chinese, letters under marks, joiners, bidi isolates, variation selectors and emoji with
// skin tones, 100,000 units.
QString longSpectrumName() {
    return test_support::longOutsideTexts().at(2);
}

// One letter under 99,999 combining marks.
QString longUserName() {
    return test_support::longOutsideTexts().at(3);
}

std::shared_ptr<protocol::EditSpectrum> spectrumNamedLong() {
    return app_test::authorsSpectrum(7, longSpectrumName(), {app_test::serverNode(kRootId, "函数")},
                                     {kRootId});
}

// What a field holds of a long name: a start of it, closed with an ellipsis, no longer than a
// label holds.
::testing::AssertionResult holdsBoundedStartOf(const QLineEdit *field, const QString &name) {
    const QString shown = field->text();
    if (shown.size() > ui::labelTextLength + 1)
        return ::testing::AssertionFailure() << "the field holds " << shown.size() << " units";
    if (!shown.endsWith(QChar(0x2026)) || !name.startsWith(shown.left(8)))
        return ::testing::AssertionFailure() << "not a start of the name";
    return ::testing::AssertionSuccess();
}

// A form or dialog whose field the program filled with a name, and its button that sends it.
struct FilledField {
    QLineEdit *field = nullptr;
    QWidget *send = nullptr;
};

// The call of the server that takes the field's text, by its method and argument.
struct SendingCall {
    const char *method;
    const char *argument;
};

class KeptFieldTextWindowTest : public app_test::AuthorWindowTest {
protected:
    KeptFieldTextWindowTest()
        : AuthorWindowTest(kUserId, kAuthorId, spectrumNamedLong()) {}

    // The argument of the calls, in order.
    QStringList sent(SendingCall call) const {
        QStringList values;
        for (const auto &request : server.requests())
            if (request.method == QLatin1String(call.method))
                values.append(QJsonDocument::fromJson(request.body)
                                  .object()
                                  .value(QLatin1String(call.argument))
                                  .toString());
        return values;
    }

    // The field opened by `open` holds a bounded start of `name` (the window then goes to the
    // gallery as `galleryName`, light and dark); sent untouched, the name goes to the server
    // whole. Opened again, `typed` typed over it is sent as typed.
    void expectSentWholeUntilTyped(const std::function<FilledField()> &open, SendingCall call,
                                   const QString &name, const QString &typed,
                                   const QString &galleryName) {
        FilledField shown = open();
        ASSERT_TRUE(shown.field && shown.send);
        EXPECT_TRUE(holdsBoundedStartOf(shown.field, name));
        ASSERT_NO_FATAL_FAILURE(saveLightAndDark(galleryName));
        app_test::clickAt(shown.send);
        ASSERT_TRUE(waitUntil([&] { return sent(call).size() == 1 && !topOverlay(); }))
            << "sent, the form closed";
        EXPECT_TRUE(sent(call) == QStringList{name}) << "the name went back whole";

        shown = open();
        ASSERT_TRUE(shown.field && shown.send);
        app_test::clickAt(shown.field);
        ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_A, Qt::ControlModifier));
        ASSERT_NO_FATAL_FAILURE(app_test::commitText(typed));
        app_test::clickAt(shown.send);
        ASSERT_TRUE(waitUntil([&] { return sent(call).size() == 2 && !topOverlay(); }));
        EXPECT_EQ(sent(call).last(), typed);
    }

    // The window with the form or dialog on top, light and dark, for the gallery.
    void saveLightAndDark(const QString &name) {
        for (const auto mode : {app::AppThemeModeOption::light, app::AppThemeModeOption::dark}) {
            ASSERT_TRUE(app_test::switchThemeAtOnce(*running, mode));
            test_support::finishAnimations(window());
            const bool dark = mode == app::AppThemeModeOption::dark;
            EXPECT_TRUE(test_support::saveRendering(
                window(), QStringLiteral(GALLERY_DIR),
                QStringLiteral("zinc-%1-%2").arg(dark ? "dark" : "light", name)));
        }
    }
};

TEST_F(KeptFieldTextWindowTest, ASpectrumsLongNameSavedUntouchedFromItsFormGoesBackWhole) {
    server.replyAlways("spectrum", "updateSpectrumInfo",
                       {.body = app_test::jsonText(spectrumNamedLong()->spectrum->toJson())});
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1024, 700)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    spectrum_management::SpectrumsEditPageview *pager = app_test::openAuthorsList(*running);
    ASSERT_NE(pager, nullptr);

    expectSentWholeUntilTyped(
        [&]() -> FilledField {
            spectrum_management::SpectrumFormDialog *form = app_test::openSpectrumForm(pager, 0);
            if (!form)
                return {};
            return {form->form()->nameField()->lineEdit(), form->actionButton()};
        },
        {"updateSpectrumInfo", "name"}, longSpectrumName(), QStringLiteral("函数专题"),
        QStringLiteral("spectrum-form-long-name"));
}

TEST_F(KeptFieldTextWindowTest,
       AnAccountsLongNameConfirmedUntouchedInTheRenameDialogGoesBackWhole) {
    auto self = test_support::userRecord(kUserId, longUserName());
    self->authorId = kAuthorId;
    server.replyAlways("user", "findSelf", {.body = app_test::jsonText(self->toJson())});
    server.replyAlways("profile", "changeMyName", {.body = "true"});
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1024, 700)));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_NE(app_test::openAuthorsList(*running), nullptr);
    account::EditAccountInfoPage *page = app_test::openAccountPage(*running);
    ASSERT_NE(page, nullptr);

    expectSentWholeUntilTyped(
        [&]() -> FilledField {
            app_test::clickAt(page->nameTile());
            account::RenameDialog *dialog = nullptr;
            if (!waitUntil([&] {
                    dialog = topOverlay<account::RenameDialog>();
                    return dialog && app_test::placed(dialog->confirmButton());
                })) {
                ADD_FAILURE() << "the rename dialog";
                return {};
            }
            test_support::finishAnimations(window());
            return {dialog->field()->lineEdit(), dialog->confirmButton()};
        },
        {"changeMyName", "newName"}, longUserName(), QStringLiteral("小林"),
        QStringLiteral("rename-dialog-long-name"));
}

}  // namespace
