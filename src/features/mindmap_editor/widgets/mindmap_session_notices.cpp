/*
 * Tells the user about the state of the edit lock and about a replaced draft. Two widgets follow
 * the same heartbeat: one shows a line of text when a check takes long, the other opens a dialog
 * on a conflict. A third turns a pending draft notice into a toast and clears it. The override at
 * the top supplies the presenter that turns the map's messages into toasts, or into log lines when
 * no view can show them.
 */
#include "features/mindmap_editor/widgets/mindmap_session_notices.h"

#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "widgets/shared/app_controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace mindmap_editor {

using authoring::MindmapLockHeartbeatState;

namespace {

// A view inside the toast area of a shown window, for messages that name no view.
QWidget *anyToastHolder() {
    // Qt promises no order for the top-level widgets, so with several suitable windows either may
    // be taken. Hidden windows and toast areas without a child are passed over, and null means
    // that none was left.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (auto *area = window->findChild<ui::ToastArea *>(); area && area->child())
            return area->child();
    }
    return nullptr;
}

// Gates both heartbeat widgets: without save and sync the hint is hidden and a conflict opens no
// dialog. The replaced-draft notice does not ask this.
bool allowsSaveAndSync(state::Container &container) {
    return container.read(authoring::mindmapEditorConfigProvider)->allowSaveAndSync;
}

}  // namespace

state::Override editMindmapToastPresenterOverride() {
    return authoring::editMindmapToastPresenterProvider.overrideWithValue(
        [](const QPointer<QWidget> &context, const QString &title,
           const std::optional<QString> &description) {
            // context is null when none was given and also when its widget has been destroyed
            // since; both cases fall back to a shown window.
            QWidget *holder = context ? context.data() : anyToastHolder();
            // The log line is the last resort, for when there is no holder or the toast could not
            // be shown, so that the message is not lost.
            if (!holder || !app::showThemedToast(holder, title, description.value_or(QString())))
                app::logLine(QStringLiteral("[toast] ") + title + QLatin1Char(' ') +
                             description.value_or(QString()));
        });
}

// ---- MindmapHeartbeatCheckingHint --------------------------------------------------------

MindmapHeartbeatCheckingHint::MindmapHeartbeatCheckingHint(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); }) {
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumWidth(0);
    hide();
    consumer_.start();
}

QString MindmapHeartbeatCheckingHint::text() {
    return QStringLiteral("正在检查打开题谱的对应客户端是否仍然在线");
}

// Asks for room for the whole text, in the small font set by the constructor. A layout may still
// give less, and paintEvent() then shortens the text with an ellipsis.
QSize MindmapHeartbeatCheckingHint::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()), fontMetrics().height()};
}

void MindmapHeartbeatCheckingHint::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(ui::themeOf(this).mutedForeground);
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignRight,
                     fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}

MindmapHeartbeatCheckingHint::~MindmapHeartbeatCheckingHint() = default;

void MindmapHeartbeatCheckingHint::refresh() {
    if (!allowsSaveAndSync(consumer_.container())) {
        timer_.reset();
        setShow(false);
        return;
    }
    const MindmapLockHeartbeatState heartbeat =
        consumer_.watch(authoring::mindmapLockHeartbeatProvider);
    // A repeated state returns before the timer is touched. If checking is reported twice, the
    // wait goes on from the first report and is not started over.
    if (keyed_ == heartbeat)
        return;
    keyed_ = heartbeat;
    // A change ends the previous wait, whatever it was waiting for.
    timer_.reset();
    if (heartbeat != MindmapLockHeartbeatState::checking) {
        setShow(false);
        return;
    }
    async::Clock *clock = consumer_.container().read(app::clockProvider);
    const QPointer<MindmapHeartbeatCheckingHint> self = this;
    // The hint appears only for a check that lasts delayMs; one that ends sooner is never shown.
    // When the timer fires, the widget may be gone, hence the guarded pointer, and the state is
    // read once more because it may have moved on before refresh() dropped the timer.
    timer_ = clock->schedule(std::chrono::milliseconds(delayMs), [self] {
        if (!self)
            return;
        const bool still =
            self->consumer_.container().read(authoring::mindmapLockHeartbeatProvider) ==
            MindmapLockHeartbeatState::checking;
        if (still)
            self->setShow(true);
    });
}

void MindmapHeartbeatCheckingHint::setShow(bool show) {
    show_ = show;
    setVisible(show);
}

// ---- MindmapHeartbeatConflictListener ----------------------------------------------------

MindmapHeartbeatConflictListener::MindmapHeartbeatConflictListener(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] {
        consumer_.listen(
            authoring::mindmapLockHeartbeatProvider,
            [this](const auto *, const MindmapLockHeartbeatState &next) { onHeartbeat(next); });
    }) {
    // The listener is a widget only to have a place in the window for its dialog: it has no size
    // and lets clicks through, even when raised above other content.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    consumer_.start();
}

// Opens one dialog for each conflict, with shown_ as its memory. Conflict, network error, conflict
// gives a single dialog; conflict, healthy, conflict gives two, because healthy and idle rearm it.
void MindmapHeartbeatConflictListener::onHeartbeat(MindmapLockHeartbeatState next) {
    if (!allowsSaveAndSync(consumer_.container()))
        return;
    switch (next) {
    case MindmapLockHeartbeatState::healthy:
    case MindmapLockHeartbeatState::idle:
        shown_ = false;
        break;
    case MindmapLockHeartbeatState::conflict: {
        if (shown_)
            break;
        shown_ = true;
        auto *body = ui::plainLabel(
            QStringLiteral("当前题谱正在被其他人编辑，您的修改可能无法保存。\n\n"
                           "若有重要修改，建议先手动复制文字到本地备份；刷新页面后将拉取最新内容，"
                           "未保存的改动会丢失。"));
        body->setWordWrap(true);
        dialog_ = new ui::Dialog(this, QStringLiteral("锁定冲突"), body);
        dialog_->addAction(QStringLiteral("我知道了"), ui::ButtonVariant::primary, true);
        dialog_->open();
        break;
    }
    // None of these says that the conflict is over, so shown_ stays as it is and the user is not
    // told twice.
    case MindmapLockHeartbeatState::checking:
    case MindmapLockHeartbeatState::networkError:
    case MindmapLockHeartbeatState::unknownError:
        break;
    }
}

// ---- MindmapReplacedDraftNoticeListener --------------------------------------------------

MindmapReplacedDraftNoticeListener::MindmapReplacedDraftNoticeListener(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    consumer_.start();
}

// Runs again after its own clear() at the end, finds no notice then and returns.
void MindmapReplacedDraftNoticeListener::refresh() {
    const auto notice = consumer_.watch(authoring::mindmapReplacedDraftNoticeProvider);
    if (!notice)
        return;
    app::showThemedToast(this, QString::fromUtf16(authoring::kReplacedDraftTitle),
                         QString::fromUtf16(authoring::kReplacedDraftText));
    // Cleared once the toast has been requested; a notice left standing would be shown again at
    // the next refresh.
    consumer_.container().notifier(authoring::mindmapReplacedDraftNoticeProvider).clear();
}

}  // namespace mindmap_editor
