#pragma once

// Pressing a button as its click() does, then running what that set off on the event loop.

#include "support/drain_events.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace test_support {

inline void press(QAbstractButton *button) {
    ASSERT_NE(button, nullptr);
    button->click();
    drainEvents();
}

}  // namespace test_support
