/*
 * Compares the text just before a collapsed caret with the trigger and, on a match, deletes it
 * through the controller.
 */
#include "shared/rich_content/embeds/todo/todo_trigger.h"

#include "lib/rich_text/controller.h"

#include <QString>

namespace rich_content {

bool takeTodoTrigger(rich_text::Controller &controller) {
    static const QString trigger = QStringLiteral("/todo");
    const rich_text::TextSelection selection = controller.selection();
    // The trigger is five units long, so a caret below 5 has no room for it and start would be
    // negative.
    if (!selection.isValid() || !selection.isCollapsed() || selection.base < trigger.size())
        return false;
    const qsizetype start = selection.base - trigger.size();
    if (controller.document().slice(start, selection.base).plainText() != trigger)
        return false;
    controller.replaceText(start, trigger.size(), QString(),
                           rich_text::TextSelection::collapsed(start));
    return true;
}

}  // namespace rich_content
