/*
 * Turns key presses that reach the host into commands, and keeps track of whether something lies
 * over the page. refresh() fills the shortcut table and the palette from the command registry.
 * keyPressEvent() looks a key up in that table and passes the intent to a short-lived
 * CommandAction. The shell watches the events of the whole application and recounts what covers
 * the page into setCovered(), the flag that CommandAction asks for before it runs a command.
 */
#include "app/app_shortcuts_host.h"

#include "app/app.h"
#include "lib/ui/after_frame.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace app {

CommandAction::CommandAction(std::shared_ptr<state::Container> ref, QPointer<QWidget> context,
                             std::function<bool()> covered)
    : ref_(std::move(ref))
    , context_(std::move(context))
    , covered_(std::move(covered)) {}

void CommandAction::invoke(const commands::CommandIntent &intent) const {
    const commands::CommandContext ctx{ref_, context_};
    if (covered_ && covered_())
        return;
    if (ctx.currentScope() == tools::AppFocusScope::dialog)
        return;
    runDetached(commands::executeCommand(intent.id, ctx));
}

AppShortcutsHost::AppShortcutsHost(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); })
    , palette_(new commands::CommandPalette(
          child, {QString::fromUtf8(paletteHintText), commands::cmdActivator(Qt::Key_K)})) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(palette_);
    setFocusPolicy(Qt::StrongFocus);
    // Until the first refresh has run, shortcuts_ is empty and keys find no binding; the palette's
    // opening key does not depend on it.
    ui::afterFrame(this, [this] { refresh(); });
}

void AppShortcutsHost::refresh() {
    // Watched, not just read, so that a change in the registry runs refresh() again and replaces
    // bindings and palette actions together.
    shortcuts_ = commands::buildAppShortcuts(consumer_.watch(commands::commandRegistryProvider));
    palette_->setActions(
        commands::buildPaletteActions(state::Container::of(this), this,
                                      [](QCoro::Task<> task) { runDetached(std::move(task)); }));
}

void AppShortcutsHost::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The host takes the focus when first shown, so that keys reach it before any control
    // has been clicked.
    if (focusedOnce_)
        return;
    focusedOnce_ = true;
    ui::afterFrame(this, [this] {
        // Focus that has meanwhile landed on a control inside the host stays there; only absent or
        // outside focus is taken.
        if (!QApplication::focusWidget() || !isAncestorOf(QApplication::focusWidget()))
            setFocus(Qt::OtherFocusReason);
    });
}

void AppShortcutsHost::keyPressEvent(QKeyEvent *event) {
    // The host itself holds the focus at first; inside the page the palette sees the key.
    if (commands::shortcutMatches(palette_->config().openingKey, event->key(),
                                  event->modifiers())) {
        event->accept();
        palette_->open();
        return;
    }
    // The first matching binding wins, and the palette's opening key, tested above, wins over them
    // all.
    for (const commands::ShortcutBinding &binding : std::as_const(shortcuts_)) {
        if (!commands::shortcutMatches(binding.activator, event->key(), event->modifiers()))
            continue;
        // Accepted before the action decides, so a command held back by an overlay still uses up
        // the key and no parent widget sees it.
        event->accept();
        CommandAction(state::Container::of(this), this, [this] {
            return covered_;
        }).invoke(binding.intent);
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace detail {

CommandPaletteNavigatorShell::CommandPaletteNavigatorShell(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , child_(child) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // Overlays are children of the window, opened and closed anywhere in it.
    qApp->installEventFilter(this);
}

bool CommandPaletteNavigatorShell::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    const bool overlayShownOrHidden = (type == QEvent::Show || type == QEvent::Hide) &&
                                      watched->isWidgetType() && watched->inherits("ui::Overlay");
    // The removal event goes to the parent, hence the comparison with window() instead of a test
    // of the child.
    const bool windowLostChild = type == QEvent::ChildRemoved && watched == window();
    if (overlayShownOrHidden || windowLostChild)
        QMetaObject::invokeMethod(
            this, [this] { updateCovered(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// Recounts from scratch, so repeated queued calls do no harm and overlays may close in any order.
void CommandPaletteNavigatorShell::updateCovered() {
    auto *host = qobject_cast<AppShortcutsHost *>(child_);
    if (!host)
        return;
    bool covered = false;
    for (QWidget *sibling : window()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        covered = covered || (sibling->isVisible() && sibling->inherits("ui::Overlay"));
    // Visible modal windows other than the host's own cover the page too, although they are not
    // children of its window.
    for (QWidget *top : QApplication::topLevelWidgets())
        covered = covered || (top != window() && top->isVisible() && top->isModal());
    host->setCovered(covered);
}

}  // namespace detail

}  // namespace app
