#pragma once

// How the owner of a failure teaches the error handler to classify it: a table of rules, each
// taking one exception type. Features register their tables at start-up.

#include "services/core/errors/exceptions.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace app {

// What a rule builds its application error from: the thrown object and the stack it came with.
struct ClassifyContext {
    std::exception_ptr cause;
    std::optional<QString> stackTrace;

    template <class E>
    std::shared_ptr<AppException> make(AppErrorCode code, QString message,
                                       QString userMessage) const {
        return std::make_shared<E>(code, std::move(message), std::move(userMessage), cause,
                                   stackTrace);
    }
    std::shared_ptr<AppException> validation(AppErrorCode code, QString message,
                                             QString userMessage) const {
        return make<ValidationException>(code, std::move(message), std::move(userMessage));
    }
};

// Null when the thrown object is not the rule's to classify.
using ErrorRule = std::function<std::shared_ptr<AppException>(const std::exception_ptr &error,
                                                              const ClassifyContext &context)>;

// The rule for exceptions of type E (and types derived from it).
template <class E, class Build>
ErrorRule ruleFor(Build build) {
    return [build](const std::exception_ptr &error,
                   const ClassifyContext &context) -> std::shared_ptr<AppException> {
        try {
            std::rethrow_exception(error);
        } catch (const E &exception) {
            return build(exception, context);
        } catch (...) {
        }
        return nullptr;
    };
}

}  // namespace app
