/*
 * Checks how nodes in the recycle bin are grouped into branches, with each case written in
 * one-letter node names. A small registry makes the nodes and links them by child id. The bin goes
 * to buildRemovedBranches in the row's order, and the branches that come back are spelled out as
 * strings, so "ABC" means root A followed by B and C. Links and bin must come from the same
 * registry, because ids tie them together.
 */
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/editing/removed_branch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using authoring::buildRemovedBranches;

namespace {

// Nodes named by one letter, with the children given by name (children need not be in the bin).
class Nodes {
public:
    std::shared_ptr<const protocol::ServerNode> operator()(const std::string &name) {
        return node(name);
    }
    void link(const std::string &parent, const std::vector<std::string> &children) {
        // Appends without checking for repeats, so {"B", "B"} leaves B's id twice in A's list. A
        // name met here first gets a node too, which is how X has an id without being in the bin.
        for (const auto &child : children)
            node(parent)->childrenIds.append(node(child)->id);
    }
    std::string nameOf(const std::shared_ptr<const protocol::ServerNode> &node) const {
        for (const auto &[name, known] : byName_)
            if (known->id == node->id)
                return name;
        // A node the registry never made shows up as a mismatch in the compared string.
        return "?";
    }

private:
    std::shared_ptr<protocol::ServerNode> node(const std::string &name) {
        // operator[] puts a null pointer under a new name, and the reference lets it be filled in
        // place; later calls return the same node and id.
        auto &slot = byName_[name];
        if (!slot)
            slot = std::make_shared<protocol::ServerNode>();
        return slot;
    }
    std::map<std::string, std::shared_ptr<protocol::ServerNode>> byName_;
};

}  // namespace

TEST(BuildRemovedBranches, GroupsBinNodesUnderTheirBinAncestors) {
    // In the cycle row A and B are each other's parent, so neither is a natural root: C comes out
    // first, then A and B as branches of one node.
    const struct Row {
        const char *name;
        std::vector<std::pair<std::string, std::vector<std::string>>> links;
        std::string bin;                    // bin order, one letter per node
        std::vector<std::string> expected;  // each branch: root first, preorder
    } rows[] = {
        {"empty bin", {}, "", {}},
        {"A(B, C), B, C, D", {{"A", {"B", "C"}}}, "ABCD", {"ABC", "D"}},
        {"children listed before their parent", {{"A", {"B", "C"}}}, "CBA", {"ABC"}},
        {"children outside the bin are left out", {{"A", {"X", "B"}}, {"B", {"Y"}}}, "AB", {"AB"}},
        {"depth-first preorder", {{"A", {"B", "D"}}, {"B", {"C"}}}, "DCBA", {"ABCD"}},
        {"a shared child goes to the first branch that reaches it",
         {{"A", {"C"}}, {"B", {"C"}}},
         "ABC",
         {"AC", "B"}},
        {"a child listed twice is visited once", {{"A", {"B", "B"}}}, "AB", {"AB"}},
        {"a cycle of bin nodes: each its own branch",
         {{"A", {"B"}}, {"B", {"A"}}, {"C", {}}},
         "ABC",
         {"C", "A", "B"}},
    };
    for (const auto &row : rows) {
        Nodes nodes;
        for (const auto &[parent, children] : row.links)
            nodes.link(parent, children);
        QList<std::shared_ptr<const protocol::ServerNode>> bin;
        for (const char letter : row.bin)
            bin.append(nodes(std::string(1, letter)));

        const auto branches = buildRemovedBranches(bin);

        std::vector<std::string> actual;
        for (const auto &branch : branches) {
            std::string names;
            for (const auto &node : branch.nodes)
                names += nodes.nameOf(node);
            EXPECT_EQ(branch.root, branch.nodes.first()) << row.name << ": the root comes first";
            actual.push_back(names);
        }
        EXPECT_EQ(actual, row.expected) << row.name;
    }
}
