#pragma once

// A headless editing session for the tests: a provider container whose loaded edit spectrum is
// given, a recorder of the services' toasts, and small builders of nodes named by letters.

#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace edit_mindmap_test {

using namespace authoring;
using protocol::ServerNode;

// The same id for the same name in every test.
inline QUuid idOf(const QString &name) {
    return QUuid::createUuidV5(QUuid(), name);
}

inline QList<QUuid> idsOf(const QStringList &names) {
    QList<QUuid> ids;
    for (const auto &name : names)
        ids.push_back(idOf(name));
    return ids;
}

inline std::shared_ptr<protocol::Problem> problemWith(std::optional<QUuid> contentId,
                                                      const QString &stem = {},
                                                      std::optional<QString> tempId = {}) {
    auto problem = std::make_shared<protocol::Problem>();
    problem->contentId = contentId;
    if (!stem.isEmpty() || tempId) {
        problem->content = std::make_shared<protocol::ProblemContent>();
        problem->content->content = stem;
        problem->content->tempId = tempId;
    }
    return problem;
}

inline std::shared_ptr<ServerNode>
makeNode(const QString &name, const QStringList &children = {},
         QList<std::shared_ptr<protocol::Problem>> problems = {}) {
    auto node = std::make_shared<ServerNode>();
    node->id = idOf(name);
    node->title = name;
    node->childrenIds = idsOf(children);
    node->problems = std::move(problems);
    return node;
}

// A Delta whose node embeds point at the named nodes, then a line feed.
QString stemReferring(const QStringList &targets);

// A rich text: `text` on its line, then a block showing the problem flow of each scope reference.
QString textShowingFlows(const QString &text, const QStringList &scopeRefIds = {});
// The scope references of the flow blocks in a rich text, in order.
QStringList flowBlockRefsIn(const QString &deltaText);

struct Toast {
    QString title;
    std::optional<QString> description;
    friend bool operator==(const Toast &, const Toast &) = default;
};

inline std::shared_ptr<protocol::EditSpectrum>
makeEditSpectrum(QList<std::shared_ptr<ServerNode>> nodes, QList<QUuid> rootOrder,
                 std::optional<QList<std::shared_ptr<protocol::SolutionFlow>>> flows = {}) {
    auto spectrum = std::make_shared<protocol::Spectrum>();
    spectrum->id = 7;
    spectrum->spectrumName = QStringLiteral("函数");
    spectrum->nodes = std::move(nodes);
    spectrum->rootNodeOrder = std::move(rootOrder);
    spectrum->spectrumVersion = 3;
    spectrum->solutionFlows = std::move(flows);
    auto editSpectrum = std::make_shared<protocol::EditSpectrum>();
    editSpectrum->id = 70;
    editSpectrum->spectrumId = 7;
    editSpectrum->spectrum = spectrum;
    return editSpectrum;
}

class GivenInit : public EditMindmapInit {
public:
    explicit GivenInit(std::shared_ptr<EditSpectrumPtr> value)
        : value_(std::move(value)) {}

protected:
    QCoro::Task<EditSpectrumPtr> buildAsync(state::Ref &) override {
        auto value = *value_;
        if (!value)
            throw std::runtime_error("load failed");
        co_return value;
    }

private:
    std::shared_ptr<EditSpectrumPtr> value_;
};

class Session {
public:
    // `overrides`: more of the session's surroundings (the client, the draft store, …).
    explicit Session(EditSpectrumPtr editSpectrum, std::vector<state::Override> overrides = {})
        : loaded_(std::make_shared<EditSpectrumPtr>(std::move(editSpectrum))) {
        auto toasts = toasts_;
        overrides.push_back(editMindmapInitProvider.overrideWith(
            [loaded = loaded_] { return std::make_shared<GivenInit>(loaded); }));
        overrides.push_back(editMindmapToastPresenterProvider.overrideWithValue(
            [toasts](const QPointer<QWidget> &, const QString &title,
                     const std::optional<QString> &description) {
                toasts->push_back({title, description});
            }));
        container_ = state::Container::root(std::move(overrides));
        subscription_ = container_->listen(
            editMindmapProvider, [count = publishes_](const auto *, const auto &) { ++*count; });
        settle();
    }

    // Runs the event loop until the editor state is no longer loading (or two seconds pass).
    void settle() {
        QElapsedTimer timer;
        timer.start();
        do {
            QCoreApplication::processEvents();
        } while (container_->read(editMindmapProvider).isLoading() && timer.elapsed() < 2000);
    }

    // What the next load gives (none: it fails), without loading now.
    void setNextLoad(EditSpectrumPtr editSpectrum) { *loaded_ = std::move(editSpectrum); }

    // Loads another edit spectrum, as a refreshed session does.
    void reload(EditSpectrumPtr editSpectrum) {
        *loaded_ = std::move(editSpectrum);
        container_->invalidate(editMindmapInitProvider);
        QCoreApplication::processEvents();
        settle();
    }

    const std::shared_ptr<state::Container> &container() const { return container_; }
    EditMindmapNotifier &notifier() { return container_->notifier(editMindmapProvider); }
    const state::AsyncValue<EditMindmapState> &value() {
        return container_->read(editMindmapProvider);
    }
    const EditMindmapState &state() { return *value().value(); }
    const History &history() { return state().history(); }
    int publishes() const { return *publishes_; }
    const QList<Toast> &toasts() const { return *toasts_; }

    QStringList rootNames() { return namesOf(history().rootOrder); }
    QStringList childNames(const QString &parent) {
        const auto node = state().nodeById(idOf(parent));
        return node ? namesOf(node->childrenIds) : QStringList{};
    }
    QStringList namesOf(const QList<QUuid> &ids) {
        QStringList names;
        for (const QUuid &id : ids) {
            const auto node = state().nodeById(id);
            names.push_back(node ? node->title : id.toString());
        }
        return names;
    }
    QStringList dirtyNames() { return namesOf(history().dirtyNodeIds.toList()); }

private:
    std::shared_ptr<EditSpectrumPtr> loaded_;
    std::shared_ptr<QList<Toast>> toasts_ = std::make_shared<QList<Toast>>();
    std::shared_ptr<int> publishes_ = std::make_shared<int>(0);
    std::shared_ptr<state::Container> container_;
    state::Subscription subscription_;
};

// The JSON text of everything a snapshot holds, for comparing snapshots taken at different
// times.
std::string snapshotJson(const History &history);

}  // namespace edit_mindmap_test
