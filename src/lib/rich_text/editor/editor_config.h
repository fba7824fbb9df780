#pragma once

// What an editor is made with besides its controller: embed builders, keys and actions, and
// how attributes become text styles.

#include "lib/rich_text/editor/embed_builder.h"

#include <QKeyCombination>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace rich_text {

class Editor;

// What a key asks for; actions answer it.
using Intent = QString;
namespace intents {
inline const Intent copy = QStringLiteral("copy");
inline const Intent cut = QStringLiteral("cut");
inline const Intent paste = QStringLiteral("paste");
inline const Intent selectAll = QStringLiteral("selectAll");
inline const Intent undo = QStringLiteral("undo");
inline const Intent redo = QStringLiteral("redo");
}  // namespace intents

// A key with exactly these modifiers (Num Lock aside), repeats included.
using Shortcuts = std::vector<std::pair<QKeyCombination, Intent>>;
// Each answers one intent for the editor it is asked by.
using Actions = std::map<Intent, std::function<void(Editor &editor)>>;

// A font family with its fallbacks, from a "font" attribute.
struct FontStyle {
    QString family;
    QStringList fallbacks;
};
// Turns an attribute ("font") into a font; none: the attribute changes nothing.
using StyleBuilder =
    std::function<std::optional<FontStyle>(const std::string &attribute, const delta::Json &value)>;

// The workspace's command keys: Ctrl with S, Shift+S, M, Enter, Backslash, Z and Shift+Z.
std::vector<QKeyCombination> workspaceCommandKeys();

struct EditorConfig {
    EmbedBuilders embedBuilders;
    // Shows embeds no builder claims; the editor's own "[embed]" when null.
    std::shared_ptr<const EmbedBuilder> unknownEmbedBuilder;
    // Checked before the editor's own keys.
    Shortcuts shortcuts;
    // Offered first to the widgets around the editor (the window's shortcut host); the editor
    // answers one itself only when none of them takes it.
    std::vector<QKeyCombination> offeredKeys = workspaceCommandKeys();
    Actions actions;
    StyleBuilder styleBuilder;
    // Pixel sizes of the named "size" values ("small", "large", "huge").
    std::map<QString, qreal> namedSizes;
    QString placeholder;
    // Whether search also finds text in the plain text of embeds.
    bool embedSearch = true;
    // Body text size in pixels.
    qreal fontSize = 16;
    // Told of an input action before the editor applies its own edit for it: "newline" for every
    // Return or Enter the editor handles and every input-method commit holding a line break.
    std::function<void(const QString &action)> onInputAction;
};

namespace input_actions {
inline const QString newline = QStringLiteral("newline");
}  // namespace input_actions

}  // namespace rich_text
