#pragma once
// Folds the matrices that `cm` sets into the coordinates of the path and
// text-positioning operators after them: `cm` disappears and the affected
// operands are written in the transformed space.
#include <cstddef>
#include <string_view>
#include <vector>

class ByteBuffer;

struct ContentMatrix {
    float a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    // The q depth of the content at which this matrix took effect; the
    // matrix is dropped when a Q leaves that depth.
    int nesting = 1;

    void TransformPoint(float& x, float& y) const;
    void TransformDistance(float& x, float& y) const;
};

// The product of a new matrix with the matrix in force (the new one
// applied first); its nesting is 1.
ContentMatrix MultiplyMatrix(const ContentMatrix& next, const ContentMatrix& current);

class ContentTransformer {
public:
    // Scans data..end and appends the rewritten content to output; 1.
    int Transform(const char* data, const char* end, ByteBuffer& output);
    // The index of the operator in the operator table, or -1.
    static int FindOperator(std::string_view word);
    static bool IsTransformOperator(int entry);
    static std::string_view OperatorName(int entry);
    // Writes one operator with its operands (the pending text); operands
    // that do not read as the numbers the operator takes leave it as it is.
    void RewriteOperator(const char* pending, const char* pendingEnd, int entry, ByteBuffer& output);

    const std::vector<ContentMatrix>& Stack() const { return stack_; }

private:
    std::vector<ContentMatrix> stack_;
    int depth_ = 0;   // q operators not yet closed by Q
};
