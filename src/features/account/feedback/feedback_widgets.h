#pragma once

// The feedback centre's small views: the status and tag badges, a summary line, and a message of
// a case's conversation with its avatar.

#include "protocol/generated/model_fwd.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace account {

// A small rounded label in a status's hue on a 10 % tint with a 30 % border.
class FeedbackStatusBadge : public QWidget {
    Q_OBJECT

public:
    explicit FeedbackStatusBadge(protocol::FeedbackCaseStatus status, QWidget *parent = nullptr);
    QString text() const { return text_; }
    QColor hue() const { return hue_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QColor hue_;
};

// The grey badge of a case's tags; hidden when the case has none (absent or empty).
class FeedbackTagsBadge : public QWidget {
    Q_OBJECT

public:
    explicit FeedbackTagsBadge(const std::optional<QString> &tagsCsv, QWidget *parent = nullptr);
    // Empty when there is no badge.
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};

// "label：value" with the value trimmed; none when the value is absent or blank.
std::optional<QString> briefLineText(const QString &label, const std::optional<QString> &value);

// What a message bubble looks like.
enum class MessageBubbleKind { system, own, staff };
MessageBubbleKind messageBubbleKind(const protocol::FeedbackMessage &message);

// The round avatar beside a message: "我", or the first character of a staff role's label.
class FeedbackAvatar : public QWidget {
    Q_OBJECT

public:
    static constexpr int diameter = 32;
    FeedbackAvatar(const QString &text, QColor hue, QWidget *parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QColor hue_;
};

// One message: a grey italic centred line for the system, the user's own on the right in blue
// with its bottom-right corner sharp, staff on the left in green with the bottom-left sharp.
class FeedbackMessageBubble : public QWidget {
    Q_OBJECT

public:
    explicit FeedbackMessageBubble(const protocol::FeedbackMessage &message,
                                   QWidget *parent = nullptr);
    MessageBubbleKind kind() const { return kind_; }
    QLabel *contentLabel() const { return content_; }
    // Null for a system message.
    QLabel *headerLabel() const { return header_; }
    FeedbackAvatar *avatar() const { return avatar_; }
    // The bubble behind the texts, for its alignment within the row.
    QWidget *bubble() const { return bubble_; }

protected:
    // The label's width is fitted again once it has the window's font.
    void showEvent(QShowEvent *event) override;

private:
    QString text_;
    MessageBubbleKind kind_;
    QWidget *bubble_ = nullptr;
    QLabel *content_ = nullptr;
    QLabel *header_ = nullptr;
    FeedbackAvatar *avatar_ = nullptr;
};

}  // namespace account
