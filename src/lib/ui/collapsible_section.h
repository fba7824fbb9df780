#pragma once

// One section of an accordion: a pressable header with a title and a chevron over content that
// shows only while the section is expanded.

#include "lib/ui/pressable.h"

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace ui {

class CollapsibleSection : public QWidget {
    Q_OBJECT

public:
    // Collapsed at first; the content is taken over.
    CollapsibleSection(const QString &title, QWidget *content, QWidget *parent = nullptr);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QString title() const;
    QAbstractButton *header() const;
    QWidget *content() const { return content_; }
    // Replaces the content (the old one is deleted); the expanded state stays.
    void setContent(QWidget *content);

signals:
    void expandedChanged(bool expanded);

private:
    class Header;

    Header *header_;
    QWidget *content_ = nullptr;
    QVBoxLayout *layout_;
    bool expanded_ = false;
};

}  // namespace ui
