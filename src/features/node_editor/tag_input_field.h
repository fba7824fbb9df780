#pragma once

// The node's tags, "维度:值" each: typed one at a time and added with Enter or a comma, shown as
// badges that a close icon removes. A refused entry stays in the field with its message under
// it. Tags are plain text everywhere.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;

namespace ui {
class TextField;
}

namespace node_editor {

inline const QString tagInputHint = QStringLiteral("输入“维度:值”后按回车或逗号添加（非必填）");

class TagInputField : public QWidget {
    Q_OBJECT

public:
    TagInputField(QStringList tags, std::function<void(const QStringList &)> onChanged,
                  QWidget *parent = nullptr);

    // Tags from outside; a list whose texts differ resets the shown tags and clears the error.
    void setTags(const QStringList &tags);

    // False when the text was refused.
    bool addTag(const QString &text);
    void removeTag(const QString &tag);

    const QStringList &tags() const { return tags_; }
    QString error() const { return error_; }
    ui::TextField *field() const { return field_; }
    QWidget *errorRow() const { return errorRow_; }
    QLabel *errorLabel() const { return errorLabel_; }
    QWidget *badges() const { return badges_; }

private:
    void handleTextChanged(const QString &text);
    void setError(const QString &error);
    void rebuildBadges();
    void report();

    QStringList tags_;
    QString inputKey_;
    QString error_;
    std::function<void(const QStringList &)> onChanged_;
    ui::TextField *field_;
    QWidget *errorRow_;
    QLabel *errorIcon_;
    QLabel *errorLabel_;
    QWidget *badges_;
};

}  // namespace node_editor
