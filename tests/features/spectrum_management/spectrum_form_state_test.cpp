// The form's state: what the dialog edits for each page, the introduction as stored (blank text
// included), new controllers on a change with the old ones disposed, the header image shown
// (signed URL, stored URL, none while signed out), and the pick's outcomes.

#include "lib/rich_text/controller.h"
#include "services/session/email_sign_in_controller.h"
#include "spectrum_list_fixture.h"

namespace spectrum_list_test {
namespace {

using spectrum_management::editSpectrumDialogProvider;
using spectrum_management::EditSpectrumState;
using spectrum_management::SpectrumHeaderImageNotifierState;
using spectrum_management::spectrumHeaderImageProvider;
using spectrum_management::spectrumListPageIndexProvider;
using spectrum_management::spectrumListProvider;

// The first table row expects this text back unchanged from the controller, so the comparison
// covers the compact spacing and the order of the keys as well as the bold run.
const QString richIntro =
    QStringLiteral(R"([{"insert":"函数","attributes":{"bold":true}},{"insert":"\n"}])");

class SpectrumFormStateTest : public SpectrumListFixture {
protected:
    // Subscribes to both providers and does nothing with their values; the subscriptions alone
    // keep the form and the header alive. It listens on the current root, so it has to come after
    // start(), and again after each new start().
    void holdForm() {
        holds.push_back(root->listen(editSpectrumDialogProvider, [](auto, auto &) {}));
        holds.push_back(root->listen(spectrumHeaderImageProvider, [](auto, auto &) {}));
    }
    // Null while the form is loading or has failed. It reads the provider anew on each call, so
    // call it again after a change of page or list instead of keeping the pointer.
    const EditSpectrumState *form() {
        const auto &value = root->read(editSpectrumDialogProvider);
        return value.hasData() ? &*value.value() : nullptr;
    }
    const SpectrumHeaderImageNotifierState *header() {
        const auto &value = root->read(spectrumHeaderImageProvider);
        return value.hasData() ? &*value.value() : nullptr;
    }
    // Waits for both values, because the header settles only after the form does. If either one
    // ends in an error this never becomes true, so the failure tests wait on hasError() instead.
    bool waitForm() {
        return waitUntil([&] { return form() != nullptr && header() != nullptr; });
    }
    // An index equal to the length of the list is the create card's page: with one spectrum, page
    // 0 edits it and page 1 creates.
    void setPage(int index) { root->notifier(spectrumListPageIndexProvider).setState(index); }
};

TEST_F(SpectrumFormStateTest, EachPageEditsItsSpectrumAndTheCreatePageStartsEmpty) {
    const struct Row {
        const char *name;
        QString description;
        int page;
        QString expectedName;
        QString expectedDocument;
    } rows[] = {
        {"a spectrum's introduction", richIntro, 0, "函数", richIntro},
        // Stored spectrums may carry no introduction at all.
        {"an empty introduction", QString(), 0, "函数", kEmptyDocument},
        {"a blank introduction", QStringLiteral("  \n "), 0, "函数", kEmptyDocument},
        {"the create card's page", richIntro, 1, QString(), kEmptyDocument},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row builds its own root and tears it down at the end of the loop, so no form or
        // page index carries over to the next row.
        start(QList<EditSpectrumPtr>{editRecord(4, "函数", row.description)});
        holdForm();
        setPage(row.page);
        ASSERT_TRUE(waitForm());
        EXPECT_EQ(form()->nameController->text(), row.expectedName);
        EXPECT_EQ(spectrum_management::descriptionJson(*form()->descriptionController),
                  row.expectedDocument);
        // The caret starts at the very beginning, also when the document already has text.
        EXPECT_EQ(form()->descriptionController->selection(),
                  rich_text::TextSelection::collapsed(0));
        // Only the create page has no spectrum behind it, which is how the state tells creating
        // from editing.
        EXPECT_EQ(form()->spectrum != nullptr, row.page == 0);
        // The subscriptions belong to this root, so they are dropped before it is disposed.
        holds.clear();
        root->dispose();
        root.reset();
    }
}

TEST_F(SpectrumFormStateTest, AnIntroductionThatIsNoListOfOperationsIsTheFormsError) {
    // Three ways to be wrong: text that is not JSON, valid JSON whose top level is an object
    // instead of a list, and a list whose only entry is no known operation. Blank text is not
    // among them; it gives the empty document.
    for (const QString &description :
         {QStringLiteral("plain words"), QStringLiteral(R"({"ops":[{"insert":"x\n"}]})"),
          QStringLiteral(R"([{"bogus":1}])")}) {
        SCOPED_TRACE(description.toStdString());
        start(QList<EditSpectrumPtr>{editRecord(4, "函数", description)});
        holdForm();
        ASSERT_TRUE(waitUntil([&] { return root->read(editSpectrumDialogProvider).hasError(); }));
        // The header waits for the form, and shares its failure.
        ASSERT_TRUE(waitUntil([&] { return root->read(spectrumHeaderImageProvider).hasError(); }));
        holds.clear();
        root->dispose();
        root.reset();
    }
}

TEST_F(SpectrumFormStateTest, AChangeOfPageOrListMakesNewControllersAndDisposesTheOld) {
    start(QList<EditSpectrumPtr>{editRecord(1, "A", richIntro), editRecord(2, "B")});
    holdForm();
    ASSERT_TRUE(waitForm());
    // The shared pointer keeps the old controller's memory alive after the form lets go of it, so
    // isDisposed() can still be asked below.
    const std::shared_ptr<rich_text::Controller> first = form()->descriptionController;
    EXPECT_EQ(form()->nameController->text(), "A");

    setPage(1);
    // Waits for the new name and not merely for a form, since the form of the previous page may
    // still be the value right after the change.
    ASSERT_TRUE(waitUntil([&] { return form() && form()->nameController->text() == "B"; }));
    const std::shared_ptr<rich_text::Controller> second = form()->descriptionController;
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->isDisposed());
    EXPECT_FALSE(second->isDisposed());

    // The 1 is the record's place in the list, matching the page set above; its id is 2. The page
    // stays the same here, so the list alone causes the rebuild.
    root->notifier(spectrumListProvider).updateSpectrum(1, spectrumRecord(2, "B2"));
    ASSERT_TRUE(waitUntil([&] { return form() && form()->nameController->text() == "B2"; }));
    EXPECT_TRUE(second->isDisposed());
    const std::shared_ptr<rich_text::Controller> third = form()->descriptionController;

    // Closing the form disposes the controllers it holds.
    holds.clear();
    // The provider is released through the event loop, so pending events have to run before the
    // checks.
    test_support::drainEvents();
    EXPECT_FALSE(root->holds(editSpectrumDialogProvider));
    EXPECT_TRUE(third->isDisposed());
}

TEST_F(SpectrumFormStateTest, TheFormWaitsForTheListsFirstValue) {
    server.reply("spectrum", "findSpectrums",
                 {.body = listJson({editRecord(1, "A")}), .held = true});
    // No list is given, so it has to come from the held server reply.
    start(std::nullopt);
    holdForm();
    // Makes sure the request has reached the server, so that the loading checks below see a list
    // still under way and not one never asked for.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    EXPECT_TRUE(root->read(editSpectrumDialogProvider).isLoading());
    EXPECT_TRUE(root->read(spectrumHeaderImageProvider).isLoading());
    server.releaseHeld();
    ASSERT_TRUE(waitForm());
    EXPECT_EQ(form()->nameController->text(), "A");
}

TEST_F(SpectrumFormStateTest, TheHeaderShowsTheStoredImageThroughASignedUrlOnlyWhenSignedIn) {
    const QString stored = QStringLiteral("https://oss.example/theme/4.png");
    const QString signedUrl = QStringLiteral("https://oss.example/theme/4.png?sig=s3cret");
    const struct Row {
        const char *name;
        bool signedIn;
        std::optional<std::int64_t> id;
        std::optional<QString> themeImage;
        int signedCalls;
        std::optional<QString> shown;
    } rows[] = {
        {"signed in", true, 4, stored, 1, signedUrl},
        {"signed out", false, 4, stored, 0, std::nullopt},
        {"a spectrum without id", true, std::nullopt, stored, 0, stored},
        {"no stored image", true, 4, std::nullopt, 0, std::nullopt},
        {"a blank stored image", true, 4, QStringLiteral(" "), 0, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The server's record of calls grows across the rows, so each row counts from here. The
        // first row goes from 0 to 1, a difference of 1; the signed out row stays at 1, a
        // difference of 0.
        const int before = calls("getSpectrumThemePicSignedUrl").size();
        server.replyAlways("cos", "getSpectrumThemePicSignedUrl",
                           {.body = json(protocol::Json(signedUrl.toStdString()))});
        // The session is settled before start(), so the header is built with the right sign-in
        // state from the beginning.
        if (row.signedIn)
            sessions->signIn(kUserId);
        else
            sessions->signOut();
        EditSpectrumPtr item = editRecord(4, "A", kEmptyDocument, row.themeImage);
        // Overwrites the 4 given above, which lets one row have no id. Without an id no signed URL
        // is requested, and the stored URL is shown as it is.
        item->spectrum->id = row.id;
        start(QList<EditSpectrumPtr>{item});
        holdForm();
        ASSERT_TRUE(waitForm());
        EXPECT_EQ(header()->imageUrl, row.shown);
        EXPECT_EQ(header()->image.has_value(), row.shown.has_value());
        if (row.shown) {
            EXPECT_EQ(header()->image->url, QUrl(*row.shown));
        }
        EXPECT_FALSE(header()->isUploading);
        EXPECT_EQ(calls("getSpectrumThemePicSignedUrl").size() - before, row.signedCalls);
        if (row.signedCalls) {
            EXPECT_EQ(calls("getSpectrumThemePicSignedUrl").last().body,
                      R"({"spectrumId":4,"method":"getSpectrumThemePicSignedUrl"})");
        }
        holds.clear();
        root->dispose();
        root.reset();
    }
}

// Errors pass one way only: a failed form fails the header, but a failed header leaves the form
// usable.
TEST_F(SpectrumFormStateTest, AFailedSignedUrlIsTheHeadersErrorNotTheForms) {
    server.replyAlways("cos", "getSpectrumThemePicSignedUrl", {.status = 500, .body = "down"});
    start(QList<EditSpectrumPtr>{
        editRecord(4, "A", kEmptyDocument, QStringLiteral("https://oss.example/4.png"))});
    holdForm();
    ASSERT_TRUE(waitUntil([&] { return root->read(spectrumHeaderImageProvider).hasError(); }));
    EXPECT_TRUE(root->read(editSpectrumDialogProvider).hasData());
}

TEST_F(SpectrumFormStateTest, APickShowsTheFileAtOnceAndOtherOutcomesChangeNothing) {
    start(QList<EditSpectrumPtr>{editRecord(4, "A")});
    showWindow();
    holdForm();
    ASSERT_TRUE(waitForm());
    QWidget *context = pager();
    auto &notifier = root->notifier(spectrumHeaderImageProvider);

    // Cancelled: nothing.
    EXPECT_FALSE(awaitTask(notifier.pickImage(context)));
    EXPECT_FALSE(header()->image.has_value());
    EXPECT_FALSE(notifier.pickedFile().has_value());

    // A file that cannot be read: its error in a toast.
    picker =
        app::AppMediaPicker([folder = path("none")](QFileDialog &) -> QCoro::Task<QStringList> {
            co_return QStringList{folder + QStringLiteral("/missing.png")};
        });
    // The provider has to be rebuilt before the notifier can see the picker assigned above.
    root->invalidate(rich_content::mediaPickerProvider);
    EXPECT_FALSE(awaitTask(notifier.pickImage(context)));
    EXPECT_EQ(areaToasts(), QStringList{QStringLiteral("图片选择出错")});
    // Checks only that the toast gives some reason, leaving its wording open.
    EXPECT_FALSE(areaDescriptions().value(0).isEmpty());
    EXPECT_FALSE(header()->image.has_value());

    // Picked: kept, and shown from memory; nothing is sent yet.
    const QByteArray bytes = pngBytes();
    pickFile(QStringLiteral("cover.png"), bytes);
    EXPECT_TRUE(awaitTask(notifier.pickImage(context)));
    ASSERT_TRUE(header()->image.has_value());
    EXPECT_EQ(header()->image->kind, rich_content::ImageSource::Kind::memory);
    EXPECT_EQ(header()->image->bytes, bytes);
    ASSERT_TRUE(notifier.pickedFile().has_value());
    EXPECT_EQ(notifier.pickedFile()->name, "cover.png");
    EXPECT_EQ(notifier.pickedFile()->contentType, "image/png");
    // Picking asks for no upload URL, so the file exists only in the notifier at this point.
    EXPECT_TRUE(calls("getSpectrumThemePicUploadUrl").isEmpty());
}

// The width is min(0.9 × available, 520) and the height is 9/16 of that: 400 gives 360 and 202.5.
// The cap sets in between 577, which gives 519.3, and 578, whose 520.2 is cut to 520. An unknown
// width takes the full 520, and a negative one gives an empty size.
TEST(HeaderPreviewSize, NineTenthsOfTheWidthUpTo520At16By9) {
    const struct Row {
        std::optional<double> width;
        double expectedWidth;
        double expectedHeight;
    } rows[] = {
        {400, 360, 202.5}, {600, 520, 292.5},   {std::nullopt, 520, 292.5}, {0, 0, 0},
        {-20, 0, 0},       {577, 519.3, 292.1}, {578, 520, 292.5},
    };
    for (const Row &row : rows) {
        const QSizeF size = spectrum_management::headerPreviewSize(row.width);
        // The tolerance absorbs the rounding in the table, such as 292.106 written as 292.1, yet
        // still tells it from the capped 292.5. A failure message showing -1 means the row without
        // a width.
        EXPECT_NEAR(size.width(), row.expectedWidth, 0.05) << row.width.value_or(-1);
        EXPECT_NEAR(size.height(), row.expectedHeight, 0.05) << row.width.value_or(-1);
    }
}

}  // namespace
}  // namespace spectrum_list_test
