/*
 * Offers the actions for one product in a bottom sheet and runs the one chosen. The moderation
 * status decides the entries, lookOf gives each its text and icon, and a clicked tile closes the
 * sheet with its option as an integer. showSpectrumOptionsSheet turns that integer back into an
 * option and pushes a route, opens a dialog or awaits the free grant. Widgets may vanish during an
 * await, so the opener is held in a QPointer and tested again afterwards.
 */
#include "features/spectrum_management/products/spectrum_options_sheet.h"

#include "features/spectrum_management/dashboard/dashboard_state.h"
#include "features/spectrum_management/products/unpublish_confirm_dialog.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/state/state.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "lib/ui/tile_group.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/config/app_routes.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "shared/moderation/moderation_status_dialog.h"
#include "shared/seats/seat_grant_dialog.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/error_display.h"

#include <QPointer>
#include <QVBoxLayout>

namespace spectrum_management {

namespace detail {

// The order of the pushes is the order on screen. A passed product gets data, preview, errata,
// seats and freeGrant; a suspiciousPass one gets status as well. A pending one loses errata but
// has status, and a rejected one has status followed by unpublish.
QList<SpectrumOption> spectrumOptions(const protocol::SpectrumProduct &product) {
    using protocol::ModerationStatus;
    const ModerationStatus status = product.moderationStatus;
    QList<SpectrumOption> options = {SpectrumOption::data, SpectrumOption::preview};
    if (status != ModerationStatus::pending && status != ModerationStatus::rejected)
        options.push_back(SpectrumOption::errata);
    options.push_back(SpectrumOption::seats);
    options.push_back(SpectrumOption::freeGrant);
    if (status != ModerationStatus::passed)
        options.push_back(SpectrumOption::status);
    if (status == ModerationStatus::rejected)
        options.push_back(SpectrumOption::unpublish);
    return options;
}

// A passed product leaves the switch and yields an empty title, in keeping with spectrumOptions,
// which gives it no status entry.
QString statusOptionTitle(const protocol::SpectrumProduct &product) {
    switch (product.moderationStatus) {
    case protocol::ModerationStatus::pending:
        return QStringLiteral("审核中");
    case protocol::ModerationStatus::suspiciousPass:
        return QStringLiteral("疑似通过");
    case protocol::ModerationStatus::rejected:
        return QStringLiteral("审核未通过");
    case protocol::ModerationStatus::passed:
        break;
    }
    return {};
}

}  // namespace detail

namespace {

using detail::SpectrumOption;

const QColor statusOrange = QColor::fromRgb(0xFF, 0x98, 0x00);
const QColor statusBlueGrey = QColor::fromRgb(0x60, 0x7D, 0x8B);
const QColor statusRed = QColor::fromRgb(0xE5, 0x39, 0x35);

// An empty colour leaves the choice of icon colour to the tile.
struct OptionLook {
    QString title;
    QString subtitle;
    ui::IconKind icon;
    std::optional<QColor> colour;
};

// Only the status entry depends on the product; the other entries look the same for every product.
OptionLook lookOf(SpectrumOption option, const protocol::SpectrumProduct &product) {
    switch (option) {
    case SpectrumOption::data:
        return {QStringLiteral("浏览数据"), {}, ui::IconKind::analytics, {}};
    case SpectrumOption::preview:
        return {QStringLiteral("树图预览"), {}, ui::IconKind::eye, {}};
    case SpectrumOption::errata:
        return {QStringLiteral("发布勘误"),
                QStringLiteral("进入勘误会话，仅允许内容级修订"),
                ui::IconKind::checklist,
                {}};
    case SpectrumOption::seats:
        return {QStringLiteral("管理席位"), {}, ui::IconKind::groupAdd, {}};
    case SpectrumOption::freeGrant:
        return {QStringLiteral("免费授予教师本人"), {}, ui::IconKind::lecture, {}};
    case SpectrumOption::status:
        switch (product.moderationStatus) {
        case protocol::ModerationStatus::pending:
            return {detail::statusOptionTitle(product), {}, ui::IconKind::clock, statusOrange};
        case protocol::ModerationStatus::suspiciousPass:
            return {
                detail::statusOptionTitle(product), {}, ui::IconKind::ruleFolder, statusBlueGrey};
        // In the sheet this is the rejected case, since spectrumOptions leaves the status entry
        // out for passed products.
        default:
            return {detail::statusOptionTitle(product), {}, ui::IconKind::warning, statusRed};
        }
    case SpectrumOption::unpublish:
        return {QStringLiteral("修改并重新发布"), {}, ui::IconKind::editNote, statusRed};
    }
    return {};
}

// Builds the tiles only; what an option does is decided after the sheet has closed, in
// showSpectrumOptionsSheet.
QWidget *buildSheet(const QList<SpectrumOption> &options,
                    const std::shared_ptr<const protocol::SpectrumProduct> &product) {
    auto *sheet = new QWidget();
    sheet->setObjectName(QStringLiteral("SpectrumOptionsSheet"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(ui::space::xl, ui::space::xl, ui::space::xl, ui::space::xl);
    auto *group = new ui::TileGroup();
    for (const SpectrumOption option : options) {
        const OptionLook look = lookOf(option, *product);
        auto *tile = new ui::Tile(look.title, look.subtitle);
        // The visible title doubles as the object name, so changing a title also changes the name
        // by which the tile can be found.
        tile->setObjectName(look.title);
        tile->setLeadingIcon(look.icon);
        tile->setLeadingIconColor(look.colour);
        tile->setTrailingIcon(ui::IconKind::chevronRight);
        QObject::connect(tile, &QAbstractButton::clicked, tile, [tile, option] {
            // The overlay is looked up at the click because the tile is not yet inside one while
            // the sheet is being built.
            if (ui::Overlay *overlay = ui::Overlay::enclosing(tile))
                overlay->done(int(option));
        });
        group->addRow(tile);
    }
    column->addWidget(group);
    column->addStretch(1);
    return sheet;
}

// Does nothing when the widget stands under no router. The extra travels as std::any, so the
// receiving route must cast it to the exact type pushed.
void pushRoute(QWidget *context, const QString &location, std::any extra = {}) {
    if (router::Router *router = router::PageStack::routerOf(context))
        router->push(location, std::move(extra));
}

}  // namespace

// The product must not be null. It is taken by value so that the coroutine keeps it alive across
// the await.
QCoro::Task<> grantProductToSelf(QWidget *context,
                                 std::shared_ptr<const protocol::SpectrumProduct> product) {
    const QPointer<QWidget> opener = context;
    // The grant is addressed by the spectrum's id, not the product's, and either the spectrum or
    // its id may be absent.
    const std::optional<std::int64_t> spectrumId =
        product->spectrum ? product->spectrum->id : std::nullopt;
    if (!spectrumId) {
        if (opener)
            app::showThemedToast(opener, QStringLiteral("题谱信息不完整，无法授予"));
        co_return;
    }
    // Held as a shared pointer across the await, so the container object is still there afterwards
    // even if it has been disposed.
    const std::shared_ptr<state::Container> scope = state::Container::of(context);
    if (!scope)
        co_return;
    const auto client = scope->read(app::clientProvider);
    try {
        co_await client->spectrumProduct.addOwnSpectrumToSelf(*spectrumId);
    } catch (...) {
        // With the opener gone there is nowhere to show the error, and the grant ends quietly.
        if (opener) {
            app::WidgetErrorDisplay display(opener);
            app::ErrorHandler::handle(std::current_exception(), std::nullopt,
                                      QStringLiteral("SpectrumOptionsSheet.addOwnSpectrumToSelf"),
                                      &display);
        }
        co_return;
    }
    if (!opener)
        co_return;
    app::showThemedToast(opener, QStringLiteral("已免费授予教师本人"));
    // Holding the pointer does not prevent disposal, so this is asked again after the await before
    // the dashboard's data is marked stale.
    if (!scope->disposed()) {
        scope->invalidate(authorDashboardProvider);
        scope->invalidate(authorDataProductsProvider);
    }
}

// The shared pointer is a by-value parameter because the coroutine still needs the product after
// the sheet has closed.
QCoro::Task<> showSpectrumOptionsSheet(QWidget *context,
                                       std::shared_ptr<const protocol::SpectrumProduct> product) {
    if (!product || !product->id)
        co_return;
    const std::int64_t id = *product->id;
    const QPointer<QWidget> opener = context;
    // The entries stand as they were when the sheet opened.
    const QList<SpectrumOption> options = detail::spectrumOptions(*product);
    const QVariant chosen =
        co_await app::showAppSheet([options, product] { return buildSheet(options, product); },
                                   context, ui::SheetSide::bottom);
    // Validity is tested, not the number: the first option, data, is 0 and would otherwise look
    // like a sheet closed without a choice.
    if (!chosen.isValid())
        co_return;
    const auto option = SpectrumOption(chosen.toInt());
    // The free grant calls the server even when the opener went meanwhile; nothing else runs.
    if (option == SpectrumOption::freeGrant) {
        co_await grantProductToSelf(opener, product);
        co_return;
    }
    // The opener may have been destroyed while the sheet was open, and the remaining actions need
    // it for their router or dialog.
    if (!opener)
        co_return;
    switch (option) {
    case SpectrumOption::data:
        pushRoute(opener, app::AppRoutes::authorDataDetailPath(id));
        break;
    case SpectrumOption::preview:
        pushRoute(opener, app::AppRoutes::previewMindmapPath(id));
        break;
    // The editor route needs more than the path: the errata mode, the product id and the published
    // version, which stays empty when the product has no spectrum or the spectrum has no version.
    case SpectrumOption::errata: {
        app::MindmapEditRouteExtra extra;
        extra.mode = app::MindmapEditorMode::errata;
        extra.spectrumProductId = id;
        extra.publishedSpectrumVersion =
            product->spectrum ? product->spectrum->spectrumVersion : std::nullopt;
        pushRoute(opener, app::AppRoutes::mindmapErrataPath(id), extra);
        break;
    }
    case SpectrumOption::seats:
        // Not awaited: nothing follows the dialog.
        QCoro::connect(seats::showSeatGrantDialog(opener, product), opener.data(), [] {});
        break;
    case SpectrumOption::status:
        // The opener is the context of the connection, so the continuation is tied to its
        // lifetime.
        QCoro::connect(moderation::showModerationStatusDialog(opener, id), opener.data(), [] {});
        break;
    case SpectrumOption::unpublish:
        QCoro::connect(showUnpublishConfirmDialog(opener, id), opener.data(), [] {});
        break;
    // Already handled before the switch; listed so that every option has a case.
    case SpectrumOption::freeGrant:
        break;
    }
}

}  // namespace spectrum_management
