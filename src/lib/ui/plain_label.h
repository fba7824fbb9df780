#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace ui {

// A label that never interprets markup (for every text from outside).
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);

}  // namespace ui
