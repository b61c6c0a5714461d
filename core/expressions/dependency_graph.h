// DependencyGraph: the order in which one evaluation runs a graph's expressions.
// Tested by tests/core/expressions/expression_evaluator_test.cpp.

#pragma once

#include <map>
#include <set>
#include <vector>

namespace tarvo::core {

// Which expressions of a graph wait for which, for one evaluation.
class DependencyGraph {
public:
    void addNode(int node);
    // An edge given twice counts once.
    void addEdge(int from, int to);
    std::size_t nodeCount() const;
    // First-in first-out: ready nodes in ascending order, then each node's
    // successors in ascending order as they become ready. Shorter than
    // nodeCount() exactly when the edges form a cycle.
    std::vector<int> topologicalOrder() const;

private:
    std::map<int, std::set<int>> successors_;
    std::map<int, int> inDegree_;
};

}  // namespace tarvo::core
