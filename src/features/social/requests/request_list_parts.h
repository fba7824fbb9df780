#pragma once

// What the two request pages draw alike: the centred notice of an empty list and the line
// between two rows.

#include <QWidget>

namespace social::detail {

// A muted text centred in the page's body, named `objectName`; the font keeps its size unless
// a point size is given.
QWidget *centredNotice(const QString &text, const QString &objectName, int pointSize = 0);

// A full-width line in the theme's border colour.
class RowDivider : public QWidget {
public:
    RowDivider();

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace social::detail
