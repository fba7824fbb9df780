#include "features/mindmap_editor/widgets/mindmap_back_action.h"

#include "lib/router/page_stack.h"
#include "lib/ui/plain_label.h"
#include "services/node_editing/node_edit_session.h"
#include "shared/authoring/versions/draft_detector.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>

namespace mindmap_editor {

namespace {

QCoro::Task<> popAdaptively(QWidget *context) {
    auto pop = app::popWithAdaptiveNavigator(context);
    co_await std::move(pop);
}

}  // namespace

QString MindmapBackAction::confirmText() {
    return QStringLiteral("您有节点尚未保存，确定要退出吗？退出后未保存节点将无法找回，"
                          "建议您先同步题谱或复制未保存节点。");
}

MindmapBackAction::MindmapBackAction(int historyLength, QWidget *parent)
    : QWidget(parent)
    , historyLength_(historyLength) {
    app::FBackButton::Options options;
    options.confirmContentBuilder = [] {
        auto *label = ui::plainLabel(confirmText());
        label->setWordWrap(true);
        return static_cast<QWidget *>(label);
    };
    options.confirmPredicate = [this]() -> std::optional<bool> {
        return historyLength_ > 1 || hasPendingEditorDrafts();
    };
    options.onPress = [this] { leave(); };
    back_ = new app::FBackButton(std::move(options), this);
    // In the workspace's map pane it stands outside any header: the page's keys still ask here.
    back_->setPageBackControl(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(back_);
    setFocusProxy(back_);
}

// Asked at the press: what the open node editors hold now, not at the last rebuild.
bool MindmapBackAction::hasPendingEditorDrafts() const {
    try {
        const auto container = state::Container::of(this);
        if (!container)
            return false;
        return authoring::DraftDetector(
                   container->notifier(authoring::editMindmapProvider),
                   container->notifier(node_editing::nodeEditSessionStackProvider))
            .hasPendingEditorDrafts();
    } catch (const state::StateError &) {
        // Outside an editing session: no editor to hold a draft.
        return false;
    }
}

void MindmapBackAction::leave() {
    if (historyLength_ < 2) {
        QCoro::connect(popAdaptively(this), this, [] {});
        return;
    }
    // Leaving with changes goes home rather than to whatever page lies below.
    if (router::Router *router = router::PageStack::routerOf(this))
        router->go(QStringLiteral("/"));
}

}  // namespace mindmap_editor
