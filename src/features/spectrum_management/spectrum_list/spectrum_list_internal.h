#pragma once

// Helpers the list's notifiers and views share.

#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace spectrum_management::detail {

// Runs work nobody awaits. A failure goes to the error handler under `tag`, shown as a toast
// where `context` still is, and on to the crash reports like any failure nobody handled.
void runFlow(QCoro::Task<> task, QString tag, QPointer<QWidget> context);

// Whether a view is still on screen: it exists and the dialog it sits in, if any, has not
// closed.
bool isShown(const QPointer<QWidget> &view);

// A themed toast where the context sits in a toast area; else, as inside a dialog that covers
// the area, the window's plain toast with the description on a second line.
void toast(QWidget *context, const QString &title, const QString &description = {});

// The URL up to its first "?": a signed URL without the signature in its query.
QString withoutQuery(const QString &url);
// The text with the query of every web address in it cut off, for log lines and messages.
QString withoutUrlQueries(const QString &text);

}  // namespace spectrum_management::detail
