#pragma once

// The spinner a page shows in place of its body while that loads.

class QWidget;

namespace app {

QWidget *centredProgress();

}  // namespace app
