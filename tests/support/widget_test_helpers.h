#pragma once

// What the page tests share: the JSON text of a record, typing into a field as a user would,
// the toasts on screen, and a session on a file of the test's temporary directory.

#include "lib/async/clock.h"
#include "protocol/values/json.h"
#include "services/session/auth_session_manager.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QLineEdit;

namespace protocol {
class Client;
}

namespace ui {
class ToastArea;
}

namespace app_test {

QByteArray jsonText(const protocol::Json &json);

// Replaces the text of a line edit as a user would: select all, then type.
void retype(QLineEdit *edit, const QString &text);

// The titles of the toasts the area shows, oldest first.
QStringList toastTitles(const ui::ToastArea *area);
void clearToasts(ui::ToastArea *area);

// The run's session over a secure store in `secureFile`, giving `client` its credentials.
app::AuthSession wireSessionOnFile(const QString &secureFile, protocol::Client *client,
                                   async::Clock &clock);

}  // namespace app_test
