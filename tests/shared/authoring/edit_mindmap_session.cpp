/*
 * Builds and reads the rich texts that the tests put into problems and sections, and turns a
 * snapshot into comparable text. The rich texts are Delta operations in which an embed is JSON
 * packed twice as a string: the payload inside a custom object, and that object inside the insert.
 * The two builders pack in that order and flowBlockRefsIn unpacks in reverse, so the nesting must
 * stay the same on both sides.
 */
#include "edit_mindmap_session.h"

#include "protocol/values/json.h"

#include <map>

namespace edit_mindmap_test {

// Without targets the result is a single line feed, still a valid list of operations.
QString stemReferring(const QStringList &targets) {
    using protocol::Json;
    Json ops = Json::array();
    for (const auto &target : targets) {
        const Json payload = {{"id", idOf(target).toString(QUuid::WithoutBraces).toStdString()},
                              {"title", target.toStdString()}};
        const Json custom = {{"nodes", protocol::dumpJson(payload)}};
        ops.push_back({{"insert", {{"custom", protocol::dumpJson(custom)}}}});
    }
    ops.push_back({{"insert", "\n"}});
    return QString::fromStdString(protocol::dumpJson(ops));
}

// Each block is followed by its own line feed, so a text with two references has five operations:
// the text, then block and line feed twice.
QString textShowingFlows(const QString &text, const QStringList &scopeRefIds) {
    using protocol::Json;
    Json ops = Json::array();
    ops.push_back({{"insert", (text + "\n").toStdString()}});
    for (const QString &ref : scopeRefIds) {
        const Json payload{{"scopeKind", "problem"}, {"scopeRefId", ref.toStdString()}};
        const Json custom{{"solution_flow", protocol::dumpJson(payload)}};
        ops.push_back({{"insert", {{"custom", protocol::dumpJson(custom)}}}});
        ops.push_back({{"insert", "\n"}});
    }
    return QString::fromStdString(protocol::dumpJson(ops));
}

QStringList flowBlockRefsIn(const QString &deltaText) {
    QStringList refs;
    for (const auto &op : protocol::parseJson(deltaText.toStdString())) {
        const auto insert = op.find("insert");
        // Plain text has a string as its insert and is skipped here, before the custom entry is
        // parsed as JSON.
        if (insert == op.end() || !insert->is_object() || !insert->contains("custom"))
            continue;
        const auto inner = protocol::parseJson(insert->at("custom").get<std::string>());
        if (inner.contains("solution_flow"))
            refs.append(QString::fromStdString(
                protocol::parseJson(inner.at("solution_flow").get<std::string>())
                    .at("scopeRefId")
                    .get<std::string>()));
    }
    return refs;
}

// Two snapshots with equal contents give equal text, so a caller can keep the string and compare
// it after later edits. A new field of History must be added here, or a change in it goes
// unnoticed.
std::string snapshotJson(const History &history) {
    using protocol::Json;
    const auto ids = [](const auto &list) {
        Json array = Json::array();
        for (const QUuid &id : list)
            array.push_back(id.toString(QUuid::WithoutBraces).toStdString());
        return array;
    };
    Json nodes = Json::array();
    for (const auto &node : history.nodes)
        nodes.push_back(node->toJson());
    Json refs = Json::array();
    for (const auto &ref : history.problemContentNodeRefs)
        refs.push_back(ref->toJson());
    Json flows = Json::array();
    for (const auto &flow : history.solutionFlows)
        flows.push_back(flow->toJson());
    // A sorted map, so that the text does not depend on the order in which forEach visits the
    // overrides.
    std::map<std::string, std::string> overrides;
    history.parentOverrides.forEach([&](const QUuid &child, const QUuid &parent) {
        overrides[child.toString().toStdString()] = parent.toString().toStdString();
    });
    Json overridesJson = Json::object();
    for (const auto &[child, parent] : overrides)
        overridesJson[child] = parent;
    Json snapshot = {
        {"nodes", nodes},
        {"removedNodeIds", ids(history.removedNodeIds)},
        {"rootOrder", ids(history.rootOrder)},
        {"rootOrderAuthoritative", history.rootOrderAuthoritative},
        {"dirtyNodeIds", ids(history.dirtyNodeIds)},
        {"problemContentNodeRefs", refs},
        {"removedProblemContentIds", ids(history.removedProblemContentIds)},
        {"parentOverrides", overridesJson},
        {"solutionFlows", flows},
    };
    return protocol::dumpJson(snapshot);
}

}  // namespace edit_mindmap_test
