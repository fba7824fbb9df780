#pragma once

// What every rich-text editor and read-only view of the system shares: the builder of embeds no
// other builder claims, the keyboard shortcuts and the custom actions; and how a view's list of
// embed builders is put together from groups. An editor takes the first builder whose key is
// the embed's type, so a group placed earlier shadows the builders of later ones with the same
// key (pending uploads before the stored media of the same UUID).

#include "lib/rich_text/editor/editor_config.h"
#include "shared/rich_content/media_embed_builders.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace rich_text {
class Editor;
}  // namespace rich_text

namespace rich_content {

// The intent of inserting an author's to-do mark. The wiring only maps keys to it; a view that
// offers to-do marks answers it with an action scope around its editor (installActions), and
// any other view ignores the keys.
struct InsertTodoIntent {
    static inline const rich_text::Intent intent = QStringLiteral("InsertTodoIntent");
};

struct QuillEditorWiring {
    // Always the one MathUnknownEmbedBuilder.
    std::shared_ptr<const rich_text::EmbedBuilder> unknownEmbedBuilder;
    std::optional<rich_text::Shortcuts> shortcuts;
    // Absent when there are none.
    std::optional<rich_text::Actions> customActions;
};

// The ten shortcuts: Ctrl or Meta with C (copy), V (paste), X (cut), A (select all), and with
// Shift and T (InsertTodoIntent). Each wants exactly its modifiers, Num Lock aside.
const rich_text::Shortcuts &quillEditorShortcuts();

// The one unknown-embed builder every wiring holds.
const std::shared_ptr<const rich_text::EmbedBuilder> &mathUnknownEmbedBuilder();

QuillEditorWiring buildEditableQuillEditorWiring();
QuillEditorWiring buildReadonlyCopyFixQuillEditorWiring();
// Only the unknown-embed builder, without shortcuts and actions: for views that want no keys of
// their own.
const QuillEditorWiring &bareQuillEditorWiring();

// A copy of the given actions; none when that copy is empty.
std::optional<rich_text::Actions>
buildQuillEditorCustomActions(const std::optional<rich_text::Actions> &actions = std::nullopt);

// Every group of `leadingGroups` in order, then `base`, then `extra`; duplicates stay.
rich_text::EmbedBuilders
composeEmbedBuilders(const rich_text::EmbedBuilders &base, const rich_text::EmbedBuilders &extra,
                     const std::vector<rich_text::EmbedBuilders> &leadingGroups = {});

// The base group of a field with stored media: getEmbedBuilder of its media list.
rich_text::EmbedBuilders resolveCosAwareBaseEmbedBuilders(
    const CosIndexes &cosIndexes, std::optional<std::int64_t> spectrumId,
    ImageRemovedCallback onCosImageRemoved = {}, ImageRemovedCallback onStandardImageRemoved = {},
    ImageTapHandler onImageTap = {});

// Gives an editor's configuration the wiring's shortcuts, its actions when present and its
// unknown-embed builder, with the view's own builder list, and the shared font style builder
// (quillFontStyleBuilder).
void applyQuillEditorWiring(rich_text::EditorConfig &config, const QuillEditorWiring &wiring,
                            rich_text::EmbedBuilders embedBuilders);

// Without a frame or scroll bars, and as tall as its document (at least `minimumHeight`): the
// view around it scrolls, not the editor.
void fitEditorToDocument(rich_text::Editor *editor, int minimumHeight);

// Holds one editor view and shows it as it is, adding nothing around it.
class QuillContextMenuRegion : public QWidget {
    Q_OBJECT

public:
    explicit QuillContextMenuRegion(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return child_; }

private:
    QWidget *child_;
};

}  // namespace rich_content
