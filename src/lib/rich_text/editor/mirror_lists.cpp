// List items joined into QTextLists by kind and indent.

#include "lib/rich_text/editor/document_mirror_internal.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

namespace rich_text {

using detail::listIndentProperty;
using detail::listKeyProperty;

namespace {

QTextListFormat listFormatFor(const QString &key) {
    QTextListFormat format;
    const QString kind = key.section(u'/', 0, 0);
    format.setStyle(kind == u"ordered" ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
    format.setIndent(key.section(u'/', 1, 1).toInt() + 1);
    format.setProperty(listKeyProperty, key);
    return format;
}

QString listKeyOf(const QTextBlock &block) {
    return block.blockFormat().property(listKeyProperty).toString();
}

int listIndentOf(const QTextBlock &block) {
    return block.blockFormat().intProperty(listIndentProperty);
}

// The list of the item before `block` with the same kind and indent, when only items
// indented deeper stand between them (a nested list does not end its parent list).
QTextList *siblingList(const QTextBlock &block, const QString &key) {
    const int indent = listIndentOf(block);
    for (QTextBlock before = block.previous(); before.isValid(); before = before.previous()) {
        const QString beforeKey = listKeyOf(before);
        if (beforeKey.isEmpty())
            return nullptr;
        if (listIndentOf(before) > indent)
            continue;
        return beforeKey == key ? before.textList() : nullptr;
    }
    return nullptr;
}

}  // namespace

// Puts list items of one kind and indent into one QTextList where only deeper items stand
// between them; from `first` on, until a line that is no list item and needed no change
// past block `lastNumber`.
void DocumentMirror::Impl::joinLists(QTextBlock first, int lastNumber) {
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QString key = listKeyOf(block);
        QTextList *current = block.textList();
        QTextList *wanted = nullptr;
        bool create = false;
        if (!key.isEmpty()) {
            if (QTextList *sibling = siblingList(block, key))
                wanted = sibling;
            else if (current && current->item(0) == block &&
                     current->format().property(listKeyProperty).toString() == key)
                wanted = current;
            else
                create = true;
        }
        if (create || wanted != current) {
            QTextCursor cursor(block);
            if (create) {
                cursor.createList(listFormatFor(key));
            } else {
                QTextBlockFormat format = block.blockFormat();
                format.setObjectIndex(wanted ? wanted->objectIndex() : -1);
                cursor.setBlockFormat(format);
            }
        } else if (key.isEmpty() && block.blockNumber() > lastNumber) {
            break;
        }
    }
}

}  // namespace rich_text
