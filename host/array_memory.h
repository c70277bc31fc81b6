// The array memory service: arrays of 32-bit words and arrays of array
// addresses, an integer row sort and the strided copy.  Every array it hands
// out comes from host_alloc and may be released with host_free.  New words
// are zero.
#ifndef KVR_HOST_ARRAY_MEMORY_H_
#define KVR_HOST_ARRAY_MEMORY_H_

// arr = a new array of n words (n >= 1), or null; status 0 or 1.
void amem_alloc(int n, int** arr, int* status);
// out = an array of newn words starting with the oldn words of arr (arr is
// no longer used), or null with arr kept; status 0 or 1.
void amem_realloc(int* arr, int oldn, int newn, int** out, int* status);
// Releases *arr and sets it to null.
void amem_free(int** arr);
// arr = a new array of n array addresses, all null, or null.
void amem_alloc_ptrs(int n, int*** arr, int* status);
// out = a new array of newn addresses starting with the oldn of arr; arr
// stays allocated (the caller releases it with host_free).
void amem_realloc_ptrs(int** arr, int oldn, int newn, int*** out, int* status);
// Releases *arr and sets it to null.
void amem_free_ptrs(int*** arr);

// Reorders the nrows rows of ncols words of the row-major table by the word
// in column key (1-based): ascending for order 1, descending for order -1;
// rows with equal keys keep their order.
void sort_index(int* table, int nrows, int ncols, int nrows2, int key,
                int order);

// Copies n words from x to y with strides incx and incy, bit for bit.
void scopy(int n, const float* x, int incx, float* y, int incy);

#endif  // KVR_HOST_ARRAY_MEMORY_H_
