#pragma once

// A node shown read-only on a page of its own: its title, then a section's body or its problems
// in tabs, each with its statement and its solution flow.

#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "lib/state_widgets/consumer.h"
#include "lib/ui/overlays.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/content_state.h"
#include "shared/node_content/problem_editor_state.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace mindmap {
class TitleDeltaRenderer;
}

namespace app {
class FBackButton;
}

namespace ui {
class Header;
class Tabs;
}  // namespace ui

namespace node_content {

using node_editing::ContentInitArgsPtr;
using node_editing::ContentState;

class SectionPreviewQuillView;

// The trailing controls of a preview page's header, made when the page is.
using HeaderSuffixBuilder = std::function<QList<QWidget *>()>;

// Pushes the preview page over the context's window with the context's provider container;
// returns once it is shown, without waiting for it to close.
void previewNode(ContentInitArgsPtr args, QWidget *context,
                 HeaderSuffixBuilder headerSuffixBuilder = {});

// A read-only editor as the previews configure it: no embed search, the named sizes "small",
// "large" and "huge" at 12, 24 and 36, the read-only wiring, and a height that follows the
// document. `unknownEmbedBuilder` replaces the wiring's one for embeds no builder claims.
rich_text::Editor *
makePreviewEditor(rich_text::Controller *controller, rich_text::EmbedBuilders embedBuilders,
                  QWidget *parent = nullptr,
                  std::shared_ptr<const rich_text::EmbedBuilder> unknownEmbedBuilder = nullptr);

// A labelled block: the label above the content.
QWidget *labelledBlock(const QString &label, QWidget *content, QWidget *parent = nullptr);

class PreviewContentView : public QWidget {
    Q_OBJECT

public:
    explicit PreviewContentView(ContentInitArgsPtr args, QWidget *parent = nullptr);

    const ContentInitArgsPtr &args() const { return args_; }
    // None unless problems are shown in tabs.
    ui::Tabs *tabs() const { return tabs_; }
    SectionPreviewQuillView *sectionView() const { return section_; }
    mindmap::TitleDeltaRenderer *titleView() const { return title_; }
    // Looks at the content state now.
    void refreshNow();

private:
    void showBody(QWidget *body);
    QWidget *buildContent(const ContentState &state);
    // Makes the problem view of a tab the first time the tab is shown.
    void fillTab(int index);

    ContentInitArgsPtr args_;
    state::Consumer consumer_;
    QVBoxLayout *layout_;
    QPointer<QWidget> body_;
    ui::Tabs *tabs_ = nullptr;
    SectionPreviewQuillView *section_ = nullptr;
    mindmap::TitleDeltaRenderer *title_ = nullptr;
    // What the body shows: rebuilt when the node or its problems change, not on a tab switch.
    std::optional<ContentState> shown_;
    enum class Pending { nothing, loading, error, content };
    Pending pending_ = Pending::loading;
};

class SectionPreviewQuillView : public QWidget {
    Q_OBJECT

public:
    SectionPreviewQuillView(ContentInitArgsPtr args, ContentState state, QWidget *parent = nullptr);
    ~SectionPreviewQuillView() override;

    // None for a body that shows nothing.
    rich_text::Editor *editor() const { return editor_; }
    rich_text::Controller *controller() const { return controller_.get(); }
    void setState(ContentState state);
    void refreshNow();

private:
    // The author's set, or the viewer's for a viewer preview.
    rich_text::EmbedBuilders embedBuilders();

    ContentInitArgsPtr args_;
    ContentState state_;
    state::Consumer consumer_;
    QVBoxLayout *layout_;
    // The editor inside its context-menu region.
    QPointer<QWidget> region_;
    QPointer<rich_text::Editor> editor_;
    std::unique_ptr<rich_text::Controller> controller_;
    // The node id and body the controller was made from.
    QString controllerKey_;
};

class ProblemQuillView : public QWidget {
    Q_OBJECT

public:
    explicit ProblemQuillView(ProblemEditorInitArgs args, QWidget *parent = nullptr);

    rich_text::Editor *editor() const { return editor_; }
    const std::optional<ProblemEditorState> &shownState() const { return shown_; }
    void refreshNow();

private:
    QWidget *buildFlow(const ProblemEditorState &state);
    std::shared_ptr<const rich_text::EmbedBuilder> nodeReferenceBuilder();

    ProblemEditorInitArgs args_;
    state::Consumer consumer_;
    QVBoxLayout *layout_;
    QPointer<QWidget> body_;
    QPointer<rich_text::Editor> editor_;
    // Holds the controllers the editor shows for as long as it shows them.
    std::optional<ProblemEditorState> shown_;
    enum class Pending { nothing, loading, error, content };
    Pending pending_ = Pending::loading;
};

class PreviewNodePage : public ui::Overlay {
    Q_OBJECT

public:
    // Covers the context's window and reads the context's provider container.
    PreviewNodePage(QWidget *context, ContentInitArgsPtr args,
                    HeaderSuffixBuilder headerSuffixBuilder = {});

    ui::Header *header() const { return header_; }
    app::FBackButton *backButton() const { return back_; }
    PreviewContentView *contentView() const { return content_; }

protected:
    void layoutContent() override;

private:
    ui::Header *header_;
    app::FBackButton *back_;
    PreviewContentView *content_ = nullptr;
};

}  // namespace node_content
