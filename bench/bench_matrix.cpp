#include <benchmark/benchmark.h>

#include "CMatrix.h"

namespace {

// One arrow key's turn of the car, the step every key press pays.
void BM_MatrixRotate(benchmark::State& state) {
    Matrix m;
    for (auto _ : state) {
        m.rotate(0, 1, 0, 0.7);
        benchmark::DoNotOptimize(m.mat);
    }
}
BENCHMARK(BM_MatrixRotate)->Name("Matrix::rotate");

}  // namespace
