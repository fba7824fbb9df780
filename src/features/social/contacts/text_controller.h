#pragma once

// The text of a field kept outside the field, so that a notifier can read, clear and watch it
// while the sheet's widgets come and go.

#include <QObject>
#include <QString>

namespace social {

class TextController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QString &text() const { return text_; }
    void setText(const QString &text) {
        if (text == text_)
            return;
        text_ = text;
        emit textChanged(text_);
    }
    void clear() { setText({}); }

signals:
    void textChanged(const QString &text);

private:
    QString text_;
};

}  // namespace social
