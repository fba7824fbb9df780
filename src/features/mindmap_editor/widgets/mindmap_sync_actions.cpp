/*
 * Condenses the editing and rollback states into plain flags, derives from them what the save
 * group shows, and draws it. New inputs arrive through setInputs and the mode's permission through
 * the consumer's refresh; both lead to build, which creates, updates or removes the widgets.
 * allowed_ stays empty until the first refresh, and until then inputs are only stored. Save and
 * sync clicks go out as registry commands, while rollback calls its notifier directly.
 */
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"

#include "features/mindmap_editor/widgets/mindmap_tool_buttons.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "widgets/shared/app_controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace mindmap_editor {

MindmapSyncInputs MindmapSyncInputs::of(const authoring::EditMindmapState &state,
                                        const authoring::RollbackState &rollback,
                                        bool pendingDrafts) {
    // The list is positional and each value is a bool, so its order must follow the struct's
    // fields: a swap would still compile.
    return {state.editorDirty(), state.localSaved(), state.remoteSynced(),
            state.onloading(),   rollback.isActive,  rollback.syncDiff != nullptr,
            pendingDrafts};
}

MindmapSyncPresentation MindmapSyncPresentation::of(const MindmapSyncInputs &inputs) {
    MindmapSyncPresentation result;
    // A pending draft counts as unsaved work. With editorDirty false, localSaved, remoteSynced and
    // pendingDrafts true, needsSave is true, Save is enabled outside rollback, Sync is disabled
    // and the line speaks of drafts.
    result.needsSave = inputs.editorDirty || !inputs.localSaved || inputs.pendingDrafts;
    result.saveEnabled = !inputs.rollbackActive && result.needsSave;
    // needsSave has no part here, so Sync can be enabled beside an enabled Save.
    result.syncEnabled = !inputs.onloading && !inputs.remoteSynced && !inputs.rollbackActive;
    result.showRollback = inputs.hasSyncDifference;
    if (inputs.pendingDrafts)
        result.stateLine = QStringLiteral("有待确认草稿");
    else if (inputs.remoteSynced)
        result.stateLine = QStringLiteral("已同步");
    else if (inputs.localSaved)
        result.stateLine = QStringLiteral("已保存（未同步）");
    else
        result.stateLine = QStringLiteral("未保存");
    return result;
}

QString MindmapSyncActions::helpText() {
    return QStringLiteral(
        "保存：将当前编辑内容写入本地缓存。即使关闭页面，下次打开仍会恢复本地编辑。\n\n"
        "同步：将本地已保存的内容上传至云端。只有同步后，其他设备才能看到最新修改。\n\n"
        "回溯：当检测到云端版本与本地不一致时出现，可查看差异并选择保留哪个版本。\n\n"
        "注意：同一题谱同一时间只允许一个客户端编辑。如果检测到冲突，请先保存当前内容，"
        "再决定是否覆盖。");
}

MindmapSyncActions::MindmapSyncActions(MindmapSyncInputs inputs, bool showStateLine,
                                       QWidget *parent)
    : QWidget(parent)
    , inputs_(inputs)
    , showStateLine_(showStateLine)
    , consumer_(this, [this] { refresh(); }) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Started last, because refresh ends in build, which adds to the layout made above.
    consumer_.start();
}

void MindmapSyncActions::setInputs(MindmapSyncInputs inputs) {
    inputs_ = inputs;
    // Asks whether the optional holds an answer, not whether the answer is yes. Before the first
    // refresh the inputs just wait for the first build.
    if (allowed_)
        build();
}

// build sets a palette on the label alone, so the rebuild does not send this widget another
// PaletteChange.
void MindmapSyncActions::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The state line's colour comes from the theme.
    if (event->type() == QEvent::PaletteChange && allowed_)
        build();
}

void MindmapSyncActions::refresh() {
    const bool allowed = consumer_.watch(authoring::mindmapEditorConfigProvider)->allowSaveAndSync;
    // An empty optional equals neither true nor false, so the first run gets past this test and
    // builds in either mode.
    if (allowed_ == allowed)
        return;
    allowed_ = allowed;
    build();
}

void MindmapSyncActions::build() {
    if (!*allowed_) {
        // The buttons and the label live inside content_ and go with it. Their QPointers turn
        // null, and the group is created afresh if the mode allows saving again.
        delete content_.data();
        setVisible(false);
        return;
    }
    const MindmapSyncPresentation shown = MindmapSyncPresentation::of(inputs_);
    // Created once and afterwards only updated, so the click connections are not made twice.
    if (!content_) {
        content_ = new QWidget(this);
        layout()->addWidget(content_);
        auto *help = new app::QuestionHelpButton(QStringLiteral("保存与同步说明"), helpText(), 16);
        save_ = new ui::Button(QStringLiteral("保存"));
        sync_ = new ui::Button(QStringLiteral("同步"));
        for (ui::Button *button : {save_.data(), sync_.data()})
            button->setButtonSize(ui::ButtonSize::small);
        connect(save_, &QAbstractButton::clicked, this,
                [this] { runCommandFor(this, QStringLiteral("mindmap.save")); });
        connect(sync_, &QAbstractButton::clicked, this,
                [this] { runCommandFor(this, QStringLiteral("mindmap.sync")); });
        rollback_ = new ui::Button(QStringLiteral("回溯"));
        rollback_->setButtonSize(ui::ButtonSize::small);
        connect(rollback_, &QAbstractButton::clicked, this, [this] {
            consumer_.container().notifier(authoring::rollbackProvider).toggleRollbackMode();
        });
        QWidget *buttons = ui::row({help, rollback_.data(), save_.data(), sync_.data()})
                               .spacing(ui::space::sm)
                               .widget();
        stateLabel_ = showStateLine_ ? ui::plainLabel(QString()) : nullptr;
        if (stateLabel_) {
            QFont font = stateLabel_->font();
            font.setWeight(QFont::DemiBold);
            stateLabel_->setFont(font);
        }
        ui::column(
            {ui::Item(stateLabel_.data(), 0, Qt::AlignRight), ui::Item(buttons, 0, Qt::AlignRight)})
            .spacing(ui::space::xxs)
            .layout(content_);
    }
    setVisible(true);
    rollback_->setVisible(shown.showRollback);
    rollback_->setVariant(inputs_.rollbackActive ? ui::ButtonVariant::primary
                                                 : ui::ButtonVariant::outline);
    save_->setVariant(shown.needsSave ? ui::ButtonVariant::primary : ui::ButtonVariant::outline);
    save_->setEnabled(shown.saveEnabled);
    sync_->setEnabled(shown.syncEnabled);
    if (stateLabel_) {
        stateLabel_->setText(shown.stateLine);
        QPalette palette = stateLabel_->palette();
        const ui::Theme &theme = ui::themeOf(this);
        palette.setColor(QPalette::WindowText,
                         shown.needsSave ? theme.primary : theme.mutedForeground);
        stateLabel_->setPalette(palette);
    }
}

}  // namespace mindmap_editor
