#include "lib/ui/tabs.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>

namespace ui {

class TabBar : public QWidget {
public:
    explicit TabBar(Tabs *tabs)
        : QWidget(tabs)
        , tabs_(tabs) {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        int width = 8;
        for (int i = 0; i < tabs_->count(); ++i)
            width += tabWidth(i);
        return {width, 40};
    }
    int tabWidth(int index) const {
        const QFont font = withPixelSize(this->font(), 14, true);
        return QFontMetrics(font).horizontalAdvance(tabs_->titles_.at(index)) + 32;
    }
    QRect tabRect(int index) const {
        int x = 4;
        for (int i = 0; i < index; ++i)
            x += tabWidth(i);
        return {x, 4, tabWidth(index), height() - 8};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &t = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.muted);
        painter.drawRoundedRect(QRectF(rect()), metrics::radius, metrics::radius);
        painter.setFont(withPixelSize(font(), 14, true));
        for (int i = 0; i < tabs_->count(); ++i) {
            const QRect box = tabRect(i);
            const bool current = i == tabs_->current_;
            if (current) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(t.background);
                painter.drawRoundedRect(QRectF(box), 6, 6);
                if (showsFocusRing(this)) {
                    painter.setPen(QPen(t.ring, 1.5));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 6, 6);
                }
            }
            painter.setPen(current ? t.foreground : t.mutedForeground);
            painter.drawText(box, Qt::AlignCenter, tabs_->titles_.at(i));
        }
    }
    void mousePressEvent(QMouseEvent *event) override {
        for (int i = 0; i < tabs_->count(); ++i)
            if (tabRect(i).contains(event->position().toPoint()))
                tabs_->setCurrentIndex(i);
    }
    void keyPressEvent(QKeyEvent *event) override {
        const int n = tabs_->count();
        if (n == 0)
            return QWidget::keyPressEvent(event);
        switch (event->key()) {
        case Qt::Key_Left:
            tabs_->setCurrentIndex((tabs_->current_ + n - 1) % n);
            return;
        case Qt::Key_Right:
            tabs_->setCurrentIndex((tabs_->current_ + 1) % n);
            return;
        case Qt::Key_Home:
            tabs_->setCurrentIndex(0);
            return;
        case Qt::Key_End:
            tabs_->setCurrentIndex(n - 1);
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

private:
    Tabs *tabs_;
};

Tabs::Tabs(QWidget *parent)
    : QWidget(parent)
    , bar_(new TabBar(this))
    , pages_(new QStackedWidget(this)) {
    column({Item(bar_, 0, Qt::AlignLeft), Item(pages_, 1)}).layout(this);
}

int Tabs::addTab(const QString &title, QWidget *page) {
    titles_.append(title);
    pages_->addWidget(page);
    bar_->updateGeometry();
    if (current_ < 0)
        setCurrentIndex(0);
    bar_->update();
    return titles_.size() - 1;
}

void Tabs::setCurrentIndex(int index) {
    if (index < 0 || index >= count() || index == current_)
        return;
    current_ = index;
    pages_->setCurrentIndex(index);
    bar_->update();
    emit currentChanged(index);
}

QRect Tabs::tabRect(int index) const {
    return static_cast<TabBar *>(bar_)->tabRect(index);
}

}  // namespace ui
