#pragma once

// The panel of Greek letters and mathematical symbols that the symbol buttons open: a card that
// scrolls, with one section of square tiles per group of characters.

#include "lib/ui/pressable.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QScrollArea;

namespace rich_content {

using CharacterSelected = std::function<void(const QString &character)>;

// A square tile showing one character; a tap hands the character on.
class CharTile : public ui::Pressable {
    Q_OBJECT

public:
    static constexpr int side = 36;

    CharTile(const QString &character, CharacterSelected onTap, QWidget *parent = nullptr);
    QString character() const { return text(); }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A titled group of tiles wrapped into rows as wide as the section.
class CharSection : public QWidget {
    Q_OBJECT

public:
    static constexpr int tileGap = 4;

    CharSection(const QString &title, const QStringList &characters, CharacterSelected onSelected,
                QWidget *parent = nullptr);
    QString title() const;
    const std::vector<CharTile *> &tiles() const { return tiles_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int columnsFor(int width) const;
    int titleHeight() const;

    QLabel *title_;
    std::vector<CharTile *> tiles_;
};

// One group of the panel.
struct SpecialCharacterGroup {
    QString title;
    QStringList characters;
};

// The panel's groups in order: lower-case Greek, upper-case Greek, common symbols.
const std::vector<SpecialCharacterGroup> &specialCharacterGroups();

class SpecialCharacterPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxWidth = 360;
    static constexpr int maxHeight = 320;
    static constexpr int padding = 12;

    explicit SpecialCharacterPanel(CharacterSelected onSelected, QWidget *parent = nullptr);
    const std::vector<CharSection *> &sections() const { return sections_; }
    QScrollArea *scrollArea() const { return scroll_; }
    // The tile of a character, if the panel shows it.
    CharTile *tileOf(const QString &character) const;

    // As wide as allowed, as high as the sections (scrolling beyond the limit).
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QScrollArea *scroll_;
    std::vector<CharSection *> sections_;
};

}  // namespace rich_content
