/*
 * Wraps a task in a coroutine that owns it and catches what escapes, bound to the application
 * object instead of a view.
 */
#include "features/mindmap_editor/widgets/detached_task.h"

#include "services/session/crash_reporter.h"

#include <QCoreApplication>

namespace mindmap_editor {

void runDetached(QCoro::Task<> task) {
    auto run = [](QCoro::Task<> work) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
            app::CrashReporter::recordError(std::current_exception());
        }
    };
    QCoro::connect(run(std::move(task)), qApp, [] {});
}

}  // namespace mindmap_editor
