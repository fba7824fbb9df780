#pragma once

// The row every node action is offered as: a leading icon, optionally the dot of a node kind
// before the title, a title that may wrap, an optional subtitle, and at the end either an
// arrow or a control of its own (a check box).

#include "lib/ui/icons.h"
#include "lib/ui/pressable.h"
#include "protocol/features/spectrum/general/general.h"

#include <QPointer>
#include <QString>

#include <optional>

namespace mindmap_editor {

enum class TileTrailing { none, arrowRight, chevronRight, chevronUp, chevronDown };

class NodeActionTile : public ui::Pressable {
    Q_OBJECT

public:
    explicit NodeActionTile(const QString &title, std::optional<ui::IconKind> icon = std::nullopt,
                            QWidget *parent = nullptr);

    void setSubtitle(const QString &subtitle);
    QString subtitle() const { return subtitle_; }
    // The kind's dot before the title.
    void setDot(std::optional<protocol::ServerNodeKind> kind);
    void setTrailing(TileTrailing trailing);
    TileTrailing trailing() const { return trailing_; }
    // A control at the end, in place of the arrow; the tile takes it.
    void setTrailingWidget(QWidget *widget);
    void setTitleWraps(bool wraps);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return wraps_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int textLeft() const;
    int textRight(int width) const;
    int titleHeight(int textWidth) const;

    QString subtitle_;
    std::optional<ui::IconKind> icon_;
    std::optional<protocol::ServerNodeKind> dot_;
    TileTrailing trailing_ = TileTrailing::none;
    QPointer<QWidget> trailingWidget_;
    bool wraps_ = false;
};

}  // namespace mindmap_editor
