#pragma once

// Small pieces the dashboard's views share: cards of metrics, headings, muted lines, painted
// rows of a tile group and the chips of the activity tab. Every text is plain text.

#include "lib/ui/icons.h"
#include "lib/ui/pressable.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace spectrum_management::detail {

// A card (theme card colour, border, rounded) around whatever its layout holds.
class CardFrame : public QWidget {
    Q_OBJECT

public:
    explicit CardFrame(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A card with a row of equal metrics: each a small muted label above a large bold value.
CardFrame *metricsCard(const QList<QPair<QString, QString>> &metrics);
// The bold title of a section.
QLabel *heading(const QString &text);
// A muted line ("暂无…").
QLabel *mutedLine(const QString &text);

// One row of a tile group, painted: a leading icon or a round rank badge, a title and a
// subtitle on one line each (cut with an ellipsis), and a trailing text. Rows without a tap do
// not react to the pointer or take focus.
class StatRow : public ui::Pressable {
    Q_OBJECT

public:
    enum class Trailing { muted, bold };
    // plain: foreground (bold) or muted foreground (muted); positive: green 0xFF388E3C.
    enum class Tone { plain, destructive, positive };
    static constexpr QRgb positiveGreen = 0xFF388E3C;

    StatRow(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    void setLeadingIcon(ui::IconKind icon);
    void setRank(int rank);
    void setTrailing(const QString &text, Trailing style = Trailing::muted,
                     Tone tone = Tone::plain);
    void setTappable(bool tappable);

    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    QString trailingText() const { return trailing_; }
    // The trailing text's colour in the row's theme.
    QColor trailingColour() const;
    std::optional<int> rank() const { return rank_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    QString subtitle_;
    QString trailing_;
    Trailing trailingStyle_ = Trailing::muted;
    Tone trailingTone_ = Tone::plain;
    std::optional<ui::IconKind> icon_;
    std::optional<int> rank_;
};

// A pill with an icon and a text ("总学生 12").
class MetricChip : public QWidget {
    Q_OBJECT

public:
    MetricChip(ui::IconKind icon, const QString &text, QWidget *parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::IconKind icon_;
    QString text_;
};

// A dot in a colour and a text, for chart legends.
class LegendItem : public QWidget {
    Q_OBJECT

public:
    LegendItem(const QColor &colour, const QString &text, QWidget *parent = nullptr);
    QString text() const { return text_; }
    QColor colour() const { return colour_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor colour_;
    QString text_;
};

}  // namespace spectrum_management::detail
