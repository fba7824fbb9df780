/*
 * Builds a menu bar from the command registry, paints it in the application's theme and keeps it
 * above the scaffold widget. A registry change or a resize leads to rebuild, which copies the
 * registry, wraps it in functions that test and run commands by id, and has toFallbackMenuButtons
 * and toMenuEntries turn the menu tree into actions. The new bar then replaces the old one. Clicks
 * go through runSwallowed to executeCommand, which looks the id up in the current registry and not
 * in the copy. MenuStyle does the drawing for the bars and their menus.
 */
#include "widgets/commands/menu/app_menu_host.h"

#include "lib/ui/icons.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/theme.h"
#include "services/core/app_log.h"
#include "widgets/commands/command_registry.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QVBoxLayout>

#include <exception>

namespace commands {

namespace {

constexpr int itemHeight = 32;
constexpr int itemPadding = 12;
constexpr int fontPixels = 14;

// Bar and menus in the theme's colours, read at each paint so a theme change shows at once;
// shortcut texts grey and in normal weight, dividers 12 high.
class MenuStyle : public QProxyStyle {
public:
    MenuStyle()
        : QProxyStyle(QStringLiteral("Fusion")) {}

    // The panel width of 1 leaves room for the one-pixel border that drawPrimitive paints; metrics
    // not named here stay Fusion's.
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override {
        switch (metric) {
        case PM_MenuPanelWidth:
            return 1;
        case PM_MenuHMargin:
        case PM_MenuVMargin:
            return 4;
        case PM_MenuBarPanelWidth:
            return 0;
        case PM_MenuBarHMargin:
            return 8;
        case PM_MenuBarVMargin:
            return 2;
        case PM_MenuBarItemSpacing:
            return 2;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (type == CT_MenuItem && item) {
            if (item->menuItemType == QStyleOptionMenuItem::Separator)
                return {size.width(), detail::menuSeparatorHeight};
            const QFontMetrics metrics(ui::withPixelSize(item->font, fontPixels));
            // The text holds the label and the shortcut with a tab between them; only the part
            // before the tab is measured here.
            const QString label = item->text.section(u'\t', 0, 0);
            // The menu adds the widest shortcut text itself.
            int width = itemPadding + metrics.horizontalAdvance(label) + 32 + itemPadding;
            // With a label 100 wide the row takes 12 + 100 + 32 + 12 = 156, and a submenu 176, the
            // extra 20 making room for its arrow.
            if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
                width += 20;
            return {width, itemHeight};
        }
        if (type == CT_MenuBarItem && item) {
            const QFontMetrics metrics(ui::withPixelSize(item->font, fontPixels));
            return {metrics.horizontalAdvance(item->text) + 2 * itemPadding, itemHeight};
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override {
        const ui::Theme &theme = ui::themeOf(widget);
        switch (element) {
        case PE_PanelMenu:
            painter->fillRect(option->rect, theme.card);
            return;
        case PE_FrameMenu:
            painter->setPen(QPen(theme.border, 1));
            painter->setBrush(Qt::NoBrush);
            // A one-pixel outline from drawRect reaches one pixel past the rectangle's width and
            // height, so the rectangle is shrunk to keep the right and bottom edges inside.
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            return;
        case PE_PanelMenuBar:
            painter->fillRect(option->rect, theme.background);
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        const ui::Theme &theme = ui::themeOf(widget);
        switch (element) {
        case CE_MenuBarEmptyArea:
            painter->fillRect(option->rect, theme.background);
            return;
        case CE_MenuBarItem:
            if (item)
                drawBarItem(*item, painter, theme);
            return;
        case CE_MenuEmptyArea:
            painter->fillRect(option->rect, theme.card);
            return;
        case CE_MenuItem:
            if (item)
                drawMenuItem(*item, painter, theme);
            return;
        default:
            QProxyStyle::drawControl(element, option, painter, widget);
        }
    }

private:
    static void drawBarItem(const QStyleOptionMenuItem &item, QPainter *painter,
                            const ui::Theme &theme) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The whole item is filled first, since the rounded highlight leaves its corners and the
        // strips above and below it uncovered.
        painter->fillRect(item.rect, theme.background);
        const bool highlighted = item.state & (State_Selected | State_Sunken);
        if (highlighted && (item.state & State_Enabled)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme.accent);
            painter->drawRoundedRect(QRectF(item.rect).adjusted(0, 2, 0, -2), 6, 6);
        }
        painter->setFont(ui::withPixelSize(item.font, fontPixels));
        painter->setPen(highlighted ? theme.accentForeground : theme.foreground);
        painter->drawText(item.rect, Qt::AlignCenter | Qt::TextHideMnemonic, item.text);
        painter->restore();
    }

    static void drawMenuItem(const QStyleOptionMenuItem &item, QPainter *painter,
                             const ui::Theme &theme) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect rect = item.rect;
        painter->fillRect(rect, theme.card);
        if (item.menuItemType == QStyleOptionMenuItem::Separator) {
            // The half pixel puts the line in the middle of a pixel row, so antialiasing does not
            // spread it over two: a divider 12 high with its top at 40 is drawn at y = 46.5.
            const double y = rect.top() + rect.height() / 2 + 0.5;
            painter->setPen(QPen(theme.border, 1));
            painter->drawLine(QPointF(rect.left() + 4, y), QPointF(rect.right() - 4, y));
            painter->restore();
            return;
        }
        const bool enabled = item.state & State_Enabled;
        const bool selected = enabled && (item.state & State_Selected);
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme.accent);
            painter->drawRoundedRect(QRectF(rect).adjusted(0, 1, 0, -1), 4, 4);
        }
        QColor labelColor = selected ? theme.accentForeground : theme.foreground;
        QColor shortcutColor = theme.mutedForeground;
        if (!enabled) {
            labelColor = theme.mutedForeground;
            labelColor.setAlphaF(0.6f);
            shortcutColor.setAlphaF(0.6f);
        }
        const QFont font = ui::withPixelSize(item.font, fontPixels);
        painter->setFont(font);
        const QRect text = rect.adjusted(itemPadding, 0, -itemPadding, 0);
        // With the tab at position 4 the text is cut into left(4) and mid(5), which drops the tab
        // itself; without a tab the index is -1 and the whole text is the label.
        const int tab = int(item.text.indexOf(u'\t'));
        painter->setPen(labelColor);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextHideMnemonic,
                          tab < 0 ? item.text : item.text.left(tab));
        if (tab >= 0) {
            painter->setPen(shortcutColor);
            painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, item.text.mid(tab + 1));
        }
        if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
            // right() is the last pixel inside, so in a row from 0 to 199 the arrow spans 175 to
            // 187 and keeps the same padding as a shortcut text.
            const QRectF arrow(rect.right() - itemPadding - 12, rect.center().y() - 6, 12, 12);
            ui::paintIcon(*painter, ui::IconKind::arrowRight, arrow, labelColor);
        }
        painter->restore();
    }
};

// One style for every bar and menu: it reads the theme of the widget it paints. It is never
// deleted, as widgets must not outlive their style and menus are deleted late (deleteLater).
QStyle *menuStyle() {
    static QStyle *style = new MenuStyle();
    return style;
}

// Nothing waits for a menu run, so a failure would reach no one: it ends here in the log. The
// parameters are values because the coroutine can outlive the click and the bar that started it.
QCoro::Task<> runSwallowed(QString id, CommandContext ctx) {
    try {
        co_await executeCommand(id, ctx);
    } catch (const std::exception &error) {
        app::logLine(QStringLiteral("[AppMenu] ") + id + QStringLiteral(" failed: ") +
                     QString::fromUtf8(error.what()));
    } catch (...) {
        app::logLine(QStringLiteral("[AppMenu] ") + id + QStringLiteral(" failed"));
    }
}

}  // namespace

// Walks the tree depth first and adds to the menu in the tree's order. A separator is recognised
// first, then a node with children, so a command id on either is ignored; only a leaf becomes a
// command action.
void detail::toMenuEntries(QMenu *menu, const std::vector<AppMenuNode> &nodes,
                           const MenuCanExecute &canExecute, const MenuRun &run,
                           const MenuResolveShortcut &resolveShortcut) {
    for (const AppMenuNode &node : nodes) {
        if (node.isSeparator) {
            menu->addSeparator();
            continue;
        }
        if (!node.children.empty()) {
            QMenu *submenu = menu->addMenu(node.label);
            toMenuEntries(submenu, node.children, canExecute, run, resolveShortcut);
            continue;
        }
        // The shortcut is text only: the keys are bound by the shortcut host.
        const QString text =
            node.shortcutLabel ? node.label + u'\t' + *node.shortcutLabel : node.label;
        QAction *action = menu->addAction(text);
        // A leaf without a command stays visible as a greyed line and is never connected.
        if (!node.commandId) {
            action->setEnabled(false);
            continue;
        }
        const QString id = *node.commandId;
        action->setEnabled(canExecute && canExecute(id));
        if (resolveShortcut)
            if (const std::optional<QKeySequence> keys = resolveShortcut(id))
                action->setShortcut(*keys);
        // run and id are copied, as the references end with this call while the action lives on.
        // With the menu as context, the connection goes away together with it.
        QObject::connect(action, &QAction::triggered, menu, [run, id] {
            if (run)
                run(id);
        });
    }
}

// Returns a bar without a parent, so the caller must place or delete it; the menus belong to the
// bar.
QMenuBar *toFallbackMenuButtons(const MenuCanExecute &canExecute, const MenuRun &run,
                                const MenuResolveShortcut &resolveShortcut,
                                const std::vector<AppMenuNode> &tree) {
    auto *bar = new QMenuBar();
    bar->setNativeMenuBar(false);
    for (const AppMenuNode &node : tree) {
        QMenu *menu = bar->addMenu(node.label);
        detail::toMenuEntries(menu, node.children, canExecute, run, resolveShortcut);
    }
    return bar;
}

// ---- AppMenuHost -------------------------------------------------------------------------

AppMenuHost::AppMenuHost(QWidget *scaffold, QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { rebuild(); })
    , scaffold_(scaffold) {
    setObjectName(QStringLiteral("AppMenuHost"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scaffold_, 1);
    // The provider scope is known once the host has its place.
    scheduleRebuild();
}

// Finds a top-level menu by its exact text. The result is null before the first build and belongs
// to the current bar, so it must not be kept across a rebuild.
QMenu *AppMenuHost::menu(const QString &label) const {
    if (!bar_)
        return nullptr;
    for (QAction *action : bar_->actions())
        if (action->text() == label)
            return action->menu();
    return nullptr;
}

void AppMenuHost::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A new size builds the bar again, enabled flags included; one build per turn.
    scheduleRebuild();
}

void AppMenuHost::scheduleRebuild() {
    if (rebuildPending_)
        return;
    // Later calls return early until the queued one has run, so the constructor and a resize in
    // the same turn share a build. As this is the context object, the queued call is dropped if
    // the host is destroyed first.
    rebuildPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the build, so a resize that the new bar causes can queue another one.
            rebuildPending_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void AppMenuHost::rebuild() {
    // Watching, unlike reading, ties the host to the registry, so a change calls rebuild through
    // consumer_.
    const CommandMap &registry = consumer_.watch(commandRegistryProvider);
    const CommandContext ctx{state::Container::of(this), this};
    // The registry is copied: the functions outlive this build.
    const auto commands = std::make_shared<const CommandMap>(registry);
    // An unknown id or a throwing test counts as disabled, so one failing command does not stop
    // the rest of the bar from being built.
    const MenuCanExecute canExecute = [commands, ctx](const QString &id) {
        const AppCommand *command = commands->find(id);
        if (!command)
            return false;
        try {
            return command->enabled(ctx);
        } catch (...) {
            return false;
        }
    };
    const QPointer<AppMenuHost> host = this;
    // The host can be gone by the time this is called, and the task needs a live object to be
    // bound to.
    const MenuRun run = [host, ctx](const QString &id) {
        if (host)
            QCoro::connect(runSwallowed(id, ctx), host.data(), [] {});
    };
    // Gives no keys, so the actions do not claim combinations that the shortcut host already
    // handles.
    const MenuResolveShortcut noShortcut = [](const QString &) {
        return std::optional<QKeySequence>();
    };

    QMenuBar *bar = toFallbackMenuButtons(canExecute, run, noShortcut, buildAppMenuTree(registry));
    bar->setStyle(menuStyle());
    bar->setFont(ui::withPixelSize(font(), fontPixels));
    // A style set on a widget is not passed to its children, so each menu gets it directly;
    // findChildren also reaches nested submenus.
    for (QMenu *menu : bar->findChildren<QMenu *>()) {
        menu->setStyle(menuStyle());
        menu->setFont(ui::withPixelSize(font(), fontPixels));
    }
    auto *column = static_cast<QVBoxLayout *>(layout());
    // The old bar is deleted later, because this build can run while one of its menus is still
    // handling an event.
    if (bar_) {
        column->removeWidget(bar_);
        bar_->deleteLater();
    }
    bar_ = bar;
    column->insertWidget(0, bar_);
}

}  // namespace commands
