#pragma once

// Hosts of the mind-map editor built later; until then they show their child.

#include "app/later/later_page.h"

namespace app {

// The workspace's menu bar around the signed-in home.
class AppMenuHost : public later::LaterHost {
    Q_OBJECT

public:
    explicit AppMenuHost(QWidget *child)
        : LaterHost(QStringLiteral("AppMenuHost"), child) {}
};

}  // namespace app
