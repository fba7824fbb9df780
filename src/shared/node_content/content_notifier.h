#pragma once

// The content notifiers' shared logic: turns the arguments that open a node into its content
// state, fetching the problems' contents when any is missing. The editing and the preview
// notifiers both build on it.

#include "services/node_editing/content_init_args.h"
#include "services/node_editing/content_state.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace protocol {
class Client;
}  // namespace protocol

namespace app {
class SessionManager;
}  // namespace app

namespace node_content {

using node_editing::ContentInitArgsPtr;
using node_editing::ContentState;
using node_editing::ProblemList;
using node_editing::ProblemPtr;
using ConstNodePtr = std::shared_ptr<const protocol::ServerNode>;

// A copy of the node holding the given problem list.
std::shared_ptr<protocol::ServerNode> nodeWithProblems(const protocol::ServerNode &node,
                                                       ProblemList problems);

class ContentNotifierMixin {
public:
    virtual ~ContentNotifierMixin() = default;

    QCoro::Task<ContentState> buildContent(ContentInitArgsPtr args);
    QCoro::Task<ConstNodePtr> ensureProblemList(ConstNodePtr node);
    QCoro::Task<ProblemList> getProblemsWithContents(ProblemList problems);
    // Owned by the signed-in user; throw state::StateError when nobody is signed in.
    ProblemPtr createEmptyProblem() const;
    std::shared_ptr<protocol::ServerNode> createEmptyNode() const;
    static std::shared_ptr<protocol::ProblemContent>
    ensureTempId(const protocol::ProblemContent &content);
    // Selects a tab; the index is the tab view's own and is not checked against the list.
    void updateIndex(int index);

    const std::shared_ptr<protocol::Client> &client() const { return client_; }
    const ContentInitArgsPtr &contentArgs() const { return args_; }

protected:
    // Read from the container when a build starts.
    void bindServices(std::shared_ptr<protocol::Client> client,
                      std::shared_ptr<app::SessionManager> sessions);

    // The current state; throws the value's error, or a state error, without one.
    virtual ContentState currentContent() const = 0;
    virtual void publishContent(ContentState next) = 0;

private:
    std::optional<QUuid> signedInUserId() const;

    ContentInitArgsPtr args_;
    bool viewerReadonlyEmpty_ = false;
    std::shared_ptr<protocol::Client> client_;
    std::shared_ptr<app::SessionManager> sessions_;
};

}  // namespace node_content
