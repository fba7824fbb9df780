#pragma once

// The one client of the service's server: its endpoint groups (client.spectrum, client.node, …)
// and the callers of the sign-in modules, generated as the members of ClientGroups from
// endpoints.endpoints and src/protocol/auth_modules/modules.records.

#include "protocol/client/client_base.h"
#include "protocol/client/endpoint_group.h"
#include "protocol/client/module_caller.h"
#include "protocol/generated/client_groups.h"

#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace protocol {

class Client : public ClientGroups {
public:
    explicit Client(const QString &serverUrl, ClientTimeouts timeouts = {});

    // The one group of type G; none or several is a programming failure.
    template <class G>
    G &endpointOfType() const {
        std::vector<G *> matches;
        QStringList names;
        for (const auto &[name, group] : endpointRefLookup())
            if (auto *typed = dynamic_cast<G *>(group)) {
                matches.push_back(typed);
                names.push_back(name);
            }
        if (matches.size() == 1)
            return *matches.front();
        if (matches.empty())
            throw std::logic_error(std::string("No endpoint group of type ") + typeid(G).name());
        throw std::logic_error(std::string("Several endpoint groups of type ") + typeid(G).name() +
                               ": " + names.join(QStringLiteral(", ")).toStdString());
    }
};

}  // namespace protocol
