#pragma once

// Makes sure a "newline" input action yields one line break: when the editor did not apply one
// itself by the next turn of the event loop (the document, its selection and its text all as they
// were when the action came), the range selected then becomes a line break.

#include "lib/rich_text/controller.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace solution_flow {

class NewlineFallbackBinder {
public:
    explicit NewlineFallbackBinder(rich_text::Controller *controller);
    ~NewlineFallbackBinder();
    NewlineFallbackBinder(const NewlineFallbackBinder &) = delete;
    NewlineFallbackBinder &operator=(const NewlineFallbackBinder &) = delete;

    // The editor's callback for input actions (rich_text::EditorConfig::onInputAction); it
    // must not outlive the binder.
    std::function<void(const QString &action)> inputActionCallback();
    // Stops the binder for good; a pending check does nothing.
    void dispose();

    rich_text::Controller *controller() const { return controller_; }
    bool isDisposed() const { return disposed_; }
    bool hasPendingCheck() const { return pending_.has_value(); }

private:
    // What the document looked like when the action came.
    struct Pending {
        std::uint64_t documentGeneration = 0;
        rich_text::TextSelection selection;
        std::string deltaJson;
        qsizetype start = 0;
        qsizetype length = 0;
    };

    void _onPerformAction(const QString &action);
    void check();

    QPointer<rich_text::Controller> controller_;
    QTimer timer_;
    std::optional<Pending> pending_;
    bool disposed_ = false;
};

}  // namespace solution_flow
