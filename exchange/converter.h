// Whole files: UFF files into a KVR function file and back, with the
// counting and the messages that kvruff.h promises.
#ifndef KVR_EXCHANGE_CONVERTER_H_
#define KVR_EXCHANGE_CONVERTER_H_

#include <span>

#include "kvruff.h"

namespace kvr::uff {

// kvruff_import and kvruff_export behind their argument checks; result
// starts zeroed.  Both may throw std::bad_alloc.
int ImportFiles(std::span<const char* const> uff_paths, const char* kvr_path,
                const kvruff_options& options, kvruff_result& result);
int ExportFile(const char* kvr_path, const char* uff_path,
               const kvruff_options& options, kvruff_result& result);

}  // namespace kvr::uff

#endif  // KVR_EXCHANGE_CONVERTER_H_
