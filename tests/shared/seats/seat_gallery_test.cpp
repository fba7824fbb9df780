// The seat grant dialog in the component gallery, light and dark: a product's learners and a
// learner's products, the general form, the two missing-identity alerts, rows while an operation
// runs, both batch confirmations and the user's details.

#include "seat_fixture.h"

namespace {

using namespace seats_test;

// Runs every test below once for each brightness. The records are made anew in SetUp and the image
// names carry no theme, so renderGallery is given the brightness with every picture.
class SeatGallery : public SeatFixture, public ::testing::WithParamInterface<ui::Brightness> {
protected:
    // The base SetUp comes first because the rest builds on the window and server it prepares. The
    // brightness is set before a dialog is opened, so widgets are built under the theme being
    // pictured.
    void SetUp() override {
        SeatFixture::SetUp();
        setBrightness(GetParam());
        learners = {
            contactRecord(1, QStringLiteral("Bob"), true, false, QStringLiteral("bob@example.com")),
            contactRecord(2, QStringLiteral("小红")), contactRecord(3, QStringLiteral("小明")),
            contactRecord(4, std::nullopt)};
        // Learner 4 has no name and product 6 an empty title, so the pictures also cover the
        // placeholder texts.
        products = {productRecord(4, QStringLiteral("函数与导数")),
                    productRecord(5, QStringLiteral("立体几何")), productRecord(6, QString())};
        serve(products, learners);
        // Learner 1 is granted and learner 2 cancelled. Learners 3 and 4 have no record, which the
        // list shows as not granted, so one picture holds all three seat states.
        server.replyAlways("spectrumAccess", "getSpectrumAccesses",
                           {.body = listBody<protocol::ViewerSpectrumAccess>(
                                {accessRecord(viewerOf(1), 4, true, true),
                                 accessRecord(viewerOf(2), 4, false, true)})});
        server.replyAlways("spectrumAccess", "getViewerAccesses",
                           {.body = listBody<protocol::ViewerSpectrumAccess>(
                                {accessRecord(viewerOf(1), 5, true, true)})});
        server.replyAlways("spectrumAccess", "quoteSeatFeeByProduct", {.body = quoteBody(30)});
    }
    // Events are drained after the overlays are told to finish, so that their closing is worked
    // off before the next dialog opens in the same window.
    void closeAll() {
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(window.get()))
            overlay->done();
        test_support::drainEvents();
    }
    QString name(const char *what) const { return QString::fromUtf8(what); }

    QList<std::shared_ptr<protocol::Contact>> learners;
    QList<std::shared_ptr<protocol::SpectrumProduct>> products;
};

// Both confirmations are answered with no, so no seat changes and the later pictures still show
// the list as first loaded, with its ticks.
TEST_P(SeatGallery, ProductFixedWithItsOperationsAndConfirmations) {
    seats::SeatGrantDialog *dialog = open(products.first());
    seats::detail::SeatListBase *list = loadedList(dialog);
    renderGallery(name("product-fixed"), GetParam());

    QTest::mouseClick(list->selectAllButton(), Qt::LeftButton);
    test_support::drainEvents();
    QTest::mouseClick(list->batchGrantButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return window->findChild<ui::Dialog *>(QStringLiteral("seatBatchConfirmation")); }));
    renderGallery(name("batch-grant-confirmation"), GetParam());
    answerConfirmation(false);
    QTest::mouseClick(list->batchRevokeButton(), Qt::LeftButton);
    // The grant confirmation bears the same object name and may still hang under the window, so
    // the wait also asks for one that is not finished. Without that, the old dialog could end the
    // wait too early.
    ASSERT_TRUE(waitUntil([&] {
        auto *confirmation =
            window->findChild<ui::Dialog *>(QStringLiteral("seatBatchConfirmation"));
        return confirmation && !confirmation->isFinished();
    }));
    renderGallery(name("batch-revoke-confirmation"), GetParam());
    answerConfirmation(false);

    // The reply is held back so the submitting state lasts long enough to be pictured. An
    // immediate answer could end it before the rendering.
    server.replyAlways("spectrumAccess", "rechargeViewerEnergy",
                       {.body = grantBody(true), .held = true});
    QCoro::connect(dialog->rechargeEnergy(4, viewerOf(1)), dialog, [](bool) {});
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    renderGallery(name("rows-submitting"), GetParam());
    server.releaseHeld();
    // The operation must be over before the details open, or the next picture could show rows
    // still submitting behind them.
    ASSERT_TRUE(waitUntil([&] { return !dialog->dialogState().submitting(); }));

    QCoro::connect(dialog->showViewerDetail(learners.first()), dialog, [] {});
    ASSERT_TRUE(waitUntil([&] {
        auto *detail = window->findChild<ui::Dialog *>(QStringLiteral("viewerDetailDialog"));
        return detail && detail->isVisible();
    }));
    renderGallery(name("viewer-detail"), GetParam());
    closeAll();
}

// The learner's dialog is closed before the general one opens, so that each picture has a single
// dialog in it.
TEST_P(SeatGallery, ContactFixedAndTheGeneralForm) {
    seats::SeatGrantDialog *dialog = open(nullptr, learners.first());
    loadedList(dialog);
    renderGallery(name("contact-fixed"), GetParam());
    closeAll();

    seats::SeatGrantDialog *general = openGeneral();
    ASSERT_TRUE(waitUntil([&] { return general->shown() == QStringLiteral("general"); }));
    renderGallery(name("general-form"), GetParam());
}

// The first dialog gets a product without an id, the second a learner without a viewer identity.
// Either stops the dialog at an alert instead of a seat list.
TEST_P(SeatGallery, TheMissingIdentityAlerts) {
    seats::SeatGrantDialog *dialog = open(productRecord(std::nullopt, QStringLiteral("函数")));
    ASSERT_TRUE(waitUntil([&] { return dialog->shown() == QStringLiteral("missingProduct"); }));
    renderGallery(name("missing-product"), GetParam());
    closeAll();
    dialog = open(nullptr, contactRecord(8, QStringLiteral("未绑定"), false));
    ASSERT_TRUE(waitUntil([&] { return dialog->shown() == QStringLiteral("missingViewer"); }));
    renderGallery(name("missing-viewer"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Themes, SeatGallery,
                         ::testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const auto &row) {
                             // The suffix ends up in the test's name, and GoogleTest accepts only
                             // letters, digits and underscores there.
                             return row.param == ui::Brightness::dark ? "Dark" : "Light";
                         });

}  // namespace
