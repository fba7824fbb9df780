#pragma once

// The controls of a node's private workflow marks: a flag button and a remark field, each for
// one node of one spectrum, over workflowFlagsProvider and workflowRemarksProvider.

#include "lib/state_widgets/consumer.h"
#include "lib/ui/buttons.h"

#include <QColor>
#include <QUuid>
#include <QWidget>

#include <cstdint>

namespace ui {
class Tooltip;
}

namespace authoring {

class RemarkInputField;

inline const QString flagNodeTooltip = QStringLiteral("标记此节点（仅你可见）");
inline const QString unflagNodeTooltip = QStringLiteral("取消标记（仅你可见）");

// An outlined flag button: red while the node is flagged, muted while not (or while the flags
// load); pressing it toggles the flag.
class WorkflowFlagButton : public ui::IconButton {
    Q_OBJECT

public:
    WorkflowFlagButton(std::int64_t spectrumId, QUuid nodeId, QWidget *parent = nullptr);

    bool isFlagged() const { return flagged_; }
    // The flag's colour in the current theme.
    QColor iconColor() const;
    ui::Tooltip *tooltip() const { return tooltip_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    std::int64_t spectrumId_;
    QUuid nodeId_;
    bool flagged_ = false;
    ui::Tooltip *tooltip_;
    state::Consumer consumer_;
};

// The node's remark in a RemarkInputField; every edit is stored at once, an emptied field
// removes the remark.
class WorkflowRemarkField : public QWidget {
    Q_OBJECT

public:
    WorkflowRemarkField(std::int64_t spectrumId, QUuid nodeId, QWidget *parent = nullptr);

    RemarkInputField *input() const { return input_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void store(const QString &text);
    void refresh();

    std::int64_t spectrumId_;
    QUuid nodeId_;
    RemarkInputField *input_;
    state::Consumer consumer_;
};

}  // namespace authoring
