#pragma once

// One problem opened in its two editors, the statement and the final answer: the key that
// finds its editors and the state they publish. Editor controllers outlive any one state (a
// later state shares them), so they are disposed through one process-wide mark, never twice.

#include "lib/rich_text/editor/embed_builder.h"
#include "services/node_editing/content_init_args.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace protocol {
struct Problem;
struct ProblemContent;
}  // namespace protocol

namespace rich_text {
class Controller;
}  // namespace rich_text

namespace node_content {

using node_editing::ContentInitArgsPtr;
using ControllerPtr = std::shared_ptr<rich_text::Controller>;
using ContentPtr = std::shared_ptr<const protocol::ProblemContent>;

class ProblemEditorInitArgs {
public:
    ProblemEditorInitArgs(ContentInitArgsPtr contentArgs,
                          std::shared_ptr<const protocol::Problem> problem);

    const ContentInitArgsPtr &contentArgs() const { return contentArgs_; }
    const std::shared_ptr<const protocol::Problem> &problem() const { return problem_; }
    // The problem's content id, else its content's id, else the content's temporary id, else
    // the problem object's identity: two problem objects of one content reach one editor, and a
    // saved content keeps its editor when it gets a new temporary id.
    const QString &identityKey() const { return identityKey_; }

    // The arguments compare by instance; there is no value equality for them.
    friend bool operator==(const ProblemEditorInitArgs &a, const ProblemEditorInitArgs &b) {
        return a.contentArgs_ == b.contentArgs_ && a.identityKey_ == b.identityKey_;
    }
    friend bool operator<(const ProblemEditorInitArgs &a, const ProblemEditorInitArgs &b) {
        if (a.contentArgs_ != b.contentArgs_)
            return std::less<>()(a.contentArgs_.get(), b.contentArgs_.get());
        return a.identityKey_ < b.identityKey_;
    }
    std::size_t hash() const;
    // "ProblemEditorInitArgs(<identity key>)"; names the family's members.
    std::string toStdString() const;

private:
    ContentInitArgsPtr contentArgs_;
    std::shared_ptr<const protocol::Problem> problem_;
    QString identityKey_;
};

struct ProblemEditorState {
    // With its media list.
    ContentPtr content;
    ControllerPtr controller;
    ControllerPtr finalAnswerController;
    rich_text::EmbedBuilders embedBuilders;
    rich_text::EmbedBuilders finalAnswerEmbedBuilders;
    // The stored statement was not empty yet made no document: the editor opened empty, and
    // saving an untouched editor must keep the stored text rather than write the empty one.
    bool statementUnreadable = false;

    // Both controllers and the final answer's builders are carried over, so the editors keep
    // their documents and selections.
    ProblemEditorState
    copyWith(ContentPtr nextContent,
             std::optional<rich_text::EmbedBuilders> nextEmbedBuilders = std::nullopt) const;
    void disposeControllers() const;
};

// Disposes a controller unless it was disposed through here before. The mark lives on the
// controller itself, so it goes with it.
void disposeControllerOnce(rich_text::Controller *controller);
bool isMarkedDisposed(const rich_text::Controller *controller);

}  // namespace node_content

template <>
struct std::hash<node_content::ProblemEditorInitArgs> {
    std::size_t operator()(const node_content::ProblemEditorInitArgs &args) const {
        return args.hash();
    }
};
