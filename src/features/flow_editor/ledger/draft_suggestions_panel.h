#pragma once

// The suggestions cut from a segment's conclusion, each with its own button to add it to the
// ledger, and one to add all that are still pending.

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace ui {
class Button;
class ToneLabel;
}  // namespace ui

namespace flow_editor::detail {

class _DraftSuggestionsPanel : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QLabel *text = nullptr;
        ui::Button *button = nullptr;
    };

    // Colours come from the hosting window's theme.
    _DraftSuggestionsPanel(QList<QString> drafts, QSet<QString> acceptedDrafts,
                           std::function<void(const QString &text)> onConfirm,
                           std::function<void()> onConfirmAll, std::function<void()> onClose,
                           QWidget *parent = nullptr);

    // "全部加入", shown only while a draft is pending.
    ui::Button *confirmAllButton() const { return confirmAll_; }
    QAbstractButton *closeButton() const { return close_; }
    QList<Row> rows() const { return rows_; }
    // The text shown without drafts; none otherwise.
    ui::ToneLabel *emptyLabel() const { return empty_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::Button *confirmAll_ = nullptr;
    QAbstractButton *close_ = nullptr;
    QList<Row> rows_;
    ui::ToneLabel *empty_ = nullptr;
};

}  // namespace flow_editor::detail
