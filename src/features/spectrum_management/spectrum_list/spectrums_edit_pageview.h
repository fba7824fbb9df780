#pragma once

// The author's spectrums tab: one page per spectrum and a last page that creates one, with
// buttons to the previous and next page and the page number below.

#include "features/spectrum_management/spectrum_list/spectrum_list_state.h"
#include "lib/state_widgets/consumer.h"
#include "lib/ui/pressable.h"

#include <QMap>
#include <QMargins>
#include <QPointer>
#include <QWidget>

class QStackedLayout;
class QVariantAnimation;

namespace cards {
class SpectrumCard;
}
namespace ui {
class IconButton;
}

namespace spectrum_management {

class SpectrumsEditPageview;

namespace detail {

// The badge "current/total" under the pager.
class _SpectrumPageIndicator : public QWidget {
    Q_OBJECT

public:
    explicit _SpectrumPageIndicator(QWidget *parent = nullptr);
    // "2/5": the total is the count but at least 1, the current the index within it, plus one.
    static QString text(int index, int count);
    void display(int index, int count);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};

}  // namespace detail

// The tile of the create card's page: an add icon over "新增题谱"; a click or Enter opens the
// create dialog.
class NewBankCard : public ui::Pressable {
    Q_OBJECT

public:
    static constexpr int side = 200;

    explicit NewBankCard(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openCreateDialog();
};

class SpectrumsEditPageview : public QWidget {
    Q_OBJECT

public:
    static constexpr int pageAnimationMs = 300;

    explicit SpectrumsEditPageview(QWidget *parent = nullptr);
    ~SpectrumsEditPageview() override;

    ui::IconButton *previousButton() const { return previous_; }
    ui::IconButton *nextButton() const { return next_; }
    // The page shown, or heading to while it slides; -1 before the list has data.
    int shownPage() const { return shownPage_; }
    // Spectrums and the create card; 0 before the list has data.
    int pageCount() const { return pageCount_; }
    // The built page at an index, else none: only the shown page and its neighbours exist.
    QWidget *page(int index) const;
    QList<int> builtPages() const { return pages_.keys(); }
    cards::SpectrumCard *cardAt(int index) const;
    NewBankCard *createCard() const;
    // The page number badge, and what it reads.
    QWidget *indicator() const;
    QString indicatorText() const;
    // The indicator is visible (within a shown window).
    bool indicatorShown() const;
    bool isSliding() const;
    QWidget *errorView() const { return error_; }
    bool isLoading() const;

    // Space around the page number: larger from 400 and from 600 pixels of width and height.
    static QMargins indicatorMargins(QSize available);

    // Slides one page at a time towards `index` and stores it as the current page.
    void goToPage(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class PagerArea;

    void refresh();
    void showList(const SpectrumEditList &list, int storedIndex);
    void placePages();
    void syncPages();
    QWidget *buildPage(int index);
    void slideTo(int index);

    // What the stack shows: the spinner, a failure's view, or the pages.
    enum class Shown { nothing, loading, error, pages };

    state::Consumer consumer_;
    QStackedLayout *stack_;
    QWidget *progress_;
    QWidget *error_ = nullptr;
    Shown shown_ = Shown::nothing;
    QWidget *content_ = nullptr;
    ui::IconButton *previous_ = nullptr;
    ui::IconButton *next_ = nullptr;
    PagerArea *area_ = nullptr;
    QWidget *indicatorRow_ = nullptr;
    detail::_SpectrumPageIndicator *indicator_ = nullptr;
    QVariantAnimation *slide_ = nullptr;
    QList<EditSpectrumPtr> items_;
    QMap<int, QPointer<QWidget>> pages_;
    // What each built page shows: its item, or none for the create card.
    QMap<int, const void *> pageKeys_;
    double position_ = 0;
    int shownPage_ = -1;
    int pageCount_ = 0;
};

// The spectrums tab of an author: nothing but the pager.
class AuthorClient : public QWidget {
    Q_OBJECT

public:
    explicit AuthorClient(QWidget *parent = nullptr);
    SpectrumsEditPageview *pageview() const { return pageview_; }

private:
    SpectrumsEditPageview *pageview_;
};

}  // namespace spectrum_management
