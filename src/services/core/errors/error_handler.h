#pragma once

// The one place failures become user messages: classify any thrown object into an
// AppException, log it in one line, and show its user message as a toast or a dialog.

#include "services/core/errors/error_rules.h"
#include "services/core/errors/exceptions.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace app {

// Where a view shows errors; the application view implements it with its toast and dialog.
class ErrorDisplayContext {
public:
    virtual ~ErrorDisplayContext() = default;
    // False once the view that made it is gone.
    virtual bool mounted() const = 0;
    virtual void showToast(const QString &title) = 0;
    // A modal dialog with one action that closes it.
    virtual void showDialog(const QString &title, const QString &body,
                            const QString &actionLabel) = 0;
};

class ErrorHandler {
public:
    ErrorHandler() = delete;

    // Classifies the error and handles the result; the tag names the failing method
    // ("PhonePasswordLoginController.submit") and may be empty.
    static void handle(const std::exception_ptr &error, const std::optional<QString> &stackTrace,
                       const QString &tag, ErrorDisplayContext *context = nullptr,
                       ErrorDisplayMode mode = ErrorDisplayMode::toast);

    // Logs, then shows unless the mode is silent or the context is missing or unmounted.
    static void handleAppException(const AppException &exception, const QString &tag,
                                   ErrorDisplayContext *context = nullptr,
                                   ErrorDisplayMode mode = ErrorDisplayMode::toast);

    // Never throws. An AppException comes back as it is (its own stack trace kept).
    static std::shared_ptr<AppException> classify(const std::exception_ptr &error,
                                                  const std::optional<QString> &stackTrace = {});

    // The rules of one owner (a feature), tried in the order given after the application's own
    // exceptions and before the client's, the server's and the transfers' generic failures.
    // Owners are tried in the order they first registered; registering again replaces the
    // owner's rules in place.
    static void registerRules(const QString &owner, std::vector<ErrorRule> rules);

    // "[tag] [AppError][code] Type: message"; the tag part is left out when the tag is empty.
    static QString logLineFor(const AppException &exception, const QString &tag);
};

}  // namespace app
