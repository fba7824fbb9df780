#pragma once

// The formatting and insertion toolbar of every rich-text editor of a node, and of the spectrum
// form: the standard formatting buttons in six groups, then, unless left out, the system's
// insertions (to-do mark, formula, special character, image, video, solution flow,
// propositions). It drives one controller; what image, video and solution-flow insertion mean
// is the caller's.

#include "shared/rich_content/toolbar/quill_toolbar_tables.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace protocol {
struct SolutionProposition;
}

namespace rich_text {
class Controller;
}

namespace ui {
class Button;
class FlowLayout;
}  // namespace ui

namespace node_content {

// Menu label and the family it writes, in menu order; "Clear" removes the font.
using NodeRichToolbarFontFamilies = std::vector<std::pair<QString, QString>>;
// The family table every caller passes.
NodeRichToolbarFontFamilies nodeRichToolbarFontFamilies();

using ToolbarControllerAction = std::function<void(rich_text::Controller *controller)>;
using PropositionPtr = std::shared_ptr<const protocol::SolutionProposition>;

struct NodeRichToolbarOptions {
    rich_content::QuillFontSizeItems fontSizeItems;
    NodeRichToolbarFontFamilies fontFamilies;
    // What the font and size menus read while the selection has no font or size of theirs.
    QString fontDefaultLabel = QStringLiteral("默认");
    QString fontSizeDefaultLabel = QStringLiteral("正文");
    // False: the formatting buttons and menus only, none of the insertions (to-do, formula,
    // symbol, image, video, solution flow, propositions), whatever the fields below ask.
    bool insertButtons = true;
    ToolbarControllerAction onInsertImage;
    ToolbarControllerAction onInsertVideo;
    // Present: the "逻辑脉络" button runs it.
    std::function<void()> onOpenSolutionFlow;
    // Image, video and solution flow as icon buttons with a tooltip.
    bool compactMediaButtons = false;
    // 2 between buttons and rows instead of 4.
    bool compactSpacing = false;
    // To-do and symbol as icon buttons, and the compact formula button.
    bool compactInsertButtons = false;
    // Non-empty: the proposition toggle and drawer are offered.
    QList<PropositionPtr> propositions;
    // Whenever a pointer goes down anywhere on the toolbar; the press still reaches its target.
    std::function<void()> onToolbarPointerDown;
    // When the special-character panel is hidden by a tap outside it.
    std::function<void()> onSymbolPanelDismissed;
};

class NodeRichToolbar : public QWidget {
    Q_OBJECT

public:
    NodeRichToolbar(rich_text::Controller *controller, NodeRichToolbarOptions options,
                    QWidget *parent = nullptr);

    rich_text::Controller *controller() const { return controller_; }
    const NodeRichToolbarOptions &options() const { return options_; }
    bool propositionDrawerOpen() const { return propositionDrawerOpen_; }

    // The controls by name, in toolbar order ("undo", "redo", "font", "size", "bold", …,
    // "todo", "formula", "symbol", "image", "video", "solutionFlow", "propositions").
    QStringList controlNames() const { return names_; }
    QWidget *control(const QString &name) const { return controls_.value(name); }
    // The dividers between the groups shown.
    QList<QWidget *> dividers() const { return dividers_; }
    ui::FlowLayout *bar() const { return bar_; }
    // The open drawer, if any.
    QWidget *propositionDrawer() const { return drawer_; }

    static constexpr int spacing = 4;
    static constexpr int compactSpacing = 2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void addControl(const QString &name, QWidget *control);
    void addDivider();
    void watchPointer(QWidget *widget);
    void refresh();
    void togglePropositionDrawer();

    // Formatting at the selection; nothing without one.
    void formatSelection(const delta::Json &attributes);
    void toggleInline(const char *key, const delta::Json &value = true);
    void toggleLine(const char *key, const delta::Json &value);
    void changeIndent(int step);
    void clearFormatting();
    void openFontMenu();
    void openSizeMenu();
    void openLineHeightMenu();
    void openHeaderMenu();
    void openColorMenu(const char *key);
    void openLinkEditor();
    void openSearch();
    void openFormula();

    QPointer<rich_text::Controller> controller_;
    NodeRichToolbarOptions options_;
    bool propositionDrawerOpen_ = false;
    ui::FlowLayout *bar_ = nullptr;
    QWidget *barHost_ = nullptr;
    QPointer<QWidget> drawer_;
    QStringList names_;
    QMap<QString, QWidget *> controls_;
    QList<QWidget *> dividers_;
    bool groupOpen_ = false;
    bool historyRefreshQueued_ = false;
    quint64 lastPressTimestamp_ = 0;
};

namespace detail {

// The ids of the proposition embeds in the controller's document, as text; malformed embed
// data is skipped.
QSet<QString> _getInsertedPropositionIds(const rich_text::Controller &controller);
// Puts the proposition's embed in place of the selection (before the final line break without
// one) and a space after it, the caret after the space.
void _insertPropositionAtSelection(rich_text::Controller &controller,
                                   const protocol::SolutionProposition &proposition);

}  // namespace detail

}  // namespace node_content
