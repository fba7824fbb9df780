/*
 * Stacks a clickable header over a content widget and shows or hides that widget. A click on the
 * header goes through setExpanded(), the one place where the state changes. The header holds no
 * copy of the state but asks the section while painting, so it has to be repainted after a change.
 */
#include "lib/ui/collapsible_section.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/icons.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace ui {

class CollapsibleSection::Header : public Pressable {
public:
    Header(const QString &title, CollapsibleSection *section)
        : Pressable(section)
        , section_(section) {
        setText(title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {240, 44}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &t = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isHighlighted()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(t.accent);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), metrics::radius,
                                    metrics::radius);
        }
        if (showsFocusRing(this))
            paintFocusRing(painter, QRectF(rect()), metrics::radius, t);
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        painter.setFont(bold);
        painter.setPen(t.foreground);
        // The 40 pixels on the right hold a gap of 12, the chevron of 16 and a margin of 12. At a
        // width of 240 the text gets 188 and the chevron starts at 212.
        const QRect textBox = rect().adjusted(12, 0, -40, 0);
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         elidedLine(painter.fontMetrics(), text(), textBox.width()));
        paintIcon(painter, section_->isExpanded() ? IconKind::chevronUp : IconKind::chevronDown,
                  QRectF(width() - 12 - 16, (height() - 16) / 2.0, 16, 16), t.mutedForeground);
    }

private:
    CollapsibleSection *section_;
};

CollapsibleSection::CollapsibleSection(const QString &title, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , header_(new Header(title, this))
    , layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    // Needs the layout in place, and hides the content because the section starts collapsed.
    setContent(content);
}

QAbstractButton *CollapsibleSection::header() const {
    return header_;
}

QString CollapsibleSection::title() const {
    return header_->text();
}

void CollapsibleSection::setExpanded(bool expanded) {
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    if (content_)
        content_->setVisible(expanded_);
    header_->update();
    // Last, so that receivers find the content and the state already changed.
    emit expandedChanged(expanded_);
}

void CollapsibleSection::setContent(QWidget *content) {
    // Deleting a widget also takes it out of the layout; with no content yet this does nothing.
    delete content_;
    content_ = content;
    if (!content_)
        return;
    // Gives the content its parent before it may be made visible, as a parentless widget would
    // open as a window.
    layout_->addWidget(content_);
    content_->setVisible(expanded_);
}

}  // namespace ui
