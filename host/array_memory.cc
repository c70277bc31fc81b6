/*
 * Allocates, grows, sorts and copies word arrays. The allocating functions set null and status 1
 * first and replace them only on success, so each early return already reports failure. The sort
 * orders row numbers in scratch memory and then moves whole rows, or swaps rows in place when
 * scratch memory is refused.
 */
#include "host/array_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/host_services.h"

void amem_alloc(int n, int** arr, int* status) {
  *arr = nullptr;
  *status = 1;
  if (n < 1) return;
  // Widened before multiplying: 600,000,000 words take 2,400,000,000 bytes, more than an int
  // holds.
  const int64_t bytes = int64_t{n} * 4;
  int* a = static_cast<int*>(host_alloc(bytes));
  if (a == nullptr) return;
  std::memset(a, 0, static_cast<size_t>(bytes));
  *arr = a;
  *status = 0;
}

void amem_realloc(int* arr, int oldn, int newn, int** out, int* status) {
  *out = nullptr;
  *status = 1;
  if (newn < 1) return;
  int* a = static_cast<int*>(kvr::host::Realloc(arr, int64_t{newn} * 4));
  if (a == nullptr) return;
  if (newn > oldn) {
    // A negative oldn counts as 0. Growing from 3 to 5 words clears words 3 and 4; shrinking
    // clears nothing.
    const int keep = std::max(oldn, 0);
    std::memset(a + keep, 0, static_cast<size_t>(newn - keep) * 4);
  }
  *out = a;
  *status = 0;
}

void amem_free(int** arr) {
  host_free(*arr);
  *arr = nullptr;
}

void amem_alloc_ptrs(int n, int*** arr, int* status) {
  *arr = nullptr;
  *status = 1;
  if (n < 1) return;
  const int64_t bytes = int64_t{n} * static_cast<int64_t>(sizeof(int*));
  int** a = static_cast<int**>(host_alloc(bytes));
  if (a == nullptr) return;
  for (int i = 0; i < n; ++i) a[i] = nullptr;
  *arr = a;
  *status = 0;
}

void amem_realloc_ptrs(int** arr, int oldn, int newn, int*** out,
                       int* status) {
  int** a;
  amem_alloc_ptrs(newn, &a, status);
  *out = a;
  if (a == nullptr) return;
  // Bounded by both sizes: oldn 5 and newn 3 copy three addresses. Entries past keep are already
  // null from amem_alloc_ptrs.
  const int keep = std::min(std::max(oldn, 0), newn);
  for (int i = 0; i < keep; ++i) a[i] = arr[i];
}

void amem_free_ptrs(int*** arr) {
  host_free(*arr);
  *arr = nullptr;
}

namespace {

// Stable insertion sort of rows in place; used when no scratch memory can be
// had, so that the sort never fails.
void InsertionSortRows(int* table, int nrows, int ncols, int key, int order) {
  for (int i = 1; i < nrows; ++i) {
    for (int j = i; j > 0; --j) {
      int* a = table + int64_t{j - 1} * ncols;
      int* b = table + int64_t{j} * ncols;
      const bool out_of_order =
          order == -1 ? a[key - 1] < b[key - 1] : a[key - 1] > b[key - 1];
      // Equal keys stop the walk too, which keeps the sort stable.
      if (!out_of_order) break;
      for (int c = 0; c < ncols; ++c) std::swap(a[c], b[c]);
    }
  }
}

}  // namespace

void sort_index(int* table, int nrows, int ncols, int /*nrows2*/, int key,
                int order) {
  if (table == nullptr || nrows < 2 || ncols < 1 || key < 1 || key > ncols) {
    return;
  }
  const int64_t words = int64_t{nrows} * ncols;
  int* order_rows = static_cast<int*>(host_alloc(int64_t{nrows} * 4));
  int* copy = static_cast<int*>(host_alloc(words * 4));
  // One of the two may have been obtained, so both go back before the fallback.
  if (order_rows == nullptr || copy == nullptr) {
    host_free(order_rows);
    host_free(copy);
    InsertionSortRows(table, nrows, ncols, key, order);
    return;
  }
  for (int i = 0; i < nrows; ++i) order_rows[i] = i;
  auto key_of = [&](int row) { return table[int64_t{row} * ncols + key - 1]; };
  // Keys are read from table through row numbers, so table must stay unchanged until the sort
  // ends. Any order but -1 sorts ascending.
  std::stable_sort(order_rows, order_rows + nrows, [&](int a, int b) {
    return order == -1 ? key_of(a) > key_of(b) : key_of(a) < key_of(b);
  });
  // Rows are overwritten below while still needed as sources, hence the copy. Keys 30, 10, 20
  // ascending give order_rows 1, 2, 0, so row 0 receives old row 1.
  std::memcpy(copy, table, static_cast<size_t>(words) * 4);
  for (int i = 0; i < nrows; ++i) {
    std::memcpy(table + int64_t{i} * ncols,
                copy + int64_t{order_rows[i]} * ncols,
                static_cast<size_t>(ncols) * 4);
  }
  host_free(order_rows);
  host_free(copy);
}

void scopy(int n, const float* x, int incx, float* y, int incy) {
  if (n <= 0) return;
  if (incx == 1 && incy == 1) {
    // Unlike memcpy, memmove allows x and y to overlap.
    std::memmove(y, x, static_cast<size_t>(n) * 4);
    return;
  }
  // A negative stride starts at the far end: n 4 and incx -2 start at 6 and read 6, 4, 2, 0.
  int64_t ix = incx < 0 ? int64_t{1 - n} * incx : 0;
  int64_t iy = incy < 0 ? int64_t{1 - n} * incy : 0;
  for (int i = 0; i < n; ++i, ix += incx, iy += incy) {
    std::memcpy(y + iy, x + ix, 4);
  }
}
