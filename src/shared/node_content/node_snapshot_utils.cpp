/*
 * Helpers that read or rewrite rich-text documents for the node snapshot and for flow blocks in an
 * open editor. The title and to-do helpers leave their input alone and return a result, while the
 * rename composes one change into the live controller.
 */
#include "shared/node_content/node_snapshot_utils.h"

#include "lib/rich_text/controller.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"

namespace node_content {

namespace {

// Counts tabs and other Unicode spaces too, not only the plain blank.
bool endsWithSpace(const QString &text) {
    return !text.isEmpty() && text.back().isSpace();
}

}  // namespace

delta::Delta sanitizeTitleDelta(const delta::Delta &title) {
    delta::Delta sanitized;
    for (const delta::Op &op : title.ops()) {
        // Retains and deletes carry no content of their own, so they are left out.
        if (!op.isInsert())
            continue;
        const delta::Json attributes = op.attributes.get();
        if (op.isEmbed()) {
            sanitized.insertEmbed(op.embed.get(), attributes);
            continue;
        }
        // Noted before the breaks are replaced, because only a run that had one is trimmed.
        // "Sum\n" becomes "Sum " and then "Sum", while a run "Sum " without a break keeps its
        // space before the next run.
        const bool hadBreak =
            op.text.contains(QLatin1Char('\n')) || op.text.contains(QLatin1Char('\r'));
        QString text = op.text;
        text.remove(QLatin1Char('\r'));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (hadBreak) {
            while (endsWithSpace(text))
                text.chop(1);
        }
        // A run that was only a line break is empty by now and would be an insert without content.
        if (!text.isEmpty())
            sanitized.insert(text, attributes);
    }
    sanitized.insert(QStringLiteral("\n"));
    return sanitized;
}

bool isUserLocalContentChange(const delta::Delta &) {
    return true;
}

int solutionFlowTodoCount(const protocol::SolutionFlow &flow) {
    int count = 0;
    for (const auto &segment : flow.segments) {
        if (!segment)
            continue;
        // The list holds pointers, so the three texts are not copied for the loop.
        for (const auto *text :
             {&segment->derivationDelta, &segment->outputDelta, &segment->narrativeDelta})
            count += rich_content::countUnresolvedTodosInDelta(
                rich_content::decodeDeltaFromJsonString(*text));
    }
    return count;
}

bool renameFlowBlocksIn(rich_text::Controller &controller,
                        const node_editing::ProblemScopeRenames &renames) {
    if (renames.isEmpty() || controller.isDisposed())
        return false;
    // Positions are those of the old document: offset is where the current op starts, retained is
    // the end of the last replaced block. With 5 characters, a block, 3 characters and another
    // block, the retains are 5 and then 9 - 6 = 3.
    delta::Delta change;
    qsizetype offset = 0;
    qsizetype retained = 0;
    for (const delta::Op &op : controller.document().ops()) {
        if (op.isEmbed()) {
            // One insert at a time: the rename reads a document, and an embed is one insert.
            const delta::Json alone = delta::Json::array({delta::Json{{"insert", op.embed.get()}}});
            if (const auto renamed = node_editing::renameFlowBlockScopes(
                    QString::fromStdString(alone.dump()), renames)) {
                const delta::Op block =
                    delta::Delta::fromJsonText(renamed->toStdString()).ops().front();
                change.retain(offset - retained)
                    .remove(1)
                    .insertEmbed(block.embed.get(), op.attributes.is_null() ? delta::Json(nullptr)
                                                                            : op.attributes.get());
                retained = offset + 1;
            }
        }
        // Advances over unchanged ops as well, so the next retain spans them.
        offset += op.length();
    }
    if (change.empty())
        return false;
    return controller.compose(change, std::nullopt, rich_text::ChangeOrigin::silent);
}

}  // namespace node_content
