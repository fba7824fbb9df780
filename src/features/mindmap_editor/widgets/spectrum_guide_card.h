#pragma once

// How a spectrum is meant to be built: a card in the middle of an empty map whose button adds
// the first node through the add-root sheet, and the same text as a dialog.

#include "features/mindmap_editor/widgets/queued_consumer.h"

#include <QCoro/QCoroTask>
#include <QWidget>

namespace ui {
class Button;
}

namespace mindmap_editor {

namespace detail {

// The guide's heading and its six sentences in three pairs, then the action when given.
class _SpectrumGuideCopy : public QWidget {
    Q_OBJECT

public:
    static QString heading();
    static QStringList sentences();

    explicit _SpectrumGuideCopy(QWidget *action = nullptr, QWidget *parent = nullptr);
};

}  // namespace detail

class SpectrumGuideCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxWidth = 560;

    explicit SpectrumGuideCard(QWidget *parent);
    // "添加第一个节点": enabled only while the session holds a loaded state.
    ui::Button *addButton() const { return add_; }
    // As wide as it may be, as tall as its text then is.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void addFirstNode();

    ui::Button *add_;
    QueuedConsumer consumer_;
};

// The dialog "使用思路": the guide in a scroll view of at most 560 × 420, and "知道了".
QCoro::Task<> showSpectrumGuideDialog(QWidget *context);

}  // namespace mindmap_editor
