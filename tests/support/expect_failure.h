#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// The message of the exception of type E that `action` throws; fails the test if none is thrown.
template <class E, class F>
std::string messageOf(F action) {
    try {
        action();
    } catch (const E &error) {
        return error.what();
    }
    ADD_FAILURE() << "expected an exception";
    return {};
}

}  // namespace test_support
