#pragma once

// The tile that stands for one spectrum in every list of spectrums: its header picture,
// fetched through a short-lived signed URL, and its name, with the caller's actions; a press
// or Enter reports a tap.

#include "lib/state_widgets/consumer.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace protocol {
struct Spectrum;
}

namespace cards {

class SpectrumCardHeader;
class SpectrumCardTitle;

class SpectrumCard : public QWidget {
    Q_OBJECT

public:
    // What the header area shows.
    enum class Header {
        unavailable,  // no picture to load: the large image icon
        loading,      // a progress indicator
        missing,      // no URL, or the picture failed: the image icon
        picture,
    };

    SpectrumCard(std::shared_ptr<const protocol::Spectrum> spectrum, QList<QWidget *> actions = {},
                 bool expandToFillWidth = false, std::function<void()> onTap = {},
                 QWidget *parent = nullptr);
    ~SpectrumCard() override;

    Header header() const;
    // The picture on screen (kept while a new one loads); null before the first.
    QImage picture() const;
    SpectrumCardTitle *title() const { return title_; }

    // The pressable area round the card, which takes the focus.
    QWidget *tapArea() const { return tapArea_; }

    // The height the pressable area asks for when the card is `width` wide.
    int contentHeightFor(int width) const;
    // The pressable area takes the card's whole height rather than its own at the top, so that
    // cards of one grid row stand as tall as each other, their titles on one line.
    void fillHeight();
    // In a column that scrolls as a whole (a dialog's body) the card stands at its full height:
    // it gives up the scroll area that lets it scroll inside a short cell.
    void standWhole();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // What decides the URL request; a change of any makes a new one.
    struct RequestKey {
        bool mayLoad = false;
        std::optional<QUuid> userId;
        std::optional<std::int64_t> spectrumId;
        std::optional<QString> themeImage;
        friend bool operator==(const RequestKey &, const RequestKey &) = default;
    };

    void refresh();
    // The bar shows only while the card, at its whole width, is taller than it stands.
    void updateScrollBar();
    QCoro::Task<> load(int generation, std::int64_t spectrumId);

    std::shared_ptr<const protocol::Spectrum> spectrum_;
    state::Consumer consumer_;
    QWidget *tapArea_;
    SpectrumCardHeader *header_;
    SpectrumCardTitle *title_;
    QScrollArea *scroll_ = nullptr;
    std::optional<RequestKey> requested_;
    int generation_ = 0;
};

// The title block: one elided line beside the actions from 300 wide, else up to two lines
// over them.
class SpectrumCardTitle : public QWidget {
    Q_OBJECT

public:
    static constexpr int wideFrom = 300;

    SpectrumCardTitle(const QString &text, QList<QWidget *> actions, QWidget *parent = nullptr);
    const QString &text() const { return text_; }
    // The lines as drawn at the current width, and their pixel size.
    QStringList shownLines() const;
    int pixelSize() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QFont titleFont(int width) const;
    QStringList linesFor(int width) const;
    int actionsWidth() const;
    int actionsHeight() const;
    void placeActions();

    QString text_;
    QList<QWidget *> actions_;
};

}  // namespace cards
