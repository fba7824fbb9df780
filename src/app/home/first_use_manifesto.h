#pragma once

// The manifesto an author reads once per user and device on the signed-in home: its text, its
// dialog, and the check that shows it.

#include "lib/ui/overlays.h"
#include "protocol/generated/model_fwd.h"
#include "services/core/preferences.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

class QLabel;
class QScrollArea;

namespace ui {
struct Theme;
}

namespace app {

enum class ManifestoEmphasis { normal, strong, accent };

struct ManifestoSpan {
    QString text;
    ManifestoEmphasis emphasis = ManifestoEmphasis::normal;

    bool operator==(const ManifestoSpan &) const = default;
};

using ManifestoParagraph = QList<ManifestoSpan>;

// The 11 paragraphs, in reading order.
const QList<ManifestoParagraph> &firstUseManifestoParagraphs();

// The rich text of one paragraph in a theme's colours.
QString manifestoParagraphHtml(const ManifestoParagraph &paragraph, const ui::Theme &theme);

// The preference that remembers, per device, that this user has seen the manifesto.
QString firstUseManifestoShownKey(const QString &userId);

class FirstUseManifestoDialog : public ui::Dialog {
    Q_OBJECT

public:
    static constexpr int bodyMaxWidth = 600;
    static constexpr int bodyMaxHeight = 540;

    explicit FirstUseManifestoDialog(QWidget *window);

    QScrollArea *scrollArea() const { return scrollArea_; }
    // One selectable label per paragraph, in order.
    const QList<QLabel *> &paragraphLabels() const { return paragraphs_; }

protected:
    // Wider than an ordinary dialog: the body may take its full width.
    void layoutContent() override;

private:
    QScrollArea *scrollArea_ = nullptr;
    QList<QLabel *> paragraphs_;
};

namespace detail {
// Shows the manifesto to an author whose preference says it was not shown on this device yet,
// once the current frame has been drawn, and remembers it once the dialog closes. One check per
// user id runs at a time; a later call for an id in flight does nothing. Failures of the
// preferences store or the dialog propagate.
QCoro::Task<> maybeShowFirstUseManifestoDialog(QWidget *context,
                                               std::shared_ptr<const protocol::User> user,
                                               PreferencesOpener opener = {});
}  // namespace detail

}  // namespace app
