/*
 * Reads and toggles a list of flagged node ids, held per spectrum as JSON text in the preferences.
 * readFlags does the parsing and checking; getFlaggedNodeIds wraps its result in a task, and
 * toggleFlag starts from it and writes the whole list back under the same key.
 */
#include "shared/authoring/workflow/workflow_flag_storage.h"

#include "lib/json/parse.h"
#include "shared/authoring/workflow/workflow_store_text.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <stdexcept>

namespace authoring {
using namespace workflow_detail;

QString workflowFlagsKey(std::int64_t spectrumId) {
    return QStringLiteral("workflow_flags_") + QString::number(spectrumId);
}

// Ids are compared as strings, so storing and looking up must both use this form.
QString workflowNodeKey(const QUuid &nodeId) {
    return nodeId.toString(QUuid::WithoutBraces);
}

WorkflowFlagSet WorkflowFlagStorage::readFlags(std::int64_t spectrumId) const {
    try {
        const auto text = readText(opener_, workflowFlagsKey(spectrumId));
        if (!text)
            return {};
        const auto decoded = json::parseUnordered(text->toStdString());
        if (decoded.is_null())
            return {};
        if (!decoded.is_array())
            throw std::runtime_error("the stored flags are not a JSON array");
        WorkflowFlagSet flags;
        for (const auto &element : decoded) {
            // One bad element rejects the whole value: ["a", 5] reads as empty, not as ["a"].
            if (!element.is_string())
                throw std::runtime_error("a stored flag is not a string");
            const QString id = QString::fromStdString(element.get<std::string>());
            if (!flags.contains(id))
                flags.append(id);
        }
        return flags;
    } catch (...) {
        logFailure("WorkflowFlagStorage.getFlaggedNodeIds: ", std::current_exception());
    }
    return {};
}

QCoro::Task<WorkflowFlagSet> WorkflowFlagStorage::getFlaggedNodeIds(std::int64_t spectrumId) const {
    co_return readFlags(spectrumId);
}

QCoro::Task<> WorkflowFlagStorage::toggleFlag(std::int64_t spectrumId, QUuid nodeId) const {
    try {
        WorkflowFlagSet flags = readFlags(spectrumId);
        const QString id = workflowNodeKey(nodeId);
        // removeAll returns the number removed, so 0 means the node was not flagged. Toggling a in
        // [a, b] gives [b]; toggling it again gives [b, a].
        if (!flags.removeAll(id))
            flags.append(id);
        nlohmann::json array = nlohmann::json::array();
        for (const QString &flag : flags)
            array.push_back(flag.toStdString());
        writeText(opener_, workflowFlagsKey(spectrumId), QString::fromStdString(array.dump()));
    } catch (...) {
        logFailure("WorkflowFlagStorage.toggleFlag: ", std::current_exception());
    }
    // Nothing above suspends; this statement is what makes the function a coroutine.
    co_return;
}

}  // namespace authoring
