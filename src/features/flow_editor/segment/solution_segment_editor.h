#pragma once

// The editor of one segment of a flow, in the flow page's right pane: for a logical segment its
// match claim and conditions, its derivation ("本步解析") and its output ("本步结论"); for a
// narrative segment its narrative ("叙述内容"); for both, the propositions linked to it. Every edit
// goes back to the page at once as a copy of the segment, with its open to-do count. The page
// mounts it with the inputs below and calls setInputs on every change of the flow; editors,
// binders and anchors live as long as the segment id stays the same.

#include "features/flow_editor/segment/solution_match_claim_editor.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace protocol {
struct SolutionSegment;
}  // namespace protocol

namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text

namespace solution_flow {
class NewlineFallbackBinder;
}  // namespace solution_flow

namespace ui {
class FocusHighlightFrame;
class IconButton;
}  // namespace ui

namespace flow_editor {

using SegmentPtr = std::shared_ptr<protocol::SolutionSegment>;
using ToolbarPropositions = QList<std::shared_ptr<const protocol::SolutionProposition>>;

struct SolutionSegmentEditorInputs {
    SegmentPtr segment;
    // Every edited copy of the segment.
    std::function<void(SegmentPtr segment)> onChanged;
    QString title;
    // Given only when the flow has more than one segment.
    std::function<void()> onDelete;
    std::function<void(const PickedNode &node)> onPreviewNode;
    rich_text::EmbedBuilders embedBuilders;
    // The node owning the flow; its children are the claim's choices.
    QUuid nodeId;
    node_editing::PropositionLedger stepPropositions;
    node_editing::PropositionLedger segmentPropositions;
    std::function<void(const node_editing::PropositionPtr &proposition)> onEditProposition;
    // An editor of the segment took the focus: (controller, owner key, label, propositions or
    // none when the segment has none).
    std::function<void(rich_text::Controller *controller, const QString &ownerKey,
                       const QString &label, std::optional<ToolbarPropositions> propositions)>
        onEditorActivated;
    std::function<void(const QString &ownerKey, bool hasFocus)> onEditorFocusChanged;
    std::function<void(const QString &ownerKey, QWidget *anchor)> registerEditorRegion;
    std::function<void(const QString &ownerKey)> unregisterEditorRegion;
    // The view placed at the top of an editor's frame.
    std::function<QWidget *(const QString &ownerKey)> buildToolbarSlot;
    std::optional<QString> pendingFocusField;
    std::optional<QString> activeFocusField;
    std::function<void()> consumePendingFieldFocus;
};

inline const QString narrativeHintText =
    QStringLiteral("叙述环节仅包含纯富文本，用于补充说明或附加分析，不参与逻辑分支。");
inline const QString logicalHintText =
    QStringLiteral("建议先填写\"本步解析\"描述推导过程，再填写\"本步结论\"记录推演结果。");
inline const QString noSegmentPropositionsText =
    QStringLiteral("当前环节暂无关联命题，可在下方账本中将命题\"引入\"当前环节。");

class SolutionSegmentEditor : public QWidget {
    Q_OBJECT

public:
    enum class Field { narrative = 0, derivation = 1, output = 2 };
    static constexpr int fieldCount = 3;

    explicit SolutionSegmentEditor(SolutionSegmentEditorInputs inputs, QWidget *parent = nullptr);
    ~SolutionSegmentEditor() override;

    // The page's latest inputs; another segment id makes the editors afresh.
    void setInputs(SolutionSegmentEditorInputs inputs);

    rich_text::Controller *controller(Field field) const;
    rich_text::Editor *editor(Field field) const;
    QString ownerKey(Field field) const;
    // The outer box of a section ("propositions", "matchClaims", "narrative", "derivation",
    // "output"): what is scrolled into view, highlighted and registered with the page.
    ui::FocusHighlightFrame *anchor(const QString &section) const;
    QLabel *titleLabel() const { return title_; }
    QLabel *hintLabel() const { return hint_; }
    ui::IconButton *deleteButton() const { return delete_; }
    QLabel *noPropositionsLabel() const { return noPropositions_; }
    // One pen button per proposition row, in order.
    QList<ui::IconButton *> propositionEditButtons() const { return editButtons_; }
    QWidget *propositionRows() const { return rows_; }
    SolutionMatchClaimEditorList *claimEditor() const { return claims_; }

private:
    struct Fields;

    void buildForSegment();
    void tearDown();
    QWidget *buildQuillEditor(Field field, const QString &label, int minimumHeight);
    void refresh();
    void refreshPropositions();
    void refreshToolbarSlots();
    void registerRegions();
    void unregisterRegions();
    bool isNarrative() const;
    void notifyUpdate();
    void handleTodoSlashCommand(Field field);
    void reportFocusChange(Field field, bool hasFocus);
    void handleFocusRequest();
    void claimsChanged(const MatchClaimList &claims);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

    SolutionSegmentEditorInputs inputs_;
    std::unique_ptr<Fields> fields_;
    std::optional<QString> lastFocusRequest_;
    QVBoxLayout *column_ = nullptr;
    QWidget *body_ = nullptr;
    QLabel *title_ = nullptr;
    ui::IconButton *delete_ = nullptr;
    QLabel *hint_ = nullptr;
    QWidget *propositionBox_ = nullptr;
    QLabel *noPropositions_ = nullptr;
    QWidget *rows_ = nullptr;
    QList<ui::IconButton *> editButtons_;
    node_editing::PropositionLedger shownPropositions_;
    bool propositionsShown_ = false;
    SolutionMatchClaimEditorList *claims_ = nullptr;
};

}  // namespace flow_editor
