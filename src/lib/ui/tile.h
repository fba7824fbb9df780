#pragma once

// A clickable row of a list or a menu.

#include "lib/ui/icons.h"
#include "lib/ui/pressable.h"

#include <QString>

#include <optional>

namespace ui {

// A clickable row: optional leading icon, a title, an optional subtitle, optional trailing text
// and icon.
// Enter, Return and Space press it when it has focus.
class Tile : public Pressable {
    Q_OBJECT

public:
    explicit Tile(const QString &title, const QString &subtitle = {}, QWidget *parent = nullptr);
    void setLeadingIcon(std::optional<IconKind> icon);
    void setTrailingText(const QString &text);
    // Drawn at the far end, after the trailing text.
    void setTrailingIcon(std::optional<IconKind> icon);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString subtitle() const { return subtitle_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString subtitle_;
    QString trailing_;
    std::optional<IconKind> leading_;
    std::optional<IconKind> trailingIcon_;
    bool selected_ = false;
};

}  // namespace ui
