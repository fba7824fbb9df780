#pragma once

// The current problem's statement on the learning page, folded away at first so that the
// student thinks before reading it again; and the press of a node chip in the learner's views,
// which drills down into that node.

#include "lib/ui/buttons.h"
#include "shared/node_content/viewer/quill_content_view.h"
#include "shared/node_content/viewer/viewer_embed_builders.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace protocol {
struct ViewerProblemContent;
}

namespace learning {

// Reads the learning page's notifier of the pressed chip's scope at the press and drills down
// into the chip's node, the chip being the view context.
node_content::NodeTapHandler drillDownNodeTapHandler();

namespace detail {

using ProblemContentPtr = std::shared_ptr<protocol::ViewerProblemContent>;

class ProblemContentSection : public QWidget {
    Q_OBJECT

public:
    ProblemContentSection(ProblemContentPtr problemContent, bool isLoading,
                          QWidget *parent = nullptr);

    // Another problem folds the statement again; the same one keeps it as the student left it.
    void setContent(ProblemContentPtr problemContent, bool isLoading);
    bool expanded() const { return expanded_; }
    // None without a problem content.
    ui::Button *toggleButton() const { return toggle_; }
    // None while folded.
    node_content::QuillContentView *statementView() const { return statement_; }

private:
    void rebuild();
    void showStatement();

    ProblemContentPtr problemContent_;
    bool isLoading_ = false;
    bool expanded_ = false;
    // The token the fold belongs to; none stands for no problem content.
    std::optional<QString> shownToken_;
    QPointer<QWidget> body_;
    QPointer<ui::Button> toggle_;
    QPointer<node_content::QuillContentView> statement_;
    QPointer<QWidget> box_;
};

}  // namespace detail

}  // namespace learning
