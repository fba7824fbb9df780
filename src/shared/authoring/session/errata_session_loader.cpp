/*
 * Turns a published product into an edit spectrum that an errata session can work on. The loader
 * takes the signed-in user, fetches the product through the client, copies its spectrum and wraps
 * the copy with owner and spectrum id. A missing user, product, spectrum or spectrum id ends the
 * load with a StateError.
 */
#include "shared/authoring/session/errata_session_loader.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "services/session/session_manager.h"

namespace authoring {

ErrataSessionLoader::ErrataSessionLoader(std::shared_ptr<protocol::Client> client,
                                         CurrentUserId currentUserId)
    : client_(std::move(client))
    , currentUserId_(std::move(currentUserId)) {}

QCoro::Task<std::shared_ptr<protocol::EditSpectrum>>
ErrataSessionLoader::load(std::int64_t spectrumProductId) {
    // Read before the request, so the owner is whoever was signed in when the load began; an empty
    // callback counts as signed out.
    const std::optional<QUuid> userId = currentUserId_ ? currentUserId_() : std::nullopt;
    if (!userId)
        throw state::StateError("当前未登录，无法创建勘误会话");

    const std::shared_ptr<protocol::SpectrumProduct> product =
        co_await client_->spectrumProduct.findProductSpectrumNodes(spectrumProductId);
    if (!product || !product->spectrum)
        throw state::StateError("未查到已发布题谱");

    const protocol::Spectrum &published = *product->spectrum;
    auto spectrum = std::make_shared<protocol::Spectrum>(published);
    // The struct copy still points at the product's nodes, so each is cloned here; null entries
    // stay null, keeping count and order.
    spectrum->nodes.clear();
    spectrum->nodes.reserve(published.nodes.size());
    for (const auto &node : published.nodes)
        spectrum->nodes.push_back(node ? std::make_shared<protocol::ServerNode>(*node) : node);
    spectrum->rootNodeOrder = QList<QUuid>(published.rootNodeOrder);
    // Absent flows become an empty list. Only the list is copied: its pointers still name the
    // product's flow objects.
    QList<std::shared_ptr<protocol::SolutionFlow>> flows;
    if (published.solutionFlows)
        flows = QList<std::shared_ptr<protocol::SolutionFlow>>(*published.solutionFlows);
    spectrum->solutionFlows = std::move(flows);
    if (!spectrum->id)
        throw state::StateError("已发布题谱缺少题谱 ID，无法创建勘误会话");

    auto editSpectrum = std::make_shared<protocol::EditSpectrum>();
    editSpectrum->ownerId = *userId;
    // Must precede the move below, which empties the pointer.
    editSpectrum->spectrumId = spectrum->id;
    editSpectrum->spectrum = std::move(spectrum);
    co_return editSpectrum;
}

const state::Provider<std::shared_ptr<ErrataSessionLoader>>
    errataSessionLoaderProvider("errataSessionLoaderProvider", [](state::Ref &ref) {
        // A new client rebuilds the loader; the session manager is only read, since the callback
        // asks it for the current record on every load.
        std::shared_ptr<protocol::Client> client = ref.watch(app::clientProvider);
        std::shared_ptr<app::SessionManager> sessions = ref.read(app::sessionManagerProvider);
        return std::make_shared<ErrataSessionLoader>(
            std::move(client), [sessions]() -> std::optional<QUuid> {
                const auto record = sessions ? sessions->signInRecord() : nullptr;
                if (!record)
                    return std::nullopt;
                return record->authUserId;
            });
    });

}  // namespace authoring
