#pragma once

// The settings centre "设置中心": the palette and the light or dark mode of the application,
// and the way to the account page.

#include "lib/state_widgets/consumer.h"
#include "services/core/app_theme_settings.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace ui {
class Alert;
class Tile;
class TileGroup;
}  // namespace ui

namespace account {

// The palette's name as the settings show it ("Zinc") and its one-line description.
QString paletteDisplayName(app::AppThemePalette palette);
QString paletteDescription(app::AppThemePalette palette);
// "跟随系统", "浅色" or "深色".
QString modeLabel(app::AppThemeModeOption mode);

namespace detail {

// The radio mark of a settings row: filled in the primary colour when chosen, else empty in
// the muted foreground colour.
class SelectionIcon : public QWidget {
    Q_OBJECT

public:
    explicit SelectionIcon(bool selected, QWidget *parent = nullptr);
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool selected_;
};

// A labelled group of palette rows; a tap chooses the palette.
class ThemePaletteGroup : public QWidget {
    Q_OBJECT

public:
    ThemePaletteGroup(const QString &label, QList<app::AppThemePalette> palettes,
                      app::AppThemePalette chosen,
                      std::function<void(app::AppThemePalette)> onChoose,
                      QWidget *parent = nullptr);
    void setChosen(app::AppThemePalette chosen);
    const QList<app::AppThemePalette> &palettes() const { return palettes_; }
    const QList<ui::Tile *> &rows() const { return rows_; }
    QList<SelectionIcon *> marks() const { return marks_; }

private:
    QList<app::AppThemePalette> palettes_;
    QList<ui::Tile *> rows_;
    QList<SelectionIcon *> marks_;
};

}  // namespace detail

class SettingsCenterPage : public QWidget {
    Q_OBJECT

public:
    explicit SettingsCenterPage(QWidget *parent = nullptr);

    ui::Alert *notice() const { return notice_; }
    // The notice's line, "当前：Zinc · 跟随系统".
    QString noticeText() const;
    const QList<detail::ThemePaletteGroup *> &paletteGroups() const { return groups_; }
    // The mode rows in order system, light, dark, and their marks.
    const QList<ui::Tile *> &modeRows() const { return modeRows_; }
    const QList<detail::SelectionIcon *> &modeMarks() const { return modeMarks_; }
    ui::Tile *accountRow() const { return accountRow_; }

private:
    void refresh();

    state::Consumer consumer_;
    ui::Alert *notice_ = nullptr;
    QList<detail::ThemePaletteGroup *> groups_;
    QList<ui::Tile *> modeRows_;
    QList<detail::SelectionIcon *> modeMarks_;
    ui::Tile *accountRow_ = nullptr;
};

}  // namespace account
