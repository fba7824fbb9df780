#pragma once

// Page structure: a scaffold (header, body, footer) and resizable panes.

#include <QPointer>
#include <QSplitter>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ui {

// A bar 56 high: leading actions, the title (elided, plain text), trailing actions.
class Header : public QWidget {
    Q_OBJECT

public:
    explicit Header(const QString &title = {}, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QString title() const;
    // A view in the title's place (the title text hides); null brings the text back. The
    // header takes it.
    void setTitleWidget(QWidget *widget);
    QWidget *titleWidget() const { return titleWidget_; }
    void addLeading(QWidget *action);
    // At a place among the leading actions (0: first).
    void insertLeading(int index, QWidget *action);
    void addTrailing(QWidget *action);
    QLabel *titleLabel() const { return title_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString fullTitle_;
    QHBoxLayout *leading_;
    QLabel *title_;
    QPointer<QWidget> titleWidget_;
    QHBoxLayout *trailing_;
};

// A page: an optional header on top, the body filling the rest, an optional footer below.
class Scaffold : public QWidget {
    Q_OBJECT

public:
    explicit Scaffold(QWidget *parent = nullptr);
    void setHeader(QWidget *header);
    void setBody(QWidget *body);
    void setFooter(QWidget *footer);
    QWidget *header() const { return header_; }
    QWidget *body() const { return body_; }
    QWidget *footer() const { return footer_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void replace(QWidget *&slot, QWidget *widget, int index, int stretch);

    QVBoxLayout *layout_;
    QWidget *header_ = nullptr;
    QWidget *body_ = nullptr;
    QWidget *footer_ = nullptr;
};

// A page's body that scrolls up and down over the page's own ground: no frame, no horizontal
// bar, `content` as wide as the view.
QScrollArea *verticalScrollArea(QWidget *content);

// Two or more panes side by side (or stacked) with draggable dividers; each pane keeps its
// minimum size.
class ResizablePanes : public QSplitter {
    Q_OBJECT

public:
    explicit ResizablePanes(Qt::Orientation orientation = Qt::Horizontal,
                            QWidget *parent = nullptr);
    // The first pane's share of the space (two panes).
    double ratio() const;
    void setRatio(double ratio);
    // The least extent of each pane along the orientation; a drag stops there.
    void setMinimumExtents(const QList<int> &extents);

signals:
    void ratioChanged(double ratio);

protected:
    QSplitterHandle *createHandle() override;
};

}  // namespace ui
