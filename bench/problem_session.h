#pragma once

// One problem of an open editing session, as the benchmarks that show a problem's editors need
// it: a provider scope whose session has loaded an edit spectrum of its own (a client that
// reaches nothing, no session manager, no media store), and the content arguments of a node
// holding the problem with the statement and final answer given.

#include "loaded_session.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/pending_media_storage.h"
#include "services/session/session_manager.h"

#include <QApplication>
#include <QUuid>

#include <memory>
#include <vector>

namespace bench {

struct ProblemSession {
    std::shared_ptr<state::Container> root;
    std::vector<state::Subscription> watching;
    std::shared_ptr<node_editing::ContentInitArgs> args;

    // After the views that used it are gone.
    void close() {
        watching.clear();
        root->dispose();
    }
};

// `answer`: the final answer's stored text (Delta JSON).
inline ProblemSession openProblemSession(const QString &answer) {
    auto edit = std::make_shared<protocol::EditSpectrum>();
    edit->id = 70;
    edit->spectrumId = 7;
    edit->spectrum = std::make_shared<protocol::Spectrum>();
    edit->spectrum->id = 7;
    ProblemSession session;
    session.root = state::Container::root({
        app::clientProvider.overrideWithValue(
            std::make_shared<protocol::Client>(QStringLiteral("http://127.0.0.1:9/"))),
        app::sessionManagerProvider.overrideWithValue(nullptr),
        node_editing::pendingMediaStorageProvider.overrideWithValue(nullptr),
        authoring::editMindmapInitProvider.overrideWith(
            [edit] { return std::make_shared<bench::LoadedInit>(edit); }),
    });
    session.watching.push_back(
        session.root->listen(authoring::editMindmapProvider, [](auto, auto &) {}));
    for (int turn = 0;
         turn < 100000 && !session.root->read(authoring::editMindmapProvider).hasData(); ++turn)
        QApplication::processEvents();

    auto problem = std::make_shared<protocol::Problem>();
    problem->name = QStringLiteral("例 1");
    problem->content = std::make_shared<protocol::ProblemContent>();
    problem->content->id = QUuid::createUuid();
    problem->contentId = problem->content->id;
    problem->content->content = QStringLiteral("[{\"insert\":\"求面积。\\n\"}]");
    problem->content->answer = answer;
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = QUuid::createUuid();
    node->title = QStringLiteral("一题");
    node->problems = {problem};
    session.args = std::make_shared<node_editing::ContentInitArgs>();
    session.args->spectrumId = 7;
    session.args->node = node;
    return session;
}

}  // namespace bench
