/*
 * Assembles the pieces that editors share and copies them into an editor's configuration. The
 * wiring functions draw on function-local statics, so the shortcut table and the unknown-embed
 * builder are made once, on first use. A view joins its own list of embed builders separately with
 * composeEmbedBuilders, and applyQuillEditorWiring then writes wiring and list into one
 * EditorConfig. fitEditorToDocument comes later, since it needs an editor that already exists.
 */
#include "shared/rich_content/quill_editor_wiring.h"

#include "lib/rich_text/editor/editor.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/toolbar/quill_toolbar_tables.h"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace rich_content {

const rich_text::Shortcuts &quillEditorShortcuts() {
    static const rich_text::Shortcuts shortcuts = [] {
        rich_text::Shortcuts made;
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers extra;
            rich_text::Intent intent;
        } entries[] = {
            {Qt::Key_C, {}, rich_text::intents::copy},
            {Qt::Key_V, {}, rich_text::intents::paste},
            {Qt::Key_X, {}, rich_text::intents::cut},
            {Qt::Key_A, {}, rich_text::intents::selectAll},
            {Qt::Key_T, Qt::ShiftModifier, InsertTodoIntent::intent},
        };
        // Each entry is added twice, so T with its extra Shift becomes Ctrl+Shift+T and
        // Meta+Shift+T. On macOS Qt reports Command as ControlModifier and Control as
        // MetaModifier, so both keys work there too.
        for (const auto &entry : entries)
            for (const Qt::KeyboardModifier command : {Qt::ControlModifier, Qt::MetaModifier})
                made.emplace_back(QKeyCombination(command | entry.extra, entry.key), entry.intent);
        return made;
    }();
    return shortcuts;
}

const std::shared_ptr<const rich_text::EmbedBuilder> &mathUnknownEmbedBuilder() {
    static const std::shared_ptr<const rich_text::EmbedBuilder> builder =
        std::make_shared<formulas::MathUnknownEmbedBuilder>();
    return builder;
}

QuillEditorWiring buildEditableQuillEditorWiring() {
    return {mathUnknownEmbedBuilder(), quillEditorShortcuts(), buildQuillEditorCustomActions()};
}

QuillEditorWiring buildReadonlyCopyFixQuillEditorWiring() {
    return {mathUnknownEmbedBuilder(), quillEditorShortcuts(), buildQuillEditorCustomActions()};
}

const QuillEditorWiring &bareQuillEditorWiring() {
    static const QuillEditorWiring wiring{mathUnknownEmbedBuilder(), std::nullopt, std::nullopt};
    return wiring;
}

std::optional<rich_text::Actions>
buildQuillEditorCustomActions(const std::optional<rich_text::Actions> &actions) {
    rich_text::Actions copied;
    if (actions)
        copied = *actions;
    // Empty becomes nullopt because applyQuillEditorWiring replaces the configuration's actions
    // with any value present, even an empty one.
    if (copied.empty())
        return std::nullopt;
    return copied;
}

rich_text::EmbedBuilders
composeEmbedBuilders(const rich_text::EmbedBuilders &base, const rich_text::EmbedBuilders &extra,
                     const std::vector<rich_text::EmbedBuilders> &leadingGroups) {
    // Order is precedence: leading groups {A} and {B}, base {C} and extra {D} give A, B, C, D, and
    // A wins over a later builder with its key.
    rich_text::EmbedBuilders composed;
    for (const auto &group : leadingGroups)
        composed.insert(composed.end(), group.begin(), group.end());
    composed.insert(composed.end(), base.begin(), base.end());
    composed.insert(composed.end(), extra.begin(), extra.end());
    return composed;
}

rich_text::EmbedBuilders resolveCosAwareBaseEmbedBuilders(
    const CosIndexes &cosIndexes, std::optional<std::int64_t> spectrumId,
    ImageRemovedCallback onCosImageRemoved, ImageRemovedCallback onStandardImageRemoved,
    ImageTapHandler onImageTap) {
    return getEmbedBuilder(spectrumId, cosIndexes, std::move(onCosImageRemoved),
                           std::move(onStandardImageRemoved), std::move(onImageTap));
}

void applyQuillEditorWiring(rich_text::EditorConfig &config, const QuillEditorWiring &wiring,
                            rich_text::EmbedBuilders embedBuilders) {
    config.embedBuilders = std::move(embedBuilders);
    config.unknownEmbedBuilder = wiring.unknownEmbedBuilder;
    // Shortcuts are overwritten even when the wiring has none, which leaves an empty list; actions
    // already in the configuration survive an absent customActions.
    config.shortcuts = wiring.shortcuts.value_or(rich_text::Shortcuts{});
    // Fonts look the same in every editor and view.
    config.styleBuilder = quillFontStyleBuilder;
    if (wiring.customActions)
        config.actions = *wiring.customActions;
}

QuillContextMenuRegion::QuillContextMenuRegion(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , child_(child) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding the child to the layout makes this widget its parent, and so its owner; child_ only
    // points at it.
    layout->addWidget(child);
}

void fitEditorToDocument(rich_text::Editor *editor, int minimumHeight) {
    QTextEdit *edit = editor->textEdit();
    edit->setFrameShape(QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const auto fit = [editor, edit, minimumHeight] {
        // Rounded up so that a fractional last row is not cut: a document 40.2 high needs 41.
        const int height =
            int(std::ceil(edit->document()->size().height())) + 2 * edit->frameWidth();
        editor->setFixedHeight(std::max(minimumHeight, height));
    };
    // With the editor as context object the connection ends when the editor does. It follows the
    // layout the document has at this moment, so the document must be in place before the call.
    QObject::connect(edit->document()->documentLayout(),
                     &QAbstractTextDocumentLayout::documentSizeChanged, editor, fit);
    // The signal reports only later changes, so the first height is set by hand.
    fit();
}

}  // namespace rich_content
