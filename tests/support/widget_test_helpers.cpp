/*
 * Helpers for widget tests: typing into fields, reading and removing toasts, and building a
 * sign-in session whose records live in a file the test names.
 */
#include "widget_test_helpers.h"

#include "lib/ui/toasts.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/session/sign_in_record_storage.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace app_test {

QByteArray jsonText(const protocol::Json &json) {
    return QByteArray::fromStdString(protocol::dumpJson(json));
}

// Goes through key events rather than setText, so the field reacts as it does to a user, including
// its textEdited signal.
void retype(QLineEdit *edit, const QString &text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

QStringList toastTitles(const ui::ToastArea *area) {
    QStringList titles;
    // Takes the first label found in each toast as its title, so every toast must contain a
    // QLabel.
    for (QWidget *toast : area->toasts())
        titles.push_back(toast->findChildren<QLabel *>().first()->text());
    return titles;
}

void clearToasts(ui::ToastArea *area) {
    for (QWidget *toast : area->toasts())
        delete toast;
}

app::AuthSession wireSessionOnFile(const QString &secureFile, protocol::Client *client,
                                   async::Clock &clock) {
    return app::wireAuthSession(
        app::createSignInRecordStorage(std::make_shared<app::FileSecureStore>(secureFile)), client,
        clock);
}

}  // namespace app_test
