#pragma once

// Small pieces the segment editor's views share: icons and labels in theme roles, the yes/no
// confirmation, and lists of views matched to records by position.

#include "lib/ui/icon_kind.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;

namespace ui {
class IconButton;
}  // namespace ui

namespace flow_editor::detail {

enum class PartTone { foreground, muted, primary, destructive };

// One icon in a colour role of the theme, following theme changes.
class ToneIcon : public QWidget {
    Q_OBJECT

public:
    ToneIcon(ui::IconKind icon, PartTone tone, int size, QWidget *parent = nullptr);
    void setTone(PartTone tone);
    ui::IconKind icon() const { return icon_; }
    PartTone tone() const { return tone_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::IconKind icon_;
    PartTone tone_;
};

QColor partColor(const QWidget *widget, PartTone tone);

// A plain-text label at the pixel size, in the role; `weight` as QFont's.
QLabel *partLabel(const QString &text, PartTone tone, int pixelSize, int weight = 400,
                  QWidget *parent = nullptr);

// An icon button with a tooltip; none for no tooltip.
ui::IconButton *partIconButton(ui::IconKind icon, bool destructive,
                               const std::optional<QString> &tooltip, QWidget *parent = nullptr);

// A dialog with the text and two buttons; true only for the second.
QCoro::Task<bool> confirmPartDialog(QWidget *context, QString title, QString text, QString noText,
                                    QString yesText);

// Views in a layout, one per record, matched to the records by position: the view at a position
// is updated with the record now there. A structural edit made by the list (a removal or an
// insertion before a position) marks that position, and the next sync rebuilds the views from
// there on, so that no view carries one record's state into another's place.
template <class View, class Record>
class PositionalViews {
public:
    using Make = std::function<View *(const Record &record)>;
    using Update = std::function<void(View *view, const Record &record)>;

    PositionalViews(QBoxLayout *layout, Make make, Update update)
        : layout_(layout)
        , make_(std::move(make))
        , update_(std::move(update)) {}

    void markRebuildFrom(int position) {
        rebuildFrom_ = rebuildFrom_ ? std::min(*rebuildFrom_, position) : position;
    }

    void sync(const QList<Record> &records);

    // The current position of a view; −1 for one no longer in the list.
    int indexOf(const View *view) const { return views_.indexOf(const_cast<View *>(view)); }
    const QList<View *> &views() const { return views_; }

private:
    void retire(View *view);

    QBoxLayout *layout_;
    Make make_;
    Update update_;
    QList<View *> views_;
    std::optional<int> rebuildFrom_;
};

void retirePartView(QBoxLayout *layout, QWidget *view);
void insertPartView(QBoxLayout *layout, int index, QWidget *view);

template <class View, class Record>
void PositionalViews<View, Record>::sync(const QList<Record> &records) {
    const int keep = rebuildFrom_ ? std::min(*rebuildFrom_, int(views_.size())) : views_.size();
    rebuildFrom_.reset();
    while (views_.size() > keep) {
        retirePartView(layout_, views_.last());
        views_.removeLast();
    }
    while (views_.size() > records.size()) {
        retirePartView(layout_, views_.last());
        views_.removeLast();
    }
    for (int i = 0; i < views_.size(); ++i)
        update_(views_[i], records[i]);
    for (int i = views_.size(); i < records.size(); ++i) {
        View *view = make_(records[i]);
        insertPartView(layout_, i, view);
        views_.push_back(view);
    }
}

}  // namespace flow_editor::detail
