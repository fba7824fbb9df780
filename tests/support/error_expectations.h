/*
 * Builds exception pointers for tests and checks field by field how the error handler classifies
 * them, including that the given stack trace comes through unchanged.
 */
#pragma once

// Checks of what the error handler makes of a thrown object.

#include "services/core/errors/error_handler.h"

#include <gtest/gtest.h>

#include <exception>

namespace app_test {

template <class E>
std::exception_ptr thrown(E error) {
    // Stored under the static type E, so a derived error passed as its base loses the derived
    // part.
    return std::make_exception_ptr(std::move(error));
}

struct Expected {
    const char *type;
    app::AppErrorCode code;
    QString message;
    QString userMessage;
};

inline void expectClassified(const std::exception_ptr &error, const Expected &expected) {
    const auto result = app::ErrorHandler::classify(error, QStringLiteral("#0 frame"));
    // Stops here on null, as the checks below dereference result.
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->typeName(), expected.type);
    EXPECT_EQ(app::appErrorCodeName(result->code()), app::appErrorCodeName(expected.code));
    EXPECT_EQ(result->message(), expected.message);
    EXPECT_EQ(result->userMessage(), expected.userMessage);
    EXPECT_EQ(result->cause(), error) << "the cause is the thrown object";
    EXPECT_EQ(result->stackTrace(), QStringLiteral("#0 frame"));
}

}  // namespace app_test
