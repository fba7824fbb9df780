/*
 * Supplies in-memory mind map state and solution records, and hosts a view under test in a window
 * whose dialogs and toasts can be read back. SetUp builds the default nodes and calls useMindmap,
 * which replaces the container with one whose mind map provider yields that fixed state; a test
 * can call useMindmap again with another state or none. showView then builds the widgets and
 * returns the column for the view under test. After that, answer presses an action of the dialog
 * topDialog finds, and toastTexts reads the area showView made.
 */
#pragma once

// A themed window with a toast area and a state scope whose open mind map is a fixed state (an
// owner node with children, or none at all), for the segment editor's views; records to edit,
// and the open dialog.

#include "flow_editor_fixture.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/toasts.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/history/history.h"

#include <QApplication>
#include <QLabel>

namespace flow_editor_test {

// The open mind map's state as a test fixes it: none, or loaded with the given nodes.
class FixedMindmapNotifier : public authoring::EditMindmapNotifier {
public:
    explicit FixedMindmapNotifier(std::optional<authoring::EditMindmapState> fixed)
        : fixed_(std::move(fixed)) {}

protected:
    state::AsyncValue<authoring::EditMindmapState> build(state::Ref &) override {
        // With no fixed state the value stays loading. That differs from a loaded map without
        // nodes, where a reader does get an EditMindmapState.
        if (!fixed_)
            return state::AsyncValue<authoring::EditMindmapState>::loading();
        return state::AsyncValue<authoring::EditMindmapState>::data(*fixed_);
    }

private:
    std::optional<authoring::EditMindmapState> fixed_;
};

inline std::shared_ptr<protocol::ServerNode> mindmapNode(const QString &title,
                                                         QList<QUuid> children = {}) {
    // No id is set here. SetUp reads the ids of fresh nodes for the owner's children, so it relies
    // on a new node bringing its own.
    auto node = std::make_shared<protocol::ServerNode>();
    node->title = title;
    node->childrenIds = std::move(children);
    return node;
}

inline authoring::EditMindmapState
mindmapStateOf(const QList<std::shared_ptr<protocol::ServerNode>> &nodes) {
    auto history = std::make_shared<authoring::History>();
    history->nodes = authoring::NodeSequence::fromNodes(nodes);
    return authoring::EditMindmapState({.history = history, .spectrum = nullptr});
}

inline std::shared_ptr<protocol::SolutionProposition> ledgerProposition(const QString &text) {
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->text = text;
    return proposition;
}

inline std::shared_ptr<protocol::SolutionEvidenceItem> freeTextItem(const QString &text) {
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->premiseText = text;
    return item;
}

class SegmentWindow : public FlowEditorWindow {
protected:
    // The owner "题型" with the children "子一", "子二", "子三", in that order.
    void SetUp() override {
        children = {mindmapNode(QStringLiteral("子一")), mindmapNode(QStringLiteral("子二")),
                    mindmapNode(QStringLiteral("子三"))};
        // The children are made first because the owner stores their ids, not pointers to them.
        owner = mindmapNode(QStringLiteral("题型"),
                            {children[0]->id, children[1]->id, children[2]->id});
        useMindmap(mindmapStateOf({owner, children[0], children[1], children[2]}));
    }

    void useMindmap(std::optional<authoring::EditMindmapState> fixed) {
        // The subscription is dropped before its container is disposed, and taken again from the
        // new container at the end, so hold does not refer to a container that is gone.
        hold = {};
        container->dispose();
        container = state::Container::root({authoring::editMindmapProvider.overrideWith(
            [fixed] { return std::make_shared<FixedMindmapNotifier>(fixed); })});
        // The callback does nothing; the subscription itself keeps the provider listened to for as
        // long as hold lives.
        hold = container->listen(authoring::editMindmapProvider, [](auto, auto &) {});
    }

    // The window with a toast area around the view column.
    QVBoxLayout *showView(ui::Brightness brightness = ui::Brightness::light,
                          QSize size = {620, 720}) {
        QVBoxLayout *outer = showWindow(brightness, size);
        outer->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        outer->addWidget(area);
        view = new QWidget();
        area->setChild(view);
        auto *column = new QVBoxLayout(view);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        // Qt gives keyboard focus to widgets of the active window, so views that take the focus
        // need this.
        QApplication::setActiveWindow(window.get());
        return column;
    }

    ui::Dialog *topDialog() const {
        const auto open = ui::Overlay::openOverlays(window.get());
        // Overlays are walked from the last one back, so of two stacked dialogs the later is
        // found, and an overlay that is no dialog is passed over.
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (auto *dialog = qobject_cast<ui::Dialog *>(*it))
                return dialog;
        return nullptr;
    }
    void answer(ui::Dialog *dialog, const QString &text) {
        // A failed assertion leaves this helper only; the calling test goes on.
        ASSERT_NE(dialog, nullptr);
        for (ui::Button *button : dialog->actions())
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                test_support::drainEvents();
                return;
            }
        ADD_FAILURE() << "no action " << text.toStdString();
    }
    QStringList toastTexts() const {
        QStringList texts;
        // Before showView there is no area and the list is empty. Otherwise a toast gives one
        // entry, its labels joined by line breaks.
        if (area)
            for (QWidget *toast : area->toasts()) {
                QStringList parts;
                for (QLabel *label : toast->findChildren<QLabel *>())
                    parts.push_back(label->text());
                texts.push_back(parts.join(QLatin1Char('\n')));
            }
        return texts;
    }

    std::shared_ptr<protocol::ServerNode> owner;
    QList<std::shared_ptr<protocol::ServerNode>> children;
    state::Subscription hold;
    ui::ToastArea *area = nullptr;
    QWidget *view = nullptr;
};

}  // namespace flow_editor_test
