#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace ui {

// The bold 14-pixel plain-text title over one section of a form ("题目内容").
QLabel *sectionLabel(const QString &text, QWidget *parent = nullptr);

}  // namespace ui
