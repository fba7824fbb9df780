#pragma once

// A statement holding every embed the authoring writes into one: a formula, a to-do mark, a
// reference to another node, a picture, a video and the flow block. Every view that shows a
// statement is checked against it: each embed shows through a builder of its own, never as the
// "[embed]" of embeds no builder claims.

#include "lib/delta/delta.h"
#include "lib/rich_text/math_payload.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/rich_content/embeds/todo/author_todo_embed.h"
#include "shared/solution_flow/solution_flow_block_embed.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace test_support {

// The text before the formula: a row checks it is painted, so that an empty view cannot pass.
inline const QString everyEmbedStatementText = QStringLiteral("用公式");

// A node reference as the node chip writes one (the node content tests pin it to that writer,
// which not every view's target links).
inline delta::Json nodeReferenceEmbed(const QUuid &id, const QString &title) {
    delta::Json payload = delta::Json::object();
    payload["id"] = id.toString(QUuid::WithoutBraces).toStdString();
    payload["title"] = title.toStdString();
    delta::Json inner = delta::Json::object();
    inner["nodes"] = payload.dump();
    return delta::Json{{"custom", inner.dump()}};
}

struct EveryEmbedStatement {
    // The node the reference names.
    QUuid referencedId;
    QString referencedTitle;
    // Where the picture ("pic.png") and the video ("clip.mp4") are, ending in "/".
    QString mediaBase = QStringLiteral("http://127.0.0.1:9/");
    protocol::SolutionFlowScopeKind scopeKind = protocol::SolutionFlowScopeKind::problem;
    QString scopeRefId;

    delta::Delta document() const {
        delta::Delta statement;
        statement.insert(everyEmbedStatementText + QStringLiteral(" "))
            .insertEmbed(rich_text::buildMathBlockEmbed(QStringLiteral("S=n")))
            .insert(QStringLiteral(" "))
            .insertEmbed(rich_content::AuthorTodoEmbed::fromData(
                             QStringLiteral("t1"), 1, QStringLiteral("补充"), false, 7,
                             rich_content::TodoTimestamp{QDateTime::currentDateTimeUtc(), 0})
                             .insertValue())
            .insert(QStringLiteral(" "))
            .insertEmbed(nodeReferenceEmbed(referencedId, referencedTitle))
            .insert(QStringLiteral("\n"))
            .insertEmbed(
                delta::Json{{"image", (mediaBase + QStringLiteral("pic.png")).toStdString()}})
            .insert(QStringLiteral("\n"))
            .insertEmbed(
                delta::Json{{"video", (mediaBase + QStringLiteral("clip.mp4")).toStdString()}})
            .insert(QStringLiteral("\n"))
            .insertEmbed(solution_flow::SolutionFlowBlockEmbed::fromScope(scopeKind, scopeRefId))
            .insert(QStringLiteral("\n"));
        return statement;
    }
    // As the server stores it.
    QString json() const { return QString::fromStdString(document().toJsonText()); }
};

}  // namespace test_support
