// A change a bounded controller refuses for its length costs nothing of its size: it is refused
// before any of its operations is copied. Memory asked of operator new while a refusal runs
// shows it, whatever the time it takes.

#include "lib/rich_text/controller.h"
#include "support/allocation_count.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using delta::Delta;
using delta::Json;
using rich_text::ChangeOrigin;
using rich_text::Controller;
using rich_text::TextSelection;
using test_support::bytesAllocatedDuring;

TEST(RefusedChangeMemory, AReplacementPastTheBoundIsRefusedBeforeItsOperationsAreCopied) {
    Controller controller(Delta().insert(QStringLiteral("答案\n")), TextSelection::collapsed(2));
    controller.setMaximumLength(1001);
    // 20,000 operations that cannot merge, as a converted page of runs and pictures.
    Delta pasted;
    for (int i = 0; i < 10'000; ++i) {
        pasted.insert(QStringLiteral("run %1 ").arg(i), i % 2 ? Json{{"bold", true}} : Json());
        pasted.insertEmbed(Json{{"image", "https://img.example.com/" + std::to_string(i)}});
    }
    const Delta composed = Delta().retain(2).concat(pasted);
    std::vector<qsizetype> refused;
    refused.reserve(2);
    QObject::connect(&controller, &Controller::lengthRefused,
                     [&refused](qsizetype length) { refused.push_back(length); });

    struct Row {
        const char *name;
        std::function<bool()> change;
    };
    const Row rows[] = {
        {"replace",
         [&] {
             return controller.replace(2, 0, pasted, TextSelection::collapsed(2),
                                       ChangeOrigin::user);
         }},
        {"compose", [&] { return controller.compose(composed, std::nullopt); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        refused.clear();
        bool taken = true;
        const std::size_t bytes = bytesAllocatedDuring([&] { taken = row.change(); });
        EXPECT_FALSE(taken);
        EXPECT_EQ(refused, std::vector<qsizetype>{3 + pasted.insertedLength()});
        EXPECT_EQ(controller.document(), Delta().insert(QStringLiteral("答案\n")));
        // The pasted operations alone take over a megabyte to copy.
        EXPECT_LT(bytes, 1024u);
    }
}

}  // namespace
