#pragma once

// A problem's or a section's flow inside rich text: the card "逻辑脉络" that finds the flow by
// its scope, lists its warnings (each opening the flow editor at its place), draws it read-only
// on the flow canvas with proposition highlighting, offers a fullscreen view sharing that
// highlight, and a button into the editor unless the content is read-only; and the embed builder
// of the "solution_flow" block that shows it.

#include "lib/rich_text/editor/embed_builder.h"
#include "lib/state_widgets/consumer.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/solution_flow/solution_flow_focus_context.h"
#include "shared/solution_flow/flow_preview_lookup.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace protocol {
enum class SolutionFlowScopeKind;
struct ServerNode;
}  // namespace protocol

namespace ui {
class Button;
class ThemeHost;
class IconButton;
class VisibleWindowWatch;
class WrappedLines;
class WrappedLinesBox;
}  // namespace ui

namespace solution_flow {

class SolutionFlowCanvas;
class PropositionHighlightOverlay;

// (view context, scope reference)
using OpenFlowEditorHandler = std::function<void(QWidget *context, const QString &scopeRefId)>;
// (view context, scope reference, where to open)
using OpenFlowEditorAtHandler =
    std::function<void(QWidget *context, const QString &scopeRefId,
                       std::optional<node_editing::SolutionFlowFocusContext> focus)>;
// The node preview the hosts open for a node shown on a card: (view context, the content
// arguments for that node, the session, the node). The node previews live above this feature.
using FlowNodePreviewHandler = std::function<void(
    QWidget *context, node_editing::ContentInitArgsPtr args, node_editing::SessionPtr session,
    std::shared_ptr<const protocol::ServerNode> node)>;

struct SolutionFlowPreviewOptions {
    protocol::SolutionFlowScopeKind scopeKind{};
    QString scopeRefId;
    std::int64_t spectrumId = 0;
    node_editing::ConstIndexPtr index;
    node_editing::ContentInitArgsPtr contentArgs;
    OpenFlowEditorHandler onOpenEditor;
    OpenFlowEditorAtHandler onOpenEditorAt;
    // Asked on every build of a card that is not read-only: false shows it without the editor
    // button, where nothing could open it. None: the button shows.
    std::function<bool(QWidget *context)> canOpenEditor;
    rich_text::EmbedBuilders embedBuilders;
    std::shared_ptr<node_editing::NodeEditTransaction> transaction;
    FlowNodePreviewHandler previewNode;
};

namespace detail {

// The read-only canvas with the highlight overlay at 8 from the left and 56 from the bottom;
// shared by the card and its fullscreen view, redrawn on every change of the tracker.
class FlowCanvasWithOverlay : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        rich_text::EmbedBuilders embedBuilders;
        node_editing::ContentInitArgsPtr contentArgs;
        bool wheelZoomEnabled = false;
        ResolvedFlowData resolved;
        std::shared_ptr<node_editing::PropositionTracker> tracker;
        std::function<void(const QRectF &focusRect, QSizeF canvasSize)> onLayoutMetricsChanged;
        FlowNodePreviewHandler previewNode;
    };

    explicit FlowCanvasWithOverlay(Inputs inputs, QWidget *parent = nullptr);
    ~FlowCanvasWithOverlay() override;
    void setInputs(Inputs inputs);

    SolutionFlowCanvas *canvas() const { return canvas_; }
    PropositionHighlightOverlay *overlay() const { return overlay_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply();

    Inputs inputs_;
    node_editing::ConstFlowPtr builtFor_;
    rich_text::EmbedBuilders builders_;
    SolutionFlowCanvas *canvas_ = nullptr;
    PropositionHighlightOverlay *overlay_ = nullptr;
    int listenerId_ = -1;
};

}  // namespace detail

class SolutionFlowPreview : public QWidget {
    Q_OBJECT

public:
    static constexpr double initialPreviewHeight = 400;

    explicit SolutionFlowPreview(SolutionFlowPreviewOptions options, QWidget *parent = nullptr);
    ~SolutionFlowPreview() override;

    const SolutionFlowPreviewOptions &options() const { return options_; }
    const std::shared_ptr<node_editing::PropositionTracker> &tracker() const { return tracker_; }
    double previewHeight() const { return previewHeight_; }
    const detail::ResolvedFlowData &resolved() const { return resolved_; }

    // Parts, for hosts and tests (null while not shown).
    QLabel *titleLabel() const { return title_; }
    ui::IconButton *warningIcon() const { return warningIcon_; }
    // "n 项待处理问题" beside the icon.
    QLabel *warningCount() const { return warningCount_; }
    ui::IconButton *fullscreenButton() const { return fullscreen_; }
    // The lines of warnings made now: those in the box's view and near it.
    QList<QLabel *> warningLines() const;
    // The box of the warning lines, a few lines high, scrolling beyond.
    ui::WrappedLinesBox *warningBox() const;
    static constexpr int warningsMaxHeight = 120;
    // The canvas, made once the card comes within a view's height of being seen: a long
    // document lays out the flows it shows, not all of them. Null before, or without a flow.
    detail::FlowCanvasWithOverlay *canvasArea() const { return canvasArea_; }
    QLabel *emptyLabel() const { return empty_; }
    ui::Button *editorButton() const { return editorButton_; }

    // Opens the fullscreen view (what "全屏查看" does).
    void openFullscreen();

    QSize sizeHint() const override;

signals:
    // The card took another height: an editor hosting it lays its line out again.
    void heightChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    // The canvas, the room it will take, or the text saying there is no flow.
    void placeContent();
    void showNewParts();
    void checkNearView();
    void scheduleRebuild();
    void checkTracker();
    void onLayoutMetrics(const QRectF &focusRect);
    bool readOnly() const;
    // Follows the theme of the window the card stands in: the title, icon and warnings take the
    // theme's colours on each change, as the frame does on each paint.
    void followTheme();
    void applyTheme();

    SolutionFlowPreviewOptions options_;
    std::shared_ptr<node_editing::PropositionTracker> tracker_;
    state::Consumer consumer_;
    detail::ResolvedFlowData resolved_;
    double previewHeight_ = initialPreviewHeight;
    bool trackerSyncScheduled_ = false;
    bool hasWarnings_ = false;
    bool built_ = false;
    bool rebuildScheduled_ = false;
    bool nearView_ = false;
    QPointer<ui::VisibleWindowWatch> nearWatch_;

    QVBoxLayout *column_ = nullptr;
    QWidget *header_ = nullptr;
    QLabel *title_ = nullptr;
    QPointer<ui::ThemeHost> themeHost_;
    QWidget *warnings_ = nullptr;
    ui::IconButton *warningIcon_ = nullptr;
    QLabel *warningCount_ = nullptr;
    ui::IconButton *fullscreen_ = nullptr;
    struct WarningRow {
        QString message;
        node_editing::SolutionFlowFocusContext focus;
        bool placed = false;
    };
    std::vector<WarningRow> warningRows_;
    ui::WrappedLines *warningLinesColumn_ = nullptr;
    detail::FlowCanvasWithOverlay *canvasArea_ = nullptr;
    QWidget *canvasRoom_ = nullptr;
    QLabel *empty_ = nullptr;
    ui::Button *editorButton_ = nullptr;
};

class SolutionFlowEmbedBuilder : public rich_text::EmbedBuilder {
public:
    // The card's fields apart from the scope, which each block carries.
    explicit SolutionFlowEmbedBuilder(SolutionFlowPreviewOptions fields)
        : fields_(std::move(fields)) {}
    std::string key() const override;
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    QString toPlainText(const rich_text::EmbedValue &value) const override;
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;

private:
    SolutionFlowPreviewOptions fields_;
};

// The flow block in a view that shows a statement without editing it: the card read-only (no
// editor button, no editor opened from its warnings), with the card's other fields as given.
std::shared_ptr<const rich_text::EmbedBuilder>
readOnlyFlowBlockBuilder(SolutionFlowPreviewOptions fields);

// The flow block where no card can be looked up (the learner's and the presentation's views,
// which show the flow in a place of their own): its plain-text form "[逻辑脉络]", muted, on a
// line of its own.
class FlowBlockMarkEmbedBuilder : public rich_text::EmbedBuilder {
public:
    std::string key() const override;
    bool isBlock(const rich_text::EmbedValue &) const override { return true; }
    QString toPlainText(const rich_text::EmbedValue &value) const override;
    std::unique_ptr<rich_text::EmbedView>
    build(const rich_text::EmbedContext &context) const override;
};

}  // namespace solution_flow
