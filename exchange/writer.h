// Writing a data set 58 (ASCII) or 58b (binary, in this machine's byte
// order) from a DataSet58.
#ifndef KVR_EXCHANGE_WRITER_H_
#define KVR_EXCHANGE_WRITER_H_

#include <string>

#include "exchange/dataset.h"
#include "exchange/reader.h"

namespace kvr::uff {

enum class Form { kAscii, kBinary };

// Appends the data set, delimiters included, to out.  The ordinate type of
// d chooses the number form: 2 and 5 write 6 digits in ASCII and 4-byte
// floats in 58b, 4 and 6 write 13 digits in ASCII (every float32 reads
// back exactly) and 8-byte floats in 58b.  ASCII abscissas and the reals
// of record 7 are always E13.5; rounding counts the numbers whose text
// reads back as another float32.  Empty texts are written as NONE, texts
// longer than their columns are cut.  Returns false and leaves out as it
// was when a number does not fit its columns (reason says which).
bool AppendDataSet(const DataSet58& d, Form form, std::string& out,
                   Rounding& rounding, std::string& reason);

// Characters of text: UTF-8 characters when text is valid UTF-8, bytes
// otherwise.
size_t CharacterCount(std::string_view text);
// The first n characters of text, counted as CharacterCount does.
std::string_view FirstCharacters(std::string_view text, size_t n);
// text as a record keeps it, in Latin-1 as every reader of a record's texts
// decodes them: a UTF-8 text whose characters all lie in Latin-1 ("m/s²")
// becomes their single bytes; any other text (ASCII, Latin-1 already, or
// UTF-8 with a character beyond Latin-1) stays as it is.
std::string Latin1Text(std::string_view text);

}  // namespace kvr::uff

#endif  // KVR_EXCHANGE_WRITER_H_
