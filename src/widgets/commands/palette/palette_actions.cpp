/*
 * Turns the command registry into palette actions and ranks them against a typed query. Building
 * copies what a row shows and wraps the command's id in a closure that runs it later. Filtering
 * matches labels only, scores each hit by kind, start and length, and returns copies in ranked
 * order.
 */
#include "widgets/commands/palette/palette_actions.h"

#include "widgets/commands/command_registry.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <tuple>

namespace commands {

std::optional<QStringList> detail::parseShortcutHint(const std::optional<QString> &label) {
    // Splitting an empty string would give a list with one empty key, so an empty label counts as
    // no shortcut.
    if (!label || label->isEmpty())
        return std::nullopt;
    return label->split(u'+');
}

std::vector<PaletteAction> buildPaletteActions(std::shared_ptr<state::Container> ref,
                                               QWidget *context, TaskRunner run) {
    const CommandMap &registry = ref->read(commandRegistryProvider);
    std::vector<const AppCommand *> sorted;
    for (const AppCommand &command : registry.commands())
        sorted.push_back(&command);
    // QString's order is that of the UTF-16 code units.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AppCommand *a, const AppCommand *b) { return a->label < b->label; });

    std::vector<PaletteAction> actions;
    actions.reserve(sorted.size());
    // The page may be destroyed while actions still refer to it; the guarded pointer then turns
    // null instead of dangling.
    const QPointer<QWidget> owner = context;
    for (const AppCommand *command : sorted) {
        PaletteAction action;
        action.label = command->label;
        action.description = command->shortcutLabel;
        action.shortcutKeys = detail::parseShortcutHint(command->shortcutLabel);
        action.id = command->id;
        action.icon = command->icon;
        // The closure copies the id rather than the `command` pointer, so it does not need the
        // registry entry later. Its copy of `ref` keeps the container alive as long as the action
        // exists.
        action.onSelect = [ref, owner, run, id = command->id] {
            run(executeCommand(id, CommandContext{ref, owner}));
        };
        actions.push_back(std::move(action));
    }
    return actions;
}

namespace {

struct Match {
    bool scattered = false;
    qsizetype start = 0;
    qsizetype span = 0;
};

bool sameIgnoringCase(QChar a, QChar b) {
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

// The contiguous match when there is one, else the leftmost run of the characters in order.
std::optional<Match> match(const QString &label, const QString &query) {
    const qsizetype at = label.indexOf(query, 0, Qt::CaseInsensitive);
    if (at >= 0)
        return Match{false, at, query.size()};
    // Each character takes the first fit after the previous one. For "sf" in "Save file", S is
    // found at 0 and f at 5, so `next` ends at 6 and the match is scattered with start 0 and span
    // 6.
    qsizetype start = -1;
    qsizetype next = 0;
    for (const QChar wanted : query) {
        while (next < label.size() && !sameIgnoringCase(label.at(next), wanted))
            ++next;
        if (next == label.size())
            return std::nullopt;
        if (start < 0)
            start = next;
        ++next;
    }
    return Match{true, start, next - start};
}

}  // namespace

std::vector<PaletteAction> filterPaletteActions(const std::vector<PaletteAction> &actions,
                                                const QString &query) {
    if (query.isEmpty())
        return actions;
    std::vector<std::pair<Match, const PaletteAction *>> found;
    for (const PaletteAction &action : actions)
        if (const std::optional<Match> m = match(action.label, query))
            found.emplace_back(*m, &action);
    // False sorts before true, which puts contiguous matches first. Their spans all equal the
    // query's length, so the span only separates scattered matches with the same start, the
    // tighter one first. Full ties keep the given order because the sort is stable.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return std::tie(a.first.scattered, a.first.start, a.first.span) <
               std::tie(b.first.scattered, b.first.start, b.first.span);
    });
    std::vector<PaletteAction> result;
    result.reserve(found.size());
    for (const auto &[m, action] : found)
        result.push_back(*action);
    return result;
}

}  // namespace commands
