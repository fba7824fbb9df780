#pragma once

// The shared logic of the notifiers that open one problem in its statement and final-answer
// editors (the node editor's and the read-only preview's): stored media signed, the stored
// documents decoded into controllers with the paste hooks, each editor's embed builders, the
// media removals that republish the state, and the controllers disposed exactly once.

#include "lib/delta/delta.h"
#include "shared/node_content/problem_editor_state.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace protocol {
class Client;
struct CosIndex;
}  // namespace protocol

namespace state {
class Container;
}  // namespace state

namespace node_content {

using CosIndexList = QList<std::shared_ptr<protocol::CosIndex>>;

class ProblemQuillNotifierMixin {
public:
    virtual ~ProblemQuillNotifierMixin() = default;

    // Signs the problem's stored media, then wires its content. Throws for a problem without
    // content.
    QCoro::Task<ProblemEditorState> buildProblemEditor(ProblemEditorInitArgs args);
    ProblemEditorState buildEditorState(ContentPtr content);
    // Signed copies of the stored media that are not waiting for an upload; nothing is asked for
    // a content never saved.
    QCoro::Task<ContentPtr> loadMedia(ContentPtr content);

    // The stored statement as a document: a list of operations, or an object holding one in
    // "ops"; the content's listed media under its id become "cos://" image and video inserts.
    // Anything else opens empty; unreadable text and a list without operations are logged.
    static delta::Delta decodeDocument(const QString &json, const CosIndexList &cosIndexes,
                                       const std::optional<QUuid> &contentId);
    // As decodeDocument, and whether non-empty stored text made no document.
    struct DecodedStatement {
        delta::Delta document;
        bool unreadable = false;
    };
    static DecodedStatement decodeStatement(const QString &json, const CosIndexList &cosIndexes,
                                            const std::optional<QUuid> &contentId);

    // Pending uploads of this content, standard and stored media, formulas and to-do marks; none
    // at all when no node id is known.
    rich_text::EmbedBuilders getEmbedBuilders(const protocol::ProblemContent &content);
    // Formulas only: the final answer holds text and formulas.
    static rich_text::EmbedBuilders getFinalAnswerEmbedBuilders();

    // The removals the embed builders report; each republishes the state when there is one.
    void removePendingMedia(const QString &key);
    void removeSyncedMediaByCosKey(const QString &key);
    void onStandardImageRemoved(const QString &source);

    // Remembers and publishes a state that shares the tracked state's controllers.
    void emitProblemEditorState(ProblemEditorState state);
    void disposeTrackedProblemEditorState();
    static void
    disposeReplacedProblemEditorState(const ProblemEditorState &state,
                                      const std::optional<ProblemEditorState> &previous);

    const std::optional<ProblemEditorInitArgs> &editorArgs() const { return arg_; }
    const std::optional<ProblemEditorState> &trackedState() const { return trackedState_; }

protected:
    // Set when a build starts, before its first suspension.
    void bindBuild(const ProblemEditorInitArgs &args, std::weak_ptr<state::Container> container);
    std::shared_ptr<state::Container> container() const;
    std::shared_ptr<protocol::Client> client() const;
    void trackState(ProblemEditorState state) { trackedState_ = std::move(state); }
    // The controllers went on to another notifier: this one no longer disposes them.
    void releaseTrackedState() { trackedState_.reset(); }

    // The notifier's current value, if any.
    virtual std::optional<ProblemEditorState> currentEditorState() const = 0;
    virtual void publishEditorState(ProblemEditorState state) = 0;

private:
    // Drops the media item of that key from the current content and republishes.
    void dropMediaItem(const QString &key);

    std::optional<ProblemEditorInitArgs> arg_;
    std::optional<ProblemEditorState> trackedState_;
    std::weak_ptr<state::Container> container_;
    // The builders' removal callbacks reach the notifier only while it lives.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

// A copy of the content with another media list.
ContentPtr withCosIndexes(const protocol::ProblemContent &content, CosIndexList cosIndexes);
// A fresh copy of each item, its local index copied too: requests write into the copies.
std::shared_ptr<protocol::CosIndex> copyCosIndex(const protocol::CosIndex &item);

}  // namespace node_content
