/*
 * Keeps all remarks of a spectrum as one JSON text under one preferences key, so changing a single
 * remark means reading the map, editing it and writing it all back. Neither task suspends on the
 * way, so on one thread no other write comes between that read and that write. Exceptions end here
 * in the log; a failed read gives an empty map.
 */
#include "shared/authoring/workflow/workflow_remark_storage.h"

#include "lib/json/parse.h"
#include "shared/authoring/workflow/workflow_store_text.h"

namespace authoring {

using namespace workflow_detail;

QString workflowRemarksKey(std::int64_t spectrumId) {
    return QStringLiteral("workflow_remarks_") + QString::number(spectrumId);
}

WorkflowRemarkMap WorkflowRemarkStorage::readRemarks(std::int64_t spectrumId) const {
    try {
        const auto text = readText(opener_, workflowRemarksKey(spectrumId));
        if (!text)
            return {};
        const auto decoded = json::parseUnordered(text->toStdString());
        if (!decoded.is_object())
            return {};
        WorkflowRemarkMap remarks;
        for (const auto &[key, value] : decoded.items()) {
            // A value that is not a string is kept as its JSON text, and null counts as empty:
            // {"a": null, "b": 5, "c": "x"} gives b → "5" and c → "x".
            const QString remark = textOf(value);
            if (!remark.isEmpty())
                remarks.insert(QString::fromStdString(key), remark);
        }
        return remarks;
    } catch (...) {
        logFailure("WorkflowRemarkStorage.getRemarks: ", std::current_exception());
    }
    return {};
}

QCoro::Task<WorkflowRemarkMap> WorkflowRemarkStorage::getRemarks(std::int64_t spectrumId) const {
    co_return readRemarks(spectrumId);
}

QCoro::Task<> WorkflowRemarkStorage::setRemark(std::int64_t spectrumId, QUuid nodeId,
                                               std::optional<QString> remark) const {
    try {
        WorkflowRemarkMap remarks = readRemarks(spectrumId);
        const QString id = workflowNodeKey(nodeId);
        if (!remark || remark->isEmpty())
            remarks.remove(id);
        else
            remarks.insert(id, *remark);
        // Starting from an explicit object makes an empty map dump as {}; a default json value
        // would dump as null. Removing the last remark therefore leaves {} under the key.
        nlohmann::json object = nlohmann::json::object();
        for (auto entry = remarks.cbegin(); entry != remarks.cend(); ++entry)
            object[entry.key().toStdString()] = entry.value().toStdString();
        writeText(opener_, workflowRemarksKey(spectrumId), QString::fromStdString(object.dump()));
    } catch (...) {
        logFailure("WorkflowRemarkStorage.setRemark: ", std::current_exception());
    }
    co_return;
}

}  // namespace authoring
