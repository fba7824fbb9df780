#pragma once

// The learning-order preview: the map's nodes in the order a student would meet them, children
// before their parent, each node once; read-only.

#include "shared/authoring/learning_path.h"

#include <QList>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ui {
class Badge;
}

namespace mindmap {
class TitleDeltaRenderer;
}

namespace mindmap_editor {

namespace detail {

// One step: its position (from 1) in a round badge, the node's title on one line, "深度: d"
// below it when the depth is above 0, and "n 题" at the end when the node has problems.
class _LearningPathItem : public QWidget {
    Q_OBJECT

public:
    _LearningPathItem(int position, authoring::LearningPathNode step, QWidget *parent = nullptr);

    int position() const { return position_; }
    const authoring::LearningPathNode &step() const { return step_; }
    mindmap::TitleDeltaRenderer *title() const { return title_; }
    // Null at depth 0.
    QLabel *depthLabel() const { return depth_; }
    // Null without problems.
    ui::Badge *problemChip() const { return chip_; }

private:
    int position_;
    authoring::LearningPathNode step_;
    mindmap::TitleDeltaRenderer *title_;
    QLabel *depth_ = nullptr;
    ui::Badge *chip_ = nullptr;
};

}  // namespace detail

// "暂无学习路径" for an empty path; else the count line over a scrolling list of the steps.
// Rows are made as the list scrolls towards them, so a large map opens at once.
class LearningPathListView : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowsPerBatch = 100;

    explicit LearningPathListView(QList<authoring::LearningPathNode> path,
                                  QWidget *parent = nullptr);

    const QList<authoring::LearningPathNode> &path() const { return path_; }
    // Null for an empty path.
    QLabel *header() const { return header_; }
    QScrollArea *scrollArea() const { return scroll_; }
    // The rows made so far (detail's item class), in path order.
    QList<QWidget *> items() const;

private:
    void appendBatch();

    QList<authoring::LearningPathNode> path_;
    QLabel *header_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QVBoxLayout *rows_ = nullptr;
    int made_ = 0;
};

// Computes the path of the index at once and shows it in the dialog "学习路径预览" (400 × 500,
// "关闭"); returns without waiting for the dialog.
void showLearningPathDialog(QWidget *context, const mindmap::MindmapIndex &index);

}  // namespace mindmap_editor
