#pragma once

// The seat grant dialog, opened with one of the author's products (or, from the contacts, with
// a learner). Only its frame is here: the product's name and "关闭"; granting comes with the
// contacts.

#include <QCoro/QCoroTask>

#include <memory>

class QWidget;

namespace protocol {
struct SpectrumProduct;
}

namespace seats {

// Completes when the dialog closes.
QCoro::Task<> showSeatGrantDialog(QWidget *context,
                                  std::shared_ptr<const protocol::SpectrumProduct> product);

}  // namespace seats
