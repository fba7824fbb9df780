#pragma once

// A clickable row of a list or a menu.

#include "lib/ui/icons.h"
#include "lib/ui/pressable.h"

#include <QColor>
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
    // The icon's own colour (a to-do type's, say); none: the text colour.
    void setLeadingIconColor(std::optional<QColor> color);
    std::optional<IconKind> leadingIcon() const { return leading_; }
    std::optional<QColor> leadingIconColor() const { return leadingColor_; }
    void setSubtitle(const QString &subtitle);
    void setTrailingText(const QString &text);
    // Drawn at the far end, after the trailing text.
    void setTrailingIcon(std::optional<IconKind> icon);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString subtitle() const { return subtitle_; }
    QString trailingText() const { return trailing_; }
    std::optional<IconKind> trailingIcon() const { return trailingIcon_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString subtitle_;
    QString trailing_;
    std::optional<IconKind> leading_;
    std::optional<IconKind> trailingIcon_;
    std::optional<QColor> leadingColor_;
    bool selected_ = false;
};

}  // namespace ui
