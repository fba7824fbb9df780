#pragma once

// A one-line input for the author's private remark on a node. It reports every edit with the
// whole text, and takes over a remark that changes from outside unless it already shows it, so
// the caret of an author who is typing stays put.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace ui {
class TextField;
}

namespace authoring {

inline const QString remarkInputPlaceholder = QStringLiteral("备注（可选，仅你可见）");

class RemarkInputField : public QWidget {
    Q_OBJECT

public:
    RemarkInputField(std::optional<QString> remark, std::function<void(const QString &)> onChanged,
                     QWidget *parent = nullptr);

    // A remark that differs from the text (absent counting as "") replaces it.
    void setRemark(const std::optional<QString> &remark);
    QString text() const;
    ui::TextField *field() const { return field_; }

private:
    ui::TextField *field_;
    std::function<void(const QString &)> onChanged_;
};

}  // namespace authoring
