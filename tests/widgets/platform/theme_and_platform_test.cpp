/*
 * Checks the theme choice, the media picker, the file saver and the video player at the points
 * where the desktop would normally answer. A theme choice travels from QSettings through its
 * notifier into a container and on to the window; the picker and the saver hand a QFileDialog to a
 * coroutine of the test, which returns the chosen paths; the player hands its address to a backend
 * that records it. Work that returns a task is run to its end with awaitTask. The theme restore
 * runs only when events are processed, so a read before that still gives the default.
 */
#include "services/core/app_theme_settings.h"
#include "services/core/app_theme_settings_internal.h"
#include "support/await_task.h"
#include "support/temp_dir_fixture.h"
#include "widgets/platform/app_file_saver.h"
#include "widgets/platform/app_media_picker.h"
#include "widgets/platform/app_media_picker_internal.h"
#include "widgets/platform/app_video_player.h"
#include "widgets/platform/mpv_video_backend.h"
#include "widgets/shared/animated_app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLibrary>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <clocale>

using app::AppThemeModeOption;
using app::AppThemePalette;
using app::AppThemeSettings;
using test_support::awaitTask;
using test_support::waitUntil;

namespace {

// ---- Theme settings ----------------------------------------------------------------------

class ThemeSettingsTest : public test_support::TempDirTest {
protected:
    // Builds a new object on each call; QSettings cannot be copied, so it is returned in place.
    // Objects on the same file share their state within the process, so what the notifier wrote is
    // visible here.
    QSettings preferences() const {
        return QSettings(QSettings::IniFormat, QSettings::UserScope,
                         QCoreApplication::organizationName(), QCoreApplication::applicationName());
    }
    void store(const char *key, const QVariant &value) {
        QSettings settings = preferences();
        settings.setValue(QLatin1String(key), value);
        // Puts the value in the file at once, without waiting for the event loop.
        settings.sync();
    }
    // The settings once the restore has run.
    AppThemeSettings restored(std::shared_ptr<state::Container> &root) {
        // The container is handed back through the parameter, so it outlives this call and the
        // test can go on using its notifier.
        root = state::Container::root();
        // The first read creates the notifier and so sets the restore going.
        const AppThemeSettings first = root->read(app::appThemeSettingsProvider);
        EXPECT_EQ(first, AppThemeSettings{});  // the default until the store answers
        // Lets the queued restore run; without it the second read would still give the default.
        QApplication::processEvents();
        return root->read(app::appThemeSettingsProvider);
    }
};

// The two keys are judged separately: "blue" with "Dark" keeps the blue palette while the mode
// falls back to light. The same row shows that the mode's letter case matters.
TEST_F(ThemeSettingsTest, RestoresWhatIsStoredAndIgnoresWhatIsNotRecognised) {
    const struct {
        QVariant palette, mode;
        AppThemeSettings expected;
    } rows[] = {
        {{}, {}, {AppThemePalette::zinc, AppThemeModeOption::light}},
        {{}, "dark", {AppThemePalette::zinc, AppThemeModeOption::dark}},
        {"violet", "system", {AppThemePalette::violet, AppThemeModeOption::system}},
        {"Zinc", "dark", {AppThemePalette::zinc, AppThemeModeOption::dark}},
        {"", "", {AppThemePalette::zinc, AppThemeModeOption::light}},
        {"blue", "Dark", {AppThemePalette::blue, AppThemeModeOption::light}},
        {"purple", {}, {AppThemePalette::zinc, AppThemeModeOption::light}},
    };
    for (const auto &row : rows) {
        QSettings settings = preferences();
        // Clears what the row before it stored; otherwise a row that leaves a key out would find
        // the old value.
        settings.clear();
        settings.sync();
        // An invalid variant leaves the key out of the store, while "" is stored as an empty text.
        // Both end at the default, but by different paths.
        if (row.palette.isValid())
            store(app::appThemePaletteKey, row.palette);
        if (row.mode.isValid())
            store(app::appThemeModeKey, row.mode);
        // A new container for each row, so that the notifier is created and the restore runs
        // again.
        std::shared_ptr<state::Container> root;
        EXPECT_EQ(restored(root), row.expected)
            << row.palette.toString().toStdString() << " " << row.mode.toString().toStdString();
    }
}

TEST_F(ThemeSettingsTest, ChangesPublishAtOnceAndWriteBothKeys) {
    std::shared_ptr<state::Container> root;
    // The restore is finished first, so it cannot come in later and overwrite the choices made
    // below.
    restored(root);
    auto &notifier = root->notifier(app::appThemeSettingsProvider);

    // Choosing what is already chosen writes nothing.
    awaitTask(notifier.setPalette(AppThemePalette::zinc));
    EXPECT_FALSE(preferences().contains(QLatin1String(app::appThemePaletteKey)));

    // Counts what listeners are told. Listening begins after the choice that changed nothing, so
    // the count covers only the change of mode below.
    int changes = 0;
    auto subscription =
        root->listen(app::appThemeSettingsProvider,
                     [&](const AppThemeSettings *, const AppThemeSettings &) { ++changes; });
    awaitTask(notifier.setMode(AppThemeModeOption::dark));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(preferences().value(QLatin1String(app::appThemeModeKey)).toString(), "dark");
    // Only the mode was changed, yet the palette is written as well: the store holds the complete
    // choice after any change.
    EXPECT_EQ(preferences().value(QLatin1String(app::appThemePaletteKey)).toString(), "zinc");

    awaitTask(notifier.setPalette(AppThemePalette::green));
    EXPECT_EQ(preferences().value(QLatin1String(app::appThemePaletteKey)).toString(), "green");
    EXPECT_EQ(preferences().value(QLatin1String(app::appThemeModeKey)).toString(), "dark");

    // A new run restores the choice.
    std::shared_ptr<state::Container> next;
    // The second container shares nothing with the first but the stored keys, so this value can
    // come only from them.
    EXPECT_EQ(restored(next), (AppThemeSettings{AppThemePalette::green, AppThemeModeOption::dark}));
}

// The notifier takes a function that opens the store. It is tried once giving null and once
// throwing, and both must behave as if nothing had been stored.
TEST_F(ThemeSettingsTest, WithoutAPreferencesStoreTheChoiceHoldsForTheRunOnly) {
    for (const bool throws : {false, true}) {
        auto root = state::Container::root({app::appThemeSettingsProvider.overrideWith([throws] {
            return std::make_shared<app::AppThemeSettingsNotifier>(
                [throws]() -> std::unique_ptr<QSettings> {
                    if (throws)
                        throw std::runtime_error("no store");
                    return nullptr;
                });
        })});
        // Put into the real preferences as a trap: if the notifier read them after all, the mode
        // below would be dark instead of the default light.
        store(app::appThemeModeKey, "dark");
        root->read(app::appThemeSettingsProvider);
        QApplication::processEvents();
        EXPECT_EQ(root->read(app::appThemeSettingsProvider), AppThemeSettings{});
        // The choice is published although it cannot be written, and the task ends without an
        // exception.
        awaitTask(root->notifier(app::appThemeSettingsProvider).setPalette(AppThemePalette::rose));
        EXPECT_EQ(root->read(app::appThemeSettingsProvider).palette, AppThemePalette::rose);
        EXPECT_FALSE(preferences().contains(QLatin1String(app::appThemePaletteKey)));
    }
}

// Only the system mode looks at the brightness passed in; light and dark are each tried against
// the opposite brightness to show that they ignore it.
TEST(ThemeSettings, ResolvesTheModeAgainstTheSystemBrightness) {
    using B = ui::Brightness;
    const struct {
        AppThemeModeOption mode;
        B system;
        bool dark;
    } rows[] = {{AppThemeModeOption::system, B::dark, true},
                {AppThemeModeOption::system, B::light, false},
                {AppThemeModeOption::light, B::dark, false},
                {AppThemeModeOption::dark, B::light, true}};
    for (const auto &row : rows) {
        const AppThemeSettings settings{AppThemePalette::orange, row.mode};
        const ui::Theme &theme = settings.resolveForBrightness(row.system);
        EXPECT_EQ(theme.dark, row.dark);
        EXPECT_EQ(theme.palette, ui::PaletteName::orange);
    }
    // Decoding takes the exact stored word: a leading space before "dark" already gives no value,
    // and the caller falls back to its default.
    EXPECT_EQ(app::detail::decodePalette("yellow"), AppThemePalette::yellow);
    EXPECT_EQ(app::detail::decodeMode("system"), AppThemeModeOption::system);
    EXPECT_EQ(app::detail::decodeMode(" dark"), std::nullopt);
}

TEST_F(ThemeSettingsTest, TheWindowFollowsTheSettingsAndTheSystemWhereTheModeSaysSo) {
    // The palette belongs to the whole application, so it is kept here and put back at the end;
    // later tests would otherwise run on the one set below.
    const QPalette saved = QApplication::palette();
    QPalette darkSystem = saved;
    // The system's brightness is told by the window colour: near black stands for a dark system
    // and near white for a light one.
    darkSystem.setColor(QPalette::Window, QColor("#111111"));
    QApplication::setPalette(darkSystem);

    auto root = state::Container::root();
    QWidget window;
    state::Container::attach(&window, root);
    auto *theme = new app::AnimatedAppTheme(&window);
    EXPECT_FALSE(theme->host()->current().dark);  // mode light ignores the dark system
    EXPECT_FALSE(theme->host()->animating());

    awaitTask(root->notifier(app::appThemeSettingsProvider).setMode(AppThemeModeOption::system));
    // The change reaches the window through the event loop, so it is waited for. The target is
    // checked and not the current theme, which is still on its way while the animation runs.
    ASSERT_TRUE(waitUntil([&] { return theme->host()->target().dark; }));
    EXPECT_TRUE(theme->host()->animating());
    EXPECT_EQ(theme->host()->animation()->duration(), 200);

    QPalette lightSystem = saved;
    lightSystem.setColor(QPalette::Window, QColor("#fefefe"));
    // The mode stays on system here, so a change of the system alone must move the target back to
    // light.
    QApplication::setPalette(lightSystem);
    EXPECT_TRUE(waitUntil([&] { return !theme->host()->target().dark; }));

    awaitTask(root->notifier(app::appThemeSettingsProvider).setPalette(AppThemePalette::blue));
    EXPECT_TRUE(
        waitUntil([&] { return theme->host()->target().palette == ui::PaletteName::blue; }));
    QApplication::setPalette(saved);
}

// ---- MIME types and the media picker -----------------------------------------------------

TEST(MediaMime, ByHeaderThenExtensionThenTheDefault) {
    // The length is given because the data holds zero bytes, at which a plain C string would end:
    // 8 bytes of signature, 4 of chunk length and 4 of chunk type make 16.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const QByteArray gif("GIF89a", 6);
    const QByteArray junk("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d", 13);
    const QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg/>");
    const QByteArray zip("PK\x03\x04\x14\0\0\0", 8);
    // `isVideo` decides only the last fallback, image/jpeg or video/mp4. It does not overrule the
    // bytes: a GIF header picked as a video is still image/gif.
    const struct {
        const char *name;
        QByteArray bytes;
        bool isVideo;
        const char *expected;
    } rows[] = {
        {"photo", png, false, "image/png"},
        {"photo.jpg", png, false, "image/png"},         // the bytes win over the name
        {"clip.gif", gif.left(5), false, "image/gif"},  // five bytes, all of them the header
        {"clip.webm", junk, true, "video/webm"},
        {"unknown", junk, false, "image/jpeg"},
        {"unknown", junk, true, "video/mp4"},
        {"note", QByteArray("hello there"), false, "image/jpeg"},
        // Each signature, under a name that says otherwise.
        {"scan.png", QByteArray("\xff\xd8\xff\xe0\0\x10JFIF", 10), false, "image/jpeg"},
        {"anim.mp4", QByteArray("GIF87a\x01"), true, "image/gif"},
        {"anim.png", gif + "\x01", false, "image/gif"},
        {"page.jpg", QByteArray("II*\0\x08\0\0\0", 8), false, "image/tiff"},
        {"page.png", QByteArray("MM\0*\0\0\0\x08", 8), false, "image/tiff"},
        {"paper.jpg", QByteArray("%PDF-1.7\n"), false, "application/pdf"},
        // No signature: the name, then the default, whatever else the bytes look like.
        {"empty", QByteArray(), false, "image/jpeg"},
        {"empty", QByteArray(), true, "video/mp4"},
        {"empty.png", QByteArray(), false, "image/png"},
        {"drawing", xml, false, "image/jpeg"},
        {"drawing.svg", xml, false, "image/svg+xml"},
        {"page", QByteArray("<html><body>x"), true, "video/mp4"},
        {"archive", zip, false, "image/jpeg"},
        {"archive.mkv", zip, true, "video/x-matroska"},
        {"cut", png.left(4), false, "image/jpeg"},   // a signature cut short
        {"late", " %PDF-1.7", false, "image/jpeg"},  // a signature not at the start
    };
    for (const auto &row : rows)
        EXPECT_EQ(app::detail::resolveMime(row.name, row.bytes, row.isVideo).toStdString(),
                  row.expected)
            << row.name;
}

// A fixture of its own for the temporary directory; it adds nothing else.
class MediaPickerTest : public test_support::TempDirTest {};

TEST_F(MediaPickerTest, PicksCancelsAndReportsReadFailures) {
    // The name has no extension, so the type can come only from the twelve bytes: 8 of PNG
    // signature and 4 of chunk length.
    const QString path =
        writeFile(QStringLiteral("shots/a\\b photo"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\r", 12));
    QStringList filters;
    QStringList answer{path};
    // Stands in for showing the dialog. It looks at how the picker set the dialog up and returns
    // the current `answer`, so a test changes the outcome by assigning to that variable before the
    // next pick.
    app::AppMediaPicker picker([&](QFileDialog &dialog) -> QCoro::Task<QStringList> {
        filters = dialog.nameFilters();
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        co_return answer;
    });

    auto picked = awaitTask(picker.pickMedia(false));
    ASSERT_TRUE(std::holds_alternative<app::MediaPicked>(picked));
    const auto &media = std::get<app::MediaPicked>(picked);
    // The name follows the platform's path rules: here a backslash is part of the name.
    EXPECT_EQ(media.name, QStringLiteral("a\\b photo"));
    EXPECT_EQ(media.contentType, QStringLiteral("image/png"));
    // The path is given back unchanged, so the caller can open the same file again.
    EXPECT_EQ(media.path, path);
    EXPECT_EQ(media.bytes.size(), 12);
    EXPECT_TRUE(filters.join(' ').contains("*.webp"));
    EXPECT_FALSE(filters.join(' ').contains("*.mp4"));

    // The result is dropped; this pick only refreshes `filters`, which hold those of the latest
    // dialog.
    awaitTask(picker.pickMedia(true));
    EXPECT_TRUE(filters.join(' ').contains("*.mkv"));
    awaitTask(picker.pickGalleryImage());
    EXPECT_TRUE(filters.join(' ').startsWith("Images"));
    EXPECT_TRUE(filters.join(' ').contains("*.apng"));

    // No path at all and a single empty path both count as cancelled. A path that cannot be read
    // is an error instead, so a user who backs out is told apart from a failed read.
    answer = {};
    EXPECT_TRUE(std::holds_alternative<app::MediaPickCancelled>(awaitTask(picker.pickMedia(true))));
    answer = {QString()};
    EXPECT_TRUE(
        std::holds_alternative<app::MediaPickCancelled>(awaitTask(picker.pickGalleryImage())));
    // Written with `this->` because the local variable `path` hides the fixture's method.
    answer = {this->path(QStringLiteral("missing.png"))};
    EXPECT_TRUE(std::holds_alternative<app::MediaPickError>(awaitTask(picker.pickMedia(false))));
}

// The tests run where no one sees a window: the picker says so instead of opening a dialog
// that nobody can answer; a probe of a runner's own decides for it.
TEST_F(MediaPickerTest, WithoutAFileDialogEveryPickIsUnsupported) {
    // The rest of the test depends on this platform, so it stops here when run on a real desktop,
    // where a pick could open a dialog and wait for someone.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_FALSE(app::fileDialogAvailable());
    // Built without arguments, so it uses the picker's own dialog runner and probe.
    const app::AppMediaPicker platform;
    EXPECT_TRUE(
        std::holds_alternative<app::MediaPickUnsupported>(awaitTask(platform.pickMedia(false))));
    EXPECT_TRUE(
        std::holds_alternative<app::MediaPickUnsupported>(awaitTask(platform.pickGalleryImage())));

    int dialogs = 0;
    bool shown = false;
    // The probe is asked at each pick and not once at construction: the same picker first refuses
    // and, after `shown` turns true, runs the dialog.
    const app::AppMediaPicker probed(
        [&](QFileDialog &) -> QCoro::Task<QStringList> {
            ++dialogs;
            co_return QStringList();
        },
        [&] { return shown; });
    EXPECT_TRUE(
        std::holds_alternative<app::MediaPickUnsupported>(awaitTask(probed.pickMedia(true))));
    // The probe comes before the runner: an unsupported pick must not have started a dialog.
    EXPECT_EQ(dialogs, 0);
    shown = true;
    // The runner returns no path, hence cancelled; the count below proves that it was reached this
    // time.
    EXPECT_TRUE(std::holds_alternative<app::MediaPickCancelled>(awaitTask(probed.pickMedia(true))));
    EXPECT_EQ(dialogs, 1);
}

// The limit is the last argument of pickMedia. Above it a video comes back with its size and no
// bytes, so a caller must look at `size` and not take empty bytes for an empty file.
TEST_F(MediaPickerTest, AVideoOverTheLimitIsGivenBySizeUnread) {
    // Sparse: 900 MiB on paper, nothing on the disk.
    const QString big = path(QStringLiteral("big.mp4"));
    {
        // The inner scope closes the file before the picker looks at it.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(900LL * 1024 * 1024));
    }
    const QString small = writeFile(QStringLiteral("small.mov"), QByteArray(2048, 'v'));
    QStringList answer{big};
    app::AppMediaPicker picker([&](QFileDialog &) -> QCoro::Task<QStringList> {
        // The copy is taken while the coroutine runs, so the returned list does not depend on
        // later changes to `answer`.
        QStringList copy = answer;
        co_return copy;
    });
    // 943,718,400 bytes against a limit of 1024: had the file been read, that many zeros would be
    // in memory.
    const auto unread =
        std::get<app::MediaPicked>(awaitTask(picker.pickMedia(true, nullptr, 1024)));
    EXPECT_TRUE(unread.bytes.isEmpty());
    EXPECT_EQ(unread.size, 900LL * 1024 * 1024);
    // With no bytes to look at, the type comes from the extension.
    EXPECT_EQ(unread.contentType, QStringLiteral("video/mp4"));
    EXPECT_EQ(unread.name, QStringLiteral("big.mp4"));
    answer = {small};
    // 2048 bytes are within the limit of 4096, so the contents are there and `size` agrees with
    // them.
    const auto read = std::get<app::MediaPicked>(awaitTask(picker.pickMedia(true, nullptr, 4096)));
    EXPECT_EQ(read.bytes, QByteArray(2048, 'v'));
    EXPECT_EQ(read.size, 2048);
    // Images are read whatever their size: they may still be compressed below the limit.
    answer = {small};
    // The same 2048 bytes against 1024 would be left unread as a video; picked as an image, they
    // are read.
    EXPECT_EQ(std::get<app::MediaPicked>(awaitTask(picker.pickMedia(false, nullptr, 1024))).size,
              2048);
    EXPECT_EQ(
        std::get<app::MediaPicked>(awaitTask(picker.pickMedia(false, nullptr, 1024))).bytes.size(),
        2048);
}

// ---- The CSV saver -----------------------------------------------------------------------

class FileSaverTest : public test_support::TempDirTest {};

// The chosen path passes from the dialog to the saver, which adds the suffix, writes the file and
// reports where it ended up. Four answers are tried: a name without a suffix, one with a suffix,
// none, and a folder that does not exist.
TEST_F(FileSaverTest, SavesUtf8AddsTheCsvSuffixAndReportsCancelAndFailure) {
    QString answer;
    QString title, suffix, suggested;
    app::AppFileSaver saver([&](QFileDialog &dialog) -> QCoro::Task<QStringList> {
        title = dialog.windowTitle();
        suffix = dialog.defaultSuffix();
        suggested = dialog.selectedFiles().value(0);
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        // A null `answer` stands for a closed dialog and becomes an empty list.
        co_return answer.isNull() ? QStringList() : QStringList{answer};
    });

    // The test's coroutine returns the path directly, past the dialog's own suffix handling, so
    // the ".csv" found below was added by the saver.
    answer = path(QStringLiteral("report"));
    auto result = awaitTask(
        saver.saveTextFile(QStringLiteral("\uFEFF时间,金额\n"), QStringLiteral("流水.csv")));
    ASSERT_TRUE(std::holds_alternative<app::FileSavedExternal>(result));
    EXPECT_EQ(std::get<app::FileSavedExternal>(result).path, path(QStringLiteral("report.csv")));
    // The byte order mark in the text is kept: the file starts with EF BB BF, followed by the text
    // in UTF-8.
    EXPECT_EQ(readFile(QStringLiteral("report.csv")), QStringLiteral("\uFEFF时间,金额\n").toUtf8());
    EXPECT_EQ(title, QStringLiteral("保存 CSV"));
    EXPECT_EQ(suffix, QStringLiteral("csv"));
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("流水.csv")));

    // A suffix the user typed is kept, even one other than csv; "report.txt" does not become
    // "report.txt.csv".
    answer = path(QStringLiteral("report.txt"));
    result = awaitTask(saver.saveTextFile(QStringLiteral("a"), QStringLiteral("x.csv")));
    EXPECT_EQ(std::get<app::FileSavedExternal>(result).path, path(QStringLiteral("report.txt")));

    answer = QString();
    EXPECT_TRUE(std::holds_alternative<app::FileSaveCancelled>(
        awaitTask(saver.saveTextFile(QStringLiteral("a"), QStringLiteral("x.csv")))));

    // The missing folder is not created; the save fails with an error, which differs from a
    // cancel.
    answer = path(QStringLiteral("no/such/folder/report.csv"));
    EXPECT_TRUE(std::holds_alternative<app::FileSaveError>(
        awaitTask(saver.saveTextFile(QStringLiteral("a"), QStringLiteral("x.csv")))));
}

TEST_F(FileSaverTest, SavesImageBytesUnderTheSuggestedNameAndItsExtension) {
    QString answer;
    QString title, suffix, suggested;
    QStringList filters;
    app::AppFileSaver saver([&](QFileDialog &dialog) -> QCoro::Task<QStringList> {
        title = dialog.windowTitle();
        suffix = dialog.defaultSuffix();
        suggested = dialog.selectedFiles().value(0);
        filters = dialog.nameFilters();
        co_return answer.isNull() ? QStringList() : QStringList{answer};
    });
    // Ten bytes, with a zero among them: a path through text would cut or change them, and the
    // comparison below would fail.
    const QByteArray bytes("\x89PNG\r\n\x1a\n\0\1", 10);

    answer = path(QStringLiteral("picture"));
    // The dot in "a.b" must not be taken for an extension: the suggested name is "a.b.jpg", not
    // "a.jpg" or "a.b".
    auto result =
        awaitTask(saver.saveImageFile(bytes, QStringLiteral("a.b"), QStringLiteral("jpg")));
    ASSERT_TRUE(std::holds_alternative<app::FileSavedExternal>(result));
    // The suffix follows the extension passed in: "picture" is saved as "picture.jpg".
    EXPECT_EQ(std::get<app::FileSavedExternal>(result).path, path(QStringLiteral("picture.jpg")));
    EXPECT_EQ(readFile(QStringLiteral("picture.jpg")), bytes);
    EXPECT_EQ(title, QStringLiteral("保存图片"));
    EXPECT_EQ(suffix, QStringLiteral("jpg"));
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("/a.b.jpg"))) << suggested.toStdString();
    EXPECT_TRUE(filters.value(0).contains(QStringLiteral("*.jpg")));

    answer = QString();
    EXPECT_TRUE(std::holds_alternative<app::FileSaveCancelled>(
        awaitTask(saver.saveImageFile(bytes, QStringLiteral("x"), QStringLiteral("png")))));
    answer = path(QStringLiteral("no/such/folder/x.png"));
    EXPECT_TRUE(std::holds_alternative<app::FileSaveError>(
        awaitTask(saver.saveImageFile(bytes, QStringLiteral("x"), QStringLiteral("png")))));
}

// The dialog itself: typing "report" over an existing report.csv asks before replacing it.
TEST_F(FileSaverTest, TheOverwriteQuestionCoversTheNameWithItsSuffix) {
    writeFile(QStringLiteral("report.csv"), "old");
    QString question;
    app::AppFileSaver saver([&](QFileDialog &dialog) -> QCoro::Task<QStringList> {
        // Qt's own dialog is needed because its widgets can be found and filled in; a native one
        // has no child widgets to reach.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setDirectory(path(QString()));
        // Queued before the dialog runs, so it fires once runFileDialog lets events through. Tying
        // it to the dialog drops the timer if the dialog goes first.
        QTimer::singleShot(0, &dialog, [&] {
            // "fileNameEdit" is the object name inside Qt's dialog. If it is not found, the
            // assertion leaves only this lambda and the dialog is not accepted.
            auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(QStringLiteral("report"));
            // The question is a nested modal box: answer it from a timer.
            QTimer::singleShot(0, [&] {
                // The box is created inside accept(), so the test has no pointer to it and looks
                // through the top-level widgets for a visible one.
                for (QWidget *widget : QApplication::topLevelWidgets())
                    if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                        // The text is kept before the click, since the box may be gone once it has
                        // been answered.
                        question = box->text();
                        box->button(QMessageBox::Yes)->click();
                    }
            });
            // QFileDialog makes accept() protected while QDialog has it public. The call through
            // the base still reaches the file dialog's override, and it blocks on the question
            // until the inner timer answers, so that timer has to be set before this line.
            static_cast<QDialog &>(dialog).accept();
        });
        co_return co_await app::runFileDialog(dialog);
    });
    auto result = awaitTask(saver.saveTextFile(QStringLiteral("new"), QStringLiteral("x.csv")));
    ASSERT_TRUE(std::holds_alternative<app::FileSavedExternal>(result));
    // Only "report" was typed, so finding "report.csv" here shows that the suffix was added before
    // the check for an existing file. Otherwise the old file would be replaced without a question.
    EXPECT_TRUE(question.contains(QStringLiteral("report.csv"))) << question.toStdString();
    EXPECT_EQ(readFile(QStringLiteral("report.csv")), "new");
}

// ---- The video player --------------------------------------------------------------------

class FakeVideoBackend : public app::VideoBackend {
public:
    // The view is a child of the given parent, so Qt deletes it with that parent; the backend only
    // keeps a pointer to it.
    explicit FakeVideoBackend(QWidget *parent)
        : view_(new QWidget(parent)) {}
    QWidget *view() override { return view_; }
    // Records the address and loads nothing, so tests can tell which addresses got through, and in
    // what order.
    void load(const QUrl &url) override { loaded.append(url); }
    void setPaused(bool paused) override { paused_ = paused; }
    bool paused() const override { return paused_; }
    QList<QUrl> loaded;

private:
    QWidget *view_;
    bool paused_ = true;
};

// The address is checked before the factory is called: a refused one leaves the player without a
// backend and with a text in its place.
TEST(VideoPlayer, OnlyHttpAddressesReachThePlayer) {
    // Counts the backends made by all the players below, which also shows that none was made and
    // thrown away for a refused address.
    int made = 0;
    const app::VideoBackendFactory factory = [&](QWidget *parent) {
        ++made;
        return std::make_unique<FakeVideoBackend>(parent);
    };
    app::AppVideoPlayer empty(QString(), nullptr, factory);
    EXPECT_EQ(empty.placeholderText(), QStringLiteral("视频地址为空"));
    EXPECT_EQ(empty.size(), QSize(300, 200));
    for (const char *refused : {"file:///etc/passwd", "rtmp://host/live", "https://", "ytdl://x",
                                "/local/video.mp4", "edl://a.mp4,0,1"}) {
        app::AppVideoPlayer player(QString::fromLatin1(refused), nullptr, factory);
        EXPECT_EQ(player.backend(), nullptr) << refused;
        EXPECT_FALSE(player.placeholderText().isEmpty());
    }
    EXPECT_EQ(made, 0);

    app::AppVideoPlayer player(QStringLiteral("https://cdn.example.com/v.mp4"), nullptr, factory);
    // The cast is sound because the factory above makes nothing but this type.
    auto *backend = static_cast<FakeVideoBackend *>(player.backend());
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->loaded, QList<QUrl>{QUrl("https://cdn.example.com/v.mp4")});
    // The height follows 16:9, so 1600 * 9 / 16 = 900.
    EXPECT_EQ(player.heightForWidth(1600), 900);
    EXPECT_TRUE(player.placeholderText().isEmpty());
}

TEST(VideoPlayer, EmbedConfigPlaysTheResolvedAddressOrTheStoredOne) {
    // The embed builder takes no factory, so the fake is set as the default for the whole process
    // and taken out again at the end.
    app::setDefaultVideoBackendFactory(
        [](QWidget *parent) { return std::make_unique<FakeVideoBackend>(parent); });
    // The resolver turns a stored address into one that can be played. No value means that it does
    // not know the address, and the stored one is used as it is.
    const auto config = app::AppVideoPlayer::quillVideoEmbedConfig(
        [](const QString &stored) -> std::optional<QString> {
            // The prefix is four characters long, so mid(4) of "cos:v1" leaves "v1".
            if (stored.startsWith(QLatin1String("cos:")))
                return QStringLiteral("https://signed.example.com/") + stored.mid(4);
            return std::nullopt;
        });
    // Built without a parent, so the test owns the widget and deletes it through the pointer.
    std::unique_ptr<QWidget> resolved(config.build(QStringLiteral("cos:v1"), nullptr));
    std::unique_ptr<QWidget> asStored(
        config.build(QStringLiteral("http://a.example/v.mp4"), nullptr));
    const auto loadedBy = [](QWidget *widget) {
        auto *player = static_cast<app::AppVideoPlayer *>(widget);
        // value(0) gives an empty address when nothing was loaded, so that case fails the
        // comparison instead of reading past the end of the list.
        return static_cast<FakeVideoBackend *>(player->backend())->loaded.value(0);
    };
    EXPECT_EQ(loadedBy(resolved.get()), QUrl("https://signed.example.com/v1"));
    EXPECT_EQ(loadedBy(asStored.get()), QUrl("http://a.example/v.mp4"));
    // An empty factory clears the override, so players in later tests do not get the fake.
    app::setDefaultVideoBackendFactory({});
}

// The real player, without drawing: what it is told and what reaches it.
TEST(VideoPlayer, LibmpvRunsNoScriptsNoConfigAndNoDownloaderAndGetsOnlyHttp) {
    // Asks for major version 2 of the library. Where it cannot be loaded the test is skipped, not
    // failed.
    if (!QLibrary(QStringLiteral("mpv"), 2).load()) {
        GTEST_SKIP() << "libmpv is not installed here";
    }
    // The library is opened at run time: with it installed, the player must start.
    QWidget parent;
    app::MpvVideoBackend backend(&parent);
    // A version can be read only from a running player, so this tells a failed start apart from
    // the wrong options checked next.
    ASSERT_FALSE(backend.property("mpv-version").isEmpty());
    // These values are read back from the player itself, so they show what it took over and not
    // merely what it was asked to do.
    EXPECT_EQ(backend.property("options/ytdl"), QStringLiteral("no"));
    EXPECT_EQ(backend.property("options/load-scripts"), QStringLiteral("no"));
    EXPECT_EQ(backend.property("options/config"), QStringLiteral("no"));
    // Passing null asks for the locale without changing it. libmpv needs "C" for numbers, because
    // a decimal comma would break how it reads them, and Qt may have set the user's locale at
    // startup.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    for (const char *refused : {"file:///etc/hostname", "ytdl://x", "rtsp://127.0.0.1/x"})
        backend.load(QUrl(QString::fromLatin1(refused)));
    // Had one of the three addresses reached the player, it would be in the playlist.
    EXPECT_EQ(backend.property("playlist-count"), QStringLiteral("0"));
    // Nothing has to answer at this address: the count shows that it was handed over, not that it
    // plays. It also proves that the zero above came from refusals and not from a load that does
    // nothing.
    backend.load(QUrl(QStringLiteral("http://127.0.0.1:9/v.mp4")));
    EXPECT_EQ(backend.property("playlist-count"), QStringLiteral("1"));
}

}  // namespace
