#pragma once

// The keyboard-shortcut host around every routed page: hosts the command palette (Ctrl+K) and
// runs the command of a key combination that no control below it handled, while its page is in
// front and no dialog owns the keyboard. The command palette's navigator shell around it says
// when an overlay covers it.

#include "lib/state_widgets/consumer.h"
#include "widgets/commands/command_registry.h"
#include "widgets/commands/palette/command_palette.h"

#include <QPointer>
#include <QWidget>

namespace app {

// Answers a CommandIntent: runs the command detached, unless the host's page is covered or the
// focus scope is `dialog`.
class CommandAction {
public:
    CommandAction(std::shared_ptr<state::Container> ref, QPointer<QWidget> context,
                  std::function<bool()> covered);
    void invoke(const commands::CommandIntent &intent) const;

private:
    std::shared_ptr<state::Container> ref_;
    QPointer<QWidget> context_;
    std::function<bool()> covered_;
};

class AppShortcutsHost : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *paletteHintText = "输入命令...";

    explicit AppShortcutsHost(QWidget *child, QWidget *parent = nullptr);
    commands::CommandPalette *palette() const { return palette_; }
    // Whether an overlay covers the page that holds the host: commands do nothing meanwhile.
    bool isCovered() const { return covered_; }
    void setCovered(bool covered) { covered_ = covered; }
    const QList<commands::ShortcutBinding> &shortcuts() const { return shortcuts_; }

protected:
    // Keys reach here only when the focused control below left them.
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    state::Consumer consumer_;
    commands::CommandPalette *palette_;
    QList<commands::ShortcutBinding> shortcuts_;
    bool covered_ = false;
    bool focusedOnce_ = false;
};

namespace detail {

// The page of the command palette's navigator: tells the shortcut host when an overlay (a
// dialog, a sheet) covers it.
class CommandPaletteNavigatorShell : public QWidget {
    Q_OBJECT

public:
    explicit CommandPaletteNavigatorShell(QWidget *child, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateCovered();
    QWidget *child_;
};

}  // namespace detail

}  // namespace app
