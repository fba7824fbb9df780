/*
 * Checks the authoring exceptions in two situations: passing through ErrorHandler::classify, which
 * must hand back an app exception unchanged, and built directly, where type name, code and both
 * texts are compared with a table.
 */
#include "error_expectations.h"
#include "services/core/errors/error_handler.h"
#include "shared/authoring/model/edit_mindmap_exceptions.h"

#include <gtest/gtest.h>

using app::AppErrorCode;
using app::ErrorHandler;
using app_test::thrown;

namespace {

// The exception carries its own stack and classify is given another. The first must win, since it
// shows where the error arose.
TEST(ErrorClassification, AnAppExceptionComesBackAsItIsWithItsOwnStack) {
    const auto original = thrown(
        authoring::MindmapSyncInsufficientBalance(12, nullptr, QStringLiteral("sync stack")));
    const auto result = ErrorHandler::classify(original, QStringLiteral("other stack"));
    EXPECT_STREQ(result->typeName(), "MindmapSyncInsufficientBalance");
    EXPECT_EQ(result->code(), AppErrorCode::insufficientBalance);
    EXPECT_EQ(result->userMessage(), QStringLiteral("余额不足（需 12 积分），同步已中断"));
    EXPECT_EQ(result->stackTrace(), QStringLiteral("sync stack"));
    // The concrete type must also be reachable as its insufficient-balance base; without it the
    // reference cast on the next line would throw std::bad_cast.
    ASSERT_NE(dynamic_cast<app::InsufficientBalanceException *>(result.get()), nullptr);
    EXPECT_EQ(dynamic_cast<app::InsufficientBalanceException &>(*result).requiredPoints(), 12);
}

// For the two balance exceptions the message is the same for every amount, while the user text
// depends on it. An upload needing 30 names 30 points; with 0 the amount is left out and the text
// asks the user to top up and try again.
TEST(AppExceptions, TextsOfTheExceptionsMadeOutsideTheClassifier) {
    const struct Row {
        // Held through the base class, so different exception types fit one table and the checks
        // go through the common interface.
        std::shared_ptr<app::AppException> exception;
        const char *type;
        AppErrorCode code;
        QString message;
        QString userMessage;
    } rows[] = {
        {std::make_shared<authoring::MediaUploadInsufficientBalance>(30),
         "MediaUploadInsufficientBalance", AppErrorCode::insufficientBalance,
         QStringLiteral("余额不足，无法完成媒体上传"),
         QStringLiteral("媒体上传余额不足，需要 30 积分")},
        {std::make_shared<authoring::MediaUploadInsufficientBalance>(0),
         "MediaUploadInsufficientBalance", AppErrorCode::insufficientBalance,
         QStringLiteral("余额不足，无法完成媒体上传"),
         QStringLiteral("媒体上传余额不足，请充值后重试")},
        {std::make_shared<authoring::MindmapSyncInsufficientBalance>(1),
         "MindmapSyncInsufficientBalance", AppErrorCode::insufficientBalance,
         QStringLiteral("余额不足，同步已中断"),
         QStringLiteral("余额不足（需 1 积分），同步已中断")},
        {std::make_shared<authoring::MindmapSyncInsufficientBalance>(0),
         "MindmapSyncInsufficientBalance", AppErrorCode::insufficientBalance,
         QStringLiteral("余额不足，同步已中断"), QStringLiteral("余额不足，同步已中断")},
        {std::make_shared<authoring::PendingMediaException>(
             authoring::PendingMediaException::Reason::uploadUrlUnavailable),
         "PendingMediaException", AppErrorCode::media, QStringLiteral("获取上传地址失败"),
         QStringLiteral("获取上传地址失败")},
        {std::make_shared<authoring::PendingMediaException>(
             authoring::PendingMediaException::Reason::confirmationFailed),
         "PendingMediaException", AppErrorCode::media, QStringLiteral("上传确认失败"),
         QStringLiteral("上传确认失败")},
        {std::make_shared<authoring::PendingMediaException>(
             authoring::PendingMediaException::Reason::localFileMissing),
         "PendingMediaException", AppErrorCode::media, QStringLiteral("本地文件不存在或已被清理"),
         QStringLiteral("本地文件不存在或已被清理")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_STREQ(row.exception->typeName(), row.type);
        EXPECT_EQ(row.exception->code(), row.code);
        EXPECT_EQ(row.exception->message(), row.message);
        EXPECT_EQ(row.exception->userMessage(), row.userMessage);
    }
}

}  // namespace
