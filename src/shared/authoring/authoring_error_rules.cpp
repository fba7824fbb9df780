/*
 * Supplies the authoring entry of the app's error handling: a single rule matches a failed local
 * draft write and picks the Chinese sentence shown to the user, while the error's own text is
 * passed along separately as the message. The rule takes effect once registerErrorRules has handed
 * the table to the error handler.
 */
#include "shared/authoring/authoring_error_rules.h"

#include "services/core/errors/error_handler.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"

namespace authoring {

std::vector<app::ErrorRule> errorRules() {
    return {
        // The draft holds the author's unsynced work: say what to do so the next save succeeds.
        app::ruleFor<MindmapLocalCacheError>(
            [](const MindmapLocalCacheError &error, const app::ClassifyContext &context) {
                const QString message = QString::fromUtf8(error.what());
                QString shown;
                // Disk full is tested before the reason, so an error that carries both gets the
                // advice to free up space.
                if (error.isDiskFull())
                    shown = QStringLiteral("磁盘空间不足，草稿未能保存到本地，请清理磁盘后重试");
                else if (!error.reason().isEmpty())
                    shown = QStringLiteral("草稿未能保存到本地：%1").arg(error.reason());
                else
                    shown = QStringLiteral("草稿未能保存到本地，请稍后重试");
                return context.make<app::UnknownAppException>(app::AppErrorCode::unknown, message,
                                                              shown);
            }),
    };
}

void registerErrorRules() {
    app::ErrorHandler::registerRules(QStringLiteral("authoring"), errorRules());
}

}  // namespace authoring
