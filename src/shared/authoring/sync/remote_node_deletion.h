#pragma once

// Deleting a recycled node for good on the server. The map is synchronised first, so that the
// server's reply (which replaces the history) cannot drop unsynchronised work, and edits are
// held off while the call runs for the same reason.

#include "shared/authoring/history/history.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>

class QWidget;

namespace protocol {
struct EditSpectrum;
}

namespace state {
class Container;
}

namespace authoring {

class RemoteNodeDeletion {
public:
    // The session's providers are read from the container as each step needs them.
    explicit RemoteNodeDeletion(std::shared_ptr<state::Container> container);

    // Throws what the forced sync or the server call threw (after the toast).
    QCoro::Task<void> deleteNode(ConstNodePtr node, QPointer<QWidget> context = {});

private:
    // The server's edit spectrum as the one history entry, at the base and synchronised.
    void _replaceLatestByEditSpectrum(const protocol::EditSpectrum &reply);
    void toast(const QPointer<QWidget> &context, const QString &title) const;

    std::shared_ptr<state::Container> container_;
};

}  // namespace authoring
