// Every toast shows its whole text at the width it is given: short, long and wrapping texts, a
// name that runs on without a break, with and without an icon or an action. Read from the
// window's own rendering: each text's lines, as the text paints them alone at full height, all
// show inside its card. The window's image goes to the component gallery, light and dark.

#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "support/drain_events.h"
#include "support/qt_printers.h"
#include "support/whole_text.h"
#include "toast_window_fixture.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int wholeTextRatio = toast_test::toastWindowRatio;

QRect wholeTextInWindow(const QWidget *widget) {
    return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

struct ToastTexts {
    const char *what;
    QString title;
    QString description;
    QString action;
    std::optional<ui::IconKind> icon;
};

const QString wholeTextLongName =
    QStringLiteral("一位名字非常非常非常非常非常非常非常非常长的同学");

const ToastTexts wholeTextCases[] = {
    {"a title alone", QStringLiteral("已保存"), {}, {}, std::nullopt},
    {"a short description",
     QStringLiteral("已保存"),
     QStringLiteral("本地草稿已保存"),
     {},
     std::nullopt},
    {"a friend request from a long name, with its action", QStringLiteral("新的好友"),
     QStringLiteral("您收到了来自 ") + wholeTextLongName + QStringLiteral(" 的好友请求"),
     QStringLiteral("点击查看"), std::nullopt},
    {"a Latin name without a break", QStringLiteral("新的好友"),
     QStringLiteral(
         "您收到了来自 Bartholomew-Maximilian-Alexander-Fitzgerald-Montgomery 的好友请求"),
     QStringLiteral("点击查看"), std::nullopt},
    {"a wrapping title and a paragraph, with an icon",
     QStringLiteral("同步未完成：有三个节点的内容在服务器上已被其他设备修改"),
     QStringLiteral("本地的修改仍然保存在这台设备上。请先打开这些节点，确认要保留的版本，"
                    "然后再次同步；在此之前，其他设备看不到这些修改。"),
     {},
     ui::IconKind::check},
};

class ToastWholeTextGallery : public toast_test::ToastWindowFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            openToastWindow(QSize(760, 900), ui::themeFor(ui::PaletteName::zinc, GetParam())));
    }
};

TEST_P(ToastWholeTextGallery, EveryToastShowsItsWholeTextAtItsWidth) {
    // Three stand at a time: the gallery's image shows the last three cases.
    for (const ToastTexts &texts : wholeTextCases) {
        SCOPED_TRACE(texts.what);
        QWidget *card = area->showToast({.title = texts.title,
                                         .description = texts.description,
                                         .actionText = texts.action,
                                         .durationMs = 600'000,
                                         .icon = texts.icon});
        test_support::drainEvents();
        const QImage shot = render();
        const QRect box = wholeTextInWindow(card);
        EXPECT_LE(card->width(), ui::ToastArea::toastWidth);
        // Inside the border, in the padding left of the texts.
        const QColor ground = QColor(
            shot.pixel((box.left() + 6) * wholeTextRatio, box.center().y() * wholeTextRatio));
        const QList<QLabel *> labels = card->findChildren<QLabel *>();
        ASSERT_EQ(labels.size(), texts.description.isEmpty() ? 1 : 2);
        for (const QLabel *label : labels) {
            SCOPED_TRACE(label->text().toStdString());
            const QRect shown = wholeTextInWindow(label);
            EXPECT_TRUE(box.contains(shown)) << "the text lies within its card";
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << "the text is as tall as its lines at its width";
            EXPECT_GE(test_support::inkedRows(shot, shown, ground),
                      test_support::inkedRowsAtFullHeight(label, wholeTextRatio) - 2)
                << "every line of the text shows whole in the window";
        }
    }

    // A plain toast draws its text itself, inside its padding.
    for (const QString &text : {QStringLiteral("已复制到剪贴板"),
                                QStringLiteral("您收到了来自 ") + wholeTextLongName +
                                    QStringLiteral(" 的好友请求，请在联系人中查看并同意。")}) {
        SCOPED_TRACE(text.toStdString());
        QWidget *plain = layer->showToast(text);
        test_support::drainEvents();
        const QRect inside = plain->rect().adjusted(16, 10, -16, -10);
        const QRect drawn =
            plain->fontMetrics().boundingRect(inside, Qt::AlignCenter | Qt::TextWordWrap, text);
        EXPECT_TRUE(plain->rect().adjusted(8, 4, -8, -4).contains(drawn))
            << "the text's lines lie within the toast's rounded card";
        EXPECT_TRUE(window->rect().contains(wholeTextInWindow(plain)));
    }

    ASSERT_NO_FATAL_FAILURE(saveGalleryShot("toasts-long-texts"));
}

// Whether `shown` is `text`'s start closed with an ellipsis, at most a message's length.
::testing::AssertionResult isBoundedStartOf(const QString &shown, const QString &text) {
    if (!shown.endsWith(QChar(0x2026)))
        return ::testing::AssertionFailure() << "not cut: " << shown.size() << " units";
    QString start = shown.chopped(1);
    start.remove(QChar(0x200B));
    if (start.size() > ui::messageTextLength || start.size() < ui::messageTextLength / 2 ||
        !text.startsWith(start))
        return ::testing::AssertionFailure() << "not a bounded start: " << shown.toStdString();
    return ::testing::AssertionSuccess();
}

// A message of ordinary length shows whole in a toast, as its title (as the error handler shows
// one) or its description, however narrow beside an icon and an action; only a text past any
// message's length shows its bounded start. The toasts of the ordinary messages, the last three,
// go to the gallery.
TEST_P(ToastWholeTextGallery, AnOrdinaryMessageShowsWholeALongerTextItsBoundedStart) {
    const QString registration = QStringLiteral(
        "An error occurred during registration. Please try again later. If the problem persists, "
        "please contact support.");
    const QString request = QStringLiteral(
        "An error occurred while processing your request. Please try again later. If the problem "
        "persists, please contact support.");
    const QString refusal =
        QStringLiteral("题谱「高一数学：函数的概念与性质」的内容审核未通过。") +
        QStringLiteral("请根据审核意见修改后重新提交，修改期间已购买的学生仍可正常学习。")
            .repeated(8);
    ASSERT_LT(refusal.size(), ui::messageTextLength);
    const QString endless = QStringLiteral("题谱名称很长的同学").repeated(11'112);

    const struct Row {
        const char *what;
        ui::ThemedToast toast;
        bool whole;
    } rows[] = {
        {"100,000 characters as a title and a description",
         {.title = endless, .description = endless, .actionText = QStringLiteral("查看详情")},
         false},
        {"the registration failure as a title", {.title = registration}, true},
        {"a failure beside an icon and an action",
         {.title = request,
          .actionText = QStringLiteral("重试"),
          .icon = ui::IconKind::alertCircle},
         true},
        {"a server's refusal of 282 characters as a description beside an action",
         {.title = QStringLiteral("审核未通过"),
          .description = refusal,
          .actionText = QStringLiteral("查看详情")},
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ui::ThemedToast toast = row.toast;
        toast.durationMs = 600'000;
        QWidget *card = area->showToast(toast);
        test_support::drainEvents();
        EXPECT_TRUE(window->rect().contains(wholeTextInWindow(card)));
        const QList<ui::ClampedLabel *> labels = card->findChildren<ui::ClampedLabel *>();
        ASSERT_EQ(labels.size(), toast.description.isEmpty() ? 1 : 2);
        for (const ui::ClampedLabel *label : labels) {
            const QString &text = label == labels.first() ? toast.title : toast.description;
            if (row.whole)
                EXPECT_EQ(label->text(), text);
            else
                EXPECT_TRUE(isBoundedStartOf(label->text(), text));
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << "every line it holds shows";
            EXPECT_TRUE(wholeTextInWindow(card).contains(wholeTextInWindow(label)));
        }
        if (row.whole) {
            // The window's plain toast of the same message shows it whole too.
            auto *plain = layer->showToast(toast.title);
            EXPECT_EQ(plain->accessibleName(), toast.title);
            test_support::drainEvents();
            const QRect inside = plain->rect().adjusted(16, 10, -16, -10);
            EXPECT_GE(inside.height(),
                      plain->fontMetrics()
                          .boundingRect(inside, Qt::AlignCenter | Qt::TextWordWrap, toast.title)
                          .height());
            delete plain;
        }
    }

    ASSERT_NO_FATAL_FAILURE(saveGalleryShot("toasts-ordinary-messages"));
}

INSTANTIATE_TEST_SUITE_P(Brightness, ToastWholeTextGallery,
                         testing::Values(ui::Brightness::light, ui::Brightness::dark),
                         [](const testing::TestParamInfo<ui::Brightness> &info) {
                             return std::string(info.param == ui::Brightness::dark ? "Dark"
                                                                                   : "Light");
                         });

}  // namespace
